"""The API's start-method queries: the multiprocessing switch and the framework gate in
front of each, the conversions between the API's enumeration and the policy's, and the
answers forwarded from the policy."""
import multiprocessing

import pytest

from apipeers import framework_available, printed  # noqa: F401  (fixtures)
from velmorrte.api import EProcessStartMethodID as Pub
from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmp.api import xmpkitimpl
from velmorrte._zoln._rfw.fwssys.fwmp.api.mplaunchpolicy import _EProcessStartMethodID as E, _MPLaunchPolicy as P
from velmorrte._zoln._rfw.fwssys.fwmp.api.xmpkitimpl import _XMPKitImpl as X
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID as T
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore

NOT_AVAILABLE = _FwTDbCore.GetText(T.eLogMsg_XMPKitImpl_TID_002)
MP_DISABLED = _FwTDbCore.GetText(T.eMisc_Shared_Disabled_Subsys_MP)


def public(member):
    return Pub(member.value)


@pytest.fixture
def mp_disabled():
    _FwSSCommon._SetSubsysMPDisabled(True)
    yield
    _FwSSCommon._SetSubsysMPDisabled(False)


@pytest.fixture
def host_untouched(monkeypatch):
    """Any question to the host's start methods fails the test."""
    def asked(*args, **kwargs):
        raise AssertionError("the policy was asked")
    for name in ("get_start_method", "get_all_start_methods"):
        monkeypatch.setattr(multiprocessing, name, asked)


def test_class_and_module_names():
    assert X.__slots__ == () and X() is not None
    assert xmpkitimpl.EProcessStartMethodID is Pub and xmpkitimpl._EProcessStartMethodID is E
    assert xmpkitimpl._MPLaunchPolicy is P


# (operation, arguments, no answer, answer before the framework is available or None)
OPS = [
    pytest.param("_MPIsCurrentStartMethod", (Pub.Spawn,), False, None, id="is-current"),
    pytest.param("_MPIsValidStartMethodName", ("fork",), False, None, id="is-valid-name"),
    pytest.param("_MPGetSystemDefaultStartMethodID", (), None, lambda: public(P._GetSystemDefaultStartMethodID()),
                 id="system-default"),
    pytest.param("_MPGetCurrentStartMethodID", (), None, None, id="current-id"),
    pytest.param("_MPGetCurrentStartMethodName", (), None, None, id="current-name"),
    pytest.param("_MPMapStartMethodToID", ("spawn",), None, lambda: Pub.Spawn, id="map"),
    pytest.param("_MPCurrentStartMethodAsString", (), None, None, id="as-string"),
    pytest.param("_MPGetDefinedStartMethdsNameList", (), None, None, id="defined-names"),
]


@pytest.mark.parametrize("op, args, no_answer, before_start", OPS)
def test_multiprocessing_disabled_never_asks_the_policy(framework_available, mp_disabled, host_untouched, printed, op,
                                                        args, no_answer, before_start):
    assert getattr(X, op)(*args) is no_answer
    lines = printed()
    assert len(lines) == 1 and MP_DISABLED in lines[0]


@pytest.mark.parametrize("op, args, no_answer, before_start", OPS)
def test_before_the_framework_only_default_and_mapping_answer(printed, op, args, no_answer, before_start):
    result = getattr(X, op)(*args)
    lines = printed()
    if before_start is None:
        assert result is no_answer
        assert len(lines) == 1 and "[WNG]" in lines[0] and NOT_AVAILABLE in lines[0]
    else:
        assert result is before_start() and type(result) is Pub
        assert lines == []


@pytest.mark.parametrize("op, arg", [
    pytest.param("_MPIsCurrentStartMethod", 2, id="is-current-warns-before-the-type-check"),
    pytest.param("_MPIsValidStartMethodName", "fork", id="is-valid-name-warns-for-a-text"),
])
def test_gate_comes_before_the_argument(printed, op, arg):
    assert getattr(X, op)(arg) is False
    lines = printed()
    assert len(lines) == 1 and NOT_AVAILABLE in lines[0]


@pytest.mark.parametrize("name", [
    pytest.param(b"fork", id="bytes"),
    pytest.param(3, id="integer"),
    pytest.param(None, id="none"),
])
def test_valid_name_refuses_a_non_text_without_any_report(printed, name):
    assert X._MPIsValidStartMethodName(name) is False
    assert printed() == []


# ---- While the framework is available.

def current():
    return P._GetCurrentStartMethodID()


@pytest.mark.parametrize("value", [
    pytest.param(E.eSpawn, id="internal-member"),
    pytest.param(None, id="none"),
    pytest.param("spawn", id="name"),
    pytest.param(lambda: current().value, id="integer-of-the-current"),
    pytest.param(lambda: current(), id="internal-member-of-the-current"),
])
def test_is_current_refuses_what_is_no_public_member(framework_available, printed, codes, value):
    value = value() if callable(value) else value
    assert X._MPIsCurrentStartMethod(value) is False
    lines = printed()
    assert len(lines) == 1 and f"ERR({codes(Code.UE_00118)[0]})" in lines[0]
    assert _FwTDbCore.GetText(T.eLogMsg_XMPKitImpl_TID_001).format(type(value).__name__, "EProcessStartMethodID") in lines[0]


@pytest.mark.parametrize("member", list(Pub), ids=[m.name for m in Pub])
def test_is_current_asks_the_policy(framework_available, member):
    assert X._MPIsCurrentStartMethod(smID_=member) is (member == public(current()))


class Name(str):
    pass


@pytest.mark.parametrize("name, valid", [
    pytest.param("fork", True, id="defined"),
    pytest.param(Name("spawn"), True, id="str-subclass"),
    pytest.param("Fork", False, id="other-case"),
    pytest.param(" fork", False, id="leading-blank"),
    pytest.param("fork ", False, id="trailing-blank"),
    pytest.param("systemdefault", False, id="known-but-not-offered"),
    pytest.param("thread", False, id="unknown"),
])
def test_valid_name_is_an_exact_defined_name(framework_available, printed, name, valid):
    assert X._MPIsValidStartMethodName(name) is valid
    assert printed() == []


def test_current_queries_forward_the_policy(framework_available, printed):
    cur = current()
    assert X._MPGetCurrentStartMethodID() is public(cur)
    assert X._MPGetCurrentStartMethodName() == cur.compactName
    assert X._MPCurrentStartMethodAsString() == P._ToString()
    assert X._MPGetDefinedStartMethdsNameList() == P._GetDefinedStartMethdsNameList()
    assert printed() == []


def test_no_current_method_gives_none_and_the_dash(framework_available, monkeypatch):
    monkeypatch.setattr(multiprocessing, "get_start_method", lambda allow_none=False: "thread")
    assert X._MPGetCurrentStartMethodID() is None
    assert X._MPGetCurrentStartMethodName() == "-"


@pytest.mark.parametrize("name, expected", [
    pytest.param(None, Pub.SystemDefault, id="none-is-the-system-default"),
    pytest.param("systemdefault", Pub.SystemDefault, id="system-default"),
    pytest.param(" spawn ", Pub.Spawn, id="blanks"),
    pytest.param("forkserver", Pub.ForkServer, id="forkserver"),
    pytest.param("Spawn", None, id="other-case"),
    pytest.param(5, None, id="integer"),
])
def test_map_gives_the_public_member(name, expected):
    assert X._MPMapStartMethodToID(name) is expected


@pytest.mark.parametrize("call", [
    pytest.param(lambda: X._MPIsCurrentStartMethod(), id="missing-argument"),
    pytest.param(lambda: X._MPGetCurrentStartMethodID(1), id="extra-argument"),
    pytest.param(lambda: X._MPMapStartMethodToID(name="spawn"), id="other-keyword"),
])
def test_wrong_arguments_fail_before_any_gate(printed, call):
    with pytest.raises(TypeError):
        call()
    assert printed() == []


NEGATIVE_FORK = """
    import enum
    import threading
    import multiprocessing as mp
    import velmorrte.api as api

    class EProcessStartMethodID(enum.IntEnum):
        SystemDefault = 0
        Spawn = 1
        Fork = -2
        ForkServer = 3

    api.EProcessStartMethodID = EProcessStartMethodID
    from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidir import _FwApiDirector
    from velmorrte._zoln._rfw.fwssys.fwmp.api.mplaunchpolicy import _EProcessStartMethodID as E
    from velmorrte._zoln._rfw.fwssys.fwmp.api.xmpkitimpl import _XMPKitImpl as X

    assert X._MPMapStartMethodToID("fork") is E.eFork
    assert X._MPMapStartMethodToID("spawn") is EProcessStartMethodID.Spawn
    director = _FwApiDirector(7)
    director._FwCNSetFwApiLock(threading.RLock())
    director._FwCNPublishFwApiDirector()
    mp.set_start_method("fork")
    assert X._MPGetCurrentStartMethodID() is None
    assert X._MPGetCurrentStartMethodName() == "fork"
    assert X._MPIsCurrentStartMethod(EProcessStartMethodID.Fork) is True
"""


def test_member_below_zero_is_not_converted(run_fresh):
    run_fresh(NEGATIVE_FORK)
