"""The API ids, the call record and the request lookup as the front end's requests meet
them, over the declarations of the text database."""
import enum

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.logging import logapi
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode
from velmorrte._zolng._rfwg import gbindaa
from velmorrte._zolng._rfwg.bear import _GII, _HAAA, _HCAA, _HCASD, _KWAM

FIRST_GROUP = ["eCreatePayload", "eSendMessage", "eBroadcastMessage", "eGetDefaultRunPhaseFrequencyMS",
               "eGetDefaultRunPhaseMaxProcessingTimeMS"]


@pytest.fixture(scope="module", autouse=True)
def logging_slot():
    """The registry's logging slot, as its first stage fills it: the checks report there."""
    _GII._Mlogapi = logapi


class Request:
    def __init__(self, name, args=(), kwargs=None):
        self.hpN, self.hpA, self.hpA2 = name, args, {} if kwargs is None else kwargs


# ---- API ids

def test_ids_are_an_int_enum_of_52_members_in_two_runs():
    assert issubclass(_HAAA, enum.IntEnum)
    members = list(_HAAA)
    assert len(members) == 52
    assert [m.name for m in members[:5]] == FIRST_GROUP
    assert [m.value for m in members] == list(range(2001, 2006)) + list(range(3001, 3048))
    assert all(isinstance(m, int) for m in members)
    assert members[-1] is _HAAA.eCreateRCTA


@pytest.mark.parametrize("member, api_name, first", [
    pytest.param("eCreatePayload", "CreatePayload", True, id="first-group"),
    pytest.param("eGetDefaultRunPhaseMaxProcessingTimeMS", "GetDefaultRunPhaseMaxProcessingTimeMS", True,
                 id="last-of-first-group"),
    pytest.param("eStartVmoFW", "_StartVmoFW", False, id="first-of-second-group"),
    pytest.param("eCreateRCTA", "_CreateRCTA", False, id="last"),
])
def test_api_name_and_group(member, api_name, first):
    assert _HAAA[member]._hpKN == api_name
    assert _HAAA[member]._hpP is first


def test_no_api_name_belongs_to_two_ids():
    names = [m._hpKN for m in _HAAA]
    assert len(set(names)) == 52
    assert all(name.startswith("_") != m._hpP for name, m in zip(names, _HAAA))


@pytest.mark.parametrize("value", [2000, 2006, 3000, 3048])
def test_values_outside_the_runs_name_no_id(value):
    with pytest.raises(ValueError):
        _HAAA(value)


def test_equality_by_value_and_the_integer_hash():
    assert _HAAA.eLogInfo == _HAAA.eLogInfo
    assert not _HAAA.eLogInfo == _HAAA.eLogDebug
    assert hash(_HAAA.eCreatePayload) == hash(2001)
    assert {_HAAA.eLogInfo: 1}[_HAAA.eLogInfo] == 1


def test_an_operand_without_value_fails():
    with pytest.raises(AttributeError):
        _ = _HAAA.eCreatePayload == 2001


def test_equality_reads_the_others_value():
    class Valued:
        value = 3027
    assert _HAAA.eLogInfo == Valued()


# ---- The call record

def test_record_keeps_what_it_was_given_and_prints_nothing():
    request, args, kwargs, extra = Request("x"), (1, "secret"), {"k_": "secret"}, []
    record = _HCAA(request, _HAAA.eLogInfo, args, kwargs, extra)
    assert record._hpK is _HAAA.eLogInfo
    assert record._hpA is args and record._hpA2 is kwargs and record._hpA3 is extra
    assert repr(record) == "" and str(record) == ""


def test_record_takes_five_arguments():
    with pytest.raises(TypeError):
        _HCAA(1, 2, 3, 4)
    with pytest.raises(TypeError):
        _HCAA(1, 2, 3, 4, 5, 6)
    assert _HCAA(apir_=1, apiID_=2, args_=3, kwargs_=4, _xv=5)._hpA3 == 5


def test_clearing_twice_leaves_the_record_cleared():
    record = _HCAA(Request("x"), _HAAA.eLogInfo, (), {}, None)
    assert record._HMC() is None
    assert record._HMC() is None
    assert (record._hpK, record._hpA, record._hpA2, record._hpA3) == (None, None, None, None)


# ---- Declarations

def test_keyword_map_entry_is_a_named_pair():
    entry = _KWAM("a_", "b_")
    assert (entry.apiK, entry.implK) == ("a_", "b_") == (entry[0], entry[1])
    assert isinstance(entry, tuple)


def test_declaration_constructor_takes_up_to_four_arguments():
    _HCASD(_HAAA.eLogInfo)
    _HCASD(_HAAA.eLogInfo, "a_ b_", [_KWAM("c_", "d_")], "x_")
    _HCASD(apiID_=_HAAA.eLogInfo, pp_=None, kwm_=[], xKey_=None)
    with pytest.raises(TypeError):
        _HCASD(_HAAA.eLogInfo, "a_", None, None, None)


def test_table_is_built_once():
    assert _HCASD._HMTE() is None
    assert _HCASD._HMTE() is None


def test_registry_alias_is_the_registry_class():
    assert _GII is gbindaa._GImpDpy


# ---- Lookup and argument checks over the declarations of the text database

@pytest.mark.parametrize("name", [
    pytest.param("createPayload", id="case-differs"),
    pytest.param("StartVmoFW", id="second-group-without-underscore"),
    pytest.param("eCreatePayload", id="member-name"),
    pytest.param("_CreatePayload", id="first-group-with-underscore"),
    pytest.param(2001, id="integer"),
    pytest.param(None, id="none"),
    pytest.param(b"CreatePayload", id="bytes"),
])
def test_name_of_no_id_gives_none_silently(name, reported):
    assert _HCASD._HMGAA(Request(name, (1, 2, 3, 4, 5))) is None
    assert reported() == []


@pytest.mark.parametrize("name, args, kwargs, rec_args, rec_kwargs", [
    pytest.param("SendMessage", (7,), {"lblID_": 1, "clrID_": 2, "payload_": 3}, (7,),
                 {"lblID_": 1, "clrID_": 2, "payload_": 3}, id="send-with-keywords"),
    pytest.param("SendMessage", (), {"rcvID_": 7, "payload_": 3}, (7,), {"payload_": 3},
                 id="receiver-as-leading-keyword"),
    pytest.param("_LogErrorEC", (), {"msg_": "m", "errCode_": 5}, ("m",), {"errCode_": 5},
                 id="positional-from-keyword"),
    pytest.param("_GetPlatform", (), {}, (), {}, id="no-parameters"),
    pytest.param("_CreateRCTA", tuple(range(14)), {}, tuple(range(14)), {}, id="fourteen-positionals"),
])
def test_accepted_requests(name, args, kwargs, rec_args, rec_kwargs, reported):
    snapshot = dict(kwargs)
    record = _HCASD._HMGAA(Request(name, args, kwargs))
    assert isinstance(record, _HCAA)
    assert record._hpK._hpKN == name
    assert record._hpA == rec_args and record._hpA2 == rec_kwargs and record._hpA3 is None
    assert kwargs == snapshot
    assert reported() == []


@pytest.mark.parametrize("passed", [True, False], ids=["passed", "not-passed"])
def test_join_output_list(passed, reported):
    out = [1]
    kwargs = {"timeout_": 1.0, "unjoined_": out} if passed else {"timeout_": 1.0}
    record = _HCASD._HMGAA(Request("_JoinTasks", (), kwargs))
    assert record._hpA3 is (out if passed else None)
    assert record._hpA2 == {"timeout_": 1.0}
    assert ("unjoined_" in kwargs) is passed
    assert reported() == []


@pytest.mark.parametrize("name, args, kwargs, code", [
    pytest.param("SendMessage", (1, 2, 3, 4, 5), {}, _EFwErrorCode.UE_00269, id="too-many"),
    pytest.param("_JoinTasks", (1, 2, 3), {"unjoined_": []}, _EFwErrorCode.UE_00269, id="too-many-with-extra"),
    pytest.param("_LogErrorEC", (), {"errCode_": 1}, _EFwErrorCode.UE_00270, id="leading-keyword-missing"),
    pytest.param("_SetCurTaskError", (), {"msg_": "m"}, _EFwErrorCode.UE_00271, id="no-keyword-parameters"),
    pytest.param("SendMessage", (1,), {"bogus_": 1}, _EFwErrorCode.UE_00272, id="unknown-keyword"),
])
def test_refused_requests_report_once(name, args, kwargs, code, reported, codes):
    snapshot = dict(kwargs)
    assert _HCASD._HMGAA(Request(name, args, kwargs)) is None
    assert reported() == codes(code)
    assert kwargs == snapshot


def test_refusal_names_the_call_and_its_signature(capsys):
    capsys.readouterr()
    assert _HCASD._HMGAA(Request("_JoinTasks", (1, 2, 3))) is None
    out = capsys.readouterr().out
    assert "(3)" in out  # the extra keyword counts only when it is passed
    assert "_JoinTasks(tasks_=..., timeout_=..., unjoined_=...)" in out


@pytest.mark.parametrize("request_, error", [
    pytest.param(type("NoName", (), {"hpA": (), "hpA2": {}})(), AttributeError, id="no-name"),
    pytest.param(Request("SendMessage", 5), TypeError, id="positional-not-iterable"),
    pytest.param(type("NoKeywords", (), {"hpN": "SendMessage", "hpA": (1,), "hpA2": None})(), AttributeError,
                 id="keywords-none"),
])
def test_malformed_requests_propagate_the_hosts_error(request_, error, reported):
    with pytest.raises(error):
        _HCASD._HMGAA(request_)
    assert reported() == []
