"""The API executor and its dispatch, over doubles in the registry's slots: what each
rule passes and keeps, which failures are reported once and which leave the executor,
and the holder with its injection (in fresh interpreters, since a filled stage and a
published executor stay as they are)."""
import types

import pytest

from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode
from velmorrte._zolng._rfwg import gbind
from velmorfe import fwapi
from velmorfe.fwapi import ApiRequest

from gbindxtorpeers import RecordProbe, TaskException, gate  # noqa: F401  (fixture)

UE_00273 = int(_EFwErrorCode.UE_00273)


def Echo(*args, **kwargs):
    return args, kwargs


def test_name_of_no_id_yields_none_without_report(gate):
    assert gate.call("sendMessage", 1) is None and gate.call("StartVmoFW") is None
    assert gate.log == []


@pytest.mark.parametrize("name, slot, op, args, kwargs, passed", [
    pytest.param("SendMessage", "_CXMsgDirectorImpl", "_SendXMsg", (7,), {"lblID_": 1, "payload_": 3},
                 ((7,), {"lblID_": 1, "payload_": 3}), id="send"),
    pytest.param("SendMessage", "_CXMsgDirectorImpl", "_SendXMsg", (), {"rcvID_": 7, "lblID_": 1},
                 ((7,), {"lblID_": 1}), id="send-receiver-as-keyword"),
    pytest.param("BroadcastMessage", "_CXMsgDirectorImpl", "_BroadcastXMsg", (1, 2, 3), {}, ((1, 2, 3), {}),
                 id="broadcast"),
    pytest.param("GetDefaultRunPhaseFrequencyMS", "_CXTaskConfig", "GetDefaultRunPhaseFrequencyMS", (), {}, ((), {}),
                 id="run-phase-frequency"),
    pytest.param("_LogErrorEC", "_Mxlogapibase", "_XLogErrorEC", ("m",), {"errCode_": 5}, (("m",), {"errCode_": 5}),
                 id="log-with-code"),
    pytest.param("_JoinVmoFW", "_CFwApiCore", "FwApiJoinVmoFW", (), {}, ((), {}), id="control"),
    pytest.param("_MapStartMethodToID", "_CXMPKitImpl", "_MPMapStartMethodToID", ("spawn",), {}, (("spawn",), {}),
                 id="start-method"),
    pytest.param("_CreatePA", "_CXProcessAgent", None, (print,), {"pname_": "p"}, ((print,), {"pname_": "p"}),
                 id="constructor"),
])
def test_ordinary_call_passes_every_argument_and_hands_the_result_back(gate, name, slot, op, args, kwargs, passed):
    gate.set(slot, types.SimpleNamespace(**{op: Echo}) if op else Echo)
    assert gate.call(name, *args, **kwargs) == passed
    assert gate.log == []


@pytest.mark.parametrize("slot_value, error", [
    pytest.param(None, "AttributeError", id="empty-slot"),
    pytest.param(types.SimpleNamespace(_SendXMsg=lambda rcvID_: 1), "TypeError", id="arguments-do-not-bind"),
    pytest.param(types.SimpleNamespace(_SendXMsg=lambda *a: 1 / 0), "ZeroDivisionError", id="implementation-raises"),
])
def test_failed_call_is_reported_once_and_yields_none(gate, slot_value, error):
    gate.set("_CXMsgDirectorImpl", slot_value)
    assert gate.call("SendMessage", 1, 2) is None
    assert gate.codes() == [UE_00273]
    assert error in gate.log[0][1] and "SendMessage" in gate.log[0][1]


def test_value_error_is_reported_with_its_class_api_and_text_and_the_record_cleared(gate):
    request = ApiRequest("_LogInfo", ("m",))
    probe = RecordProbe(request, raise_=ValueError("bad value 42"))
    gate.set("_Mxlogapibase", types.SimpleNamespace(_XLogInfo=probe))
    assert gate.xtor(request) is None
    assert gate.codes() == [UE_00273]
    message = gate.log[0][1]
    assert all(part in message for part in ("ValueError", "_LogInfo", "bad value 42")), message
    assert probe.record._hpK is None and probe.record._hpA is None


@pytest.mark.parametrize("raised", [pytest.param(TaskException("t"), id="task-exception"),
                                    pytest.param(KeyboardInterrupt(), id="keyboard-interrupt"),
                                    pytest.param(SystemExit(3), id="exit-request")])
def test_task_exception_and_interrupts_leave_unreported_with_the_record_uncleared(gate, raised):
    request = ApiRequest("_IsFwAvailable")
    probe = RecordProbe(request, raise_=raised)
    gate.set("_CFwApiCore", types.SimpleNamespace(FwApiIsFwAvailable=probe))
    with pytest.raises(type(raised)) as caught:
        gate.xtor(request)
    assert caught.value is raised
    assert gate.log == []
    assert probe.record._hpK is not None and probe.record._hpK._hpKN == "_IsFwAvailable"


def test_successful_call_clears_its_record(gate):
    request = ApiRequest("_GetPlatform")
    probe = RecordProbe(request, value_="linux")
    gate.set("_CFwApiCore", types.SimpleNamespace(FwApiGetPlatform=probe))
    assert gate.xtor(request) == "linux"
    assert probe.record._hpK is None and probe.record._hpA2 is None and probe.record._hpA3 is None


class ClearFails(list):
    def clear(self):
        raise RuntimeError("no clearing")


@pytest.mark.parametrize("name, returned, out, result, left, codes", [
    pytest.param("_JoinTasks", (True, [5, 6]), [1, 2, 3], True, [5, 6], [], id="list-refilled"),
    pytest.param("_JoinTasks", (False, []), [1], False, [], [], id="empty-list-empties"),
    pytest.param("_JoinTasks", (1, None), [1], 1, [], [], id="none-empties"),
    pytest.param("_JoinTasks", iter([7, [8]]), [], 7, [8], [], id="any-iterable-pair"),
    pytest.param("_JoinProcesses", (True, [5]), None, True, None, [], id="no-output-list"),
    pytest.param("_JoinProcesses", (True, [5]), (1,), True, (1,), [], id="tuple-output-unchanged"),
    pytest.param("_JoinProcesses", (True, [5], 3), [1], None, [1], [UE_00273], id="three-values"),
    pytest.param("_JoinProcesses", (True,), [1], None, [1], [UE_00273], id="one-value"),
    pytest.param("_JoinProcesses", 5, [1], None, [1], [UE_00273], id="not-iterable"),
    pytest.param("_JoinTasks", ("first", [5]), ClearFails([1]), "first", [1], [UE_00273], id="clearing-fails"),
])
def test_join_result_and_output_list(gate, name, returned, out, result, left, codes):
    op = "FwApiJoinTasks" if name == "_JoinTasks" else "FwApiJoinProcesses"
    gate.set("_CFwApiCore", types.SimpleNamespace(**{op: lambda *a, **k: returned}))
    kwargs = {} if out is None else {"unjoined_": out}
    assert gate.call(name, 1, 2.0, **kwargs) == result
    assert gate.codes() == codes
    if isinstance(out, list):
        assert kwargs["unjoined_"] is out and list(out) == left
    else:
        assert out == left


class Payload:
    def __init__(self, valid, **kwargs):
        self.valid, self.kwargs = valid, kwargs

    @property
    def isValidPayload(self):
        if self.valid is None:
            raise RuntimeError("cannot tell")
        return self.valid


@pytest.mark.parametrize("valid, keep, codes", [pytest.param(True, True, [], id="valid"),
                                                pytest.param(False, False, [], id="not-valid"),
                                                pytest.param(None, True, [UE_00273], id="validity-fails")])
def test_create_payload_keeps_only_a_valid_payload(gate, valid, keep, codes):
    gate.set("_CXPayload", lambda *a, **k: Payload(valid, **k))
    result = gate.call("CreatePayload", cont_={"a": 1})
    assert (result is not None) is keep and gate.codes() == codes
    if keep:
        assert result.kwargs == {"cont_": {"a": 1}}


def test_runtime_configuration_views_are_new_each_time_also_after_a_refused_change(gate):
    configured = []
    gate.set("_CRteConfig", lambda *a, **k: object() if not (a or k) else None)
    gate.set("_CFwRteSetup", types.SimpleNamespace(_ConfigureRtePolicy=lambda *a, **k: configured.append((a, k)) or False))
    first, second = gate.call("_RtePolicyGetConfig"), gate.call("_RtePolicyGetConfig")
    assert first is not None and second is not None and first is not second
    view = gate.call("_RtePolicyConfigure", 4, fwrdTcpSinkPort_=9)
    assert view is not None and view is not first
    assert configured == [((4,), {"fwrdTcpSinkPort_": 9})] and gate.log == []


def test_current_rc_task_is_asked_without_arguments(gate):
    gate.set("_CFwApiDirectorAP", types.SimpleNamespace(_APGetCurRcTask=lambda: None))
    assert gate.call("_GetCTask") is None and gate.log == []


@pytest.mark.parametrize("first, main", [pytest.param(True, True, id="true"), pytest.param(1, True, id="one"),
                                         pytest.param(False, False, id="false"), pytest.param(0, False, id="zero"),
                                         pytest.param(None, False, id="none"), pytest.param("", False, id="empty")])
def test_rc_task_agent_class_follows_the_first_argument(gate, first, main):
    gate.set("_CRCTAgent", lambda *a, **k: ("task", a, k))
    gate.set("_CRCMTAgent", lambda *a, **k: ("main", a, k))
    kind, args, kwargs = gate.call("_CreateRCTA", first, "inst", runFreq_=5)
    assert kind == ("main" if main else "task") and args == (first, "inst") and kwargs == {}


def test_front_end_has_one_call_per_api_id_over_the_one_executor(gate):
    assert fwapi._apiXtor is gbind._HMAIF
    names = [m.name[1:] for m in gbind._HAAA]
    assert len(names) == 52 and all(callable(getattr(fwapi, n)) for n in names)
    gate.set("_CXMsgDirectorImpl", types.SimpleNamespace(_SendXMsg=Echo))
    assert fwapi.SendMessage(1, 2, payload_=3) == ((1, 2), {"payload_": 3})
    gate.set("_CFwApiCore", types.SimpleNamespace(FwApiGetPythonVer=lambda: "3.14"))
    assert fwapi.GetPythonVersion() == "3.14"


PRELUDE = """
import importlib, sys
R = "velmorrte._zoln._rfw.fwssys."
def provide(path, name, **attrs):
    mod = importlib.import_module(path)
    if not hasattr(mod, name):
        setattr(mod, name, type(name, (), attrs))
provide("velmorrte._zolng._rfwg.gbindae", "_XTaskConfig",
        GetDefaultRunPhaseFrequencyMS=staticmethod(lambda: 100))
from velmorrte._zolng._rfwg import gbind
from velmorrte._zolng._rfwg.gbind import _HCAAFH, _EDepInjCmd, _GII
"""


def test_hand_out_publishes_once_and_injection_heeds_only_finalize(run_fresh):
    run_fresh(PRELUDE + """
assert _HCAAFH._HCAAFH__ApiXtor is None
for cmd in (_EDepInjCmd.eDontCare, _EDepInjCmd.eInject, _EDepInjCmd.eReInject, _EDepInjCmd.eDeInject):
    assert _HCAAFH._DepInjection(cmd) is False
assert _HCAAFH._HCAAFH__ApiXtor is None and _GII._Mlogapi is None
assert _HCAAFH._HMAI() is gbind._HMAIF and _HCAAFH._HCAAFH__ApiXtor is gbind._HMAIF
assert _HCAAFH._HMAI() is gbind._HMAIF and _HCAAFH() is not None
assert _HCAAFH._DepInjection(_EDepInjCmd.eFinalize) is True
logapi = _GII._Mlogapi
assert logapi is not None and _GII._CFwApiCore is None
del sys.modules[logapi.__name__]
assert _HCAAFH._DepInjection(_EDepInjCmd.eFinalize) is True
assert _GII._Mlogapi is logapi and logapi.__name__ not in sys.modules  # nothing imported again
""")


def test_finalize_publishes_the_executor_first_hand(run_fresh):
    run_fresh(PRELUDE + """
assert _HCAAFH._DepInjection(_EDepInjCmd.eFinalize) is True
assert _HCAAFH._HCAAFH__ApiXtor is gbind._HMAIF
""")


def test_first_group_needs_only_stage_one_which_a_request_fills_itself(run_fresh):
    run_fresh(PRELUDE + """
from velmorfe import fwapi
assert _GII._Mlogapi is None
assert fwapi.GetDefaultRunPhaseFrequencyMS() == 100
assert _GII._Mlogapi is not None and _GII._CFwApiCore is None
""")


def test_second_group_fills_stage_two_and_reports_its_import_error(run_fresh):
    printed = run_fresh(PRELUDE + """
from velmorfe import fwapi
provide(R + "fwmt.api.rctaskbroker", "_RCTAgent")
provide(R + "fwmt.api.rctaskbroker", "_RCMTAgent")
broker = importlib.import_module(R + "fwmp.api.xprocbroker")
agentClass = broker._XProcessAgent
del broker._XProcessAgent
assert fwapi.IsFwAvailable() is None and _GII._CFwApiCore is None
broker._XProcessAgent = agentClass
assert fwapi.IsFwAvailable() is False
core = _GII._CFwApiCore
assert core is not None and fwapi.IsFwAvailable() is False and _GII._CFwApiCore is core
agent = fwapi.CreatePA(print, aliasn_="shown")
assert _GII._CXProcessAgent is agentClass and type(agent) is agentClass
assert not agent._isAttachedToFW and agent._xprocessAliasName is None  # no framework started
""").stdout
    assert "ImportError" in printed and "_IsFwAvailable" in printed
