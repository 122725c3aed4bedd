"""The start-method policy on the interpreter's own multiprocessing: the start methods
valued as the API's, the names it maps, and the record of read methods. What fixes or
changes the host's method runs in a fresh interpreter: the method and the record are
process-wide, and the record is never reset."""
import enum
import multiprocessing
import platform
import sys

import pytest

from apipeers import printed  # noqa: F401  (a fixture)
from velmorrte.api import EProcessStartMethodID as Pub
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _FwIntEnum
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmp.api.mplaunchpolicy import _EProcessStartMethodID as E, _MPLaunchPolicy as P
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID as T
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore


def text(tid, *values):
    return _FwTDbCore.GetText(tid).format(*values)


def platform_default():
    if platform.system().lower() != "linux":
        return E.eSpawn
    return E.eForkServer if sys.version_info >= (3, 14) else E.eFork


# ---- The start methods.

MEMBERS = [
    pytest.param(E.eSystemDefault, Pub.SystemDefault, "systemdefault", "isSystemDefault", id="system-default"),
    pytest.param(E.eSpawn, Pub.Spawn, "spawn", "isSpawn", id="spawn"),
    pytest.param(E.eFork, Pub.Fork, "fork", "isFork", id="fork"),
    pytest.param(E.eForkServer, Pub.ForkServer, "forkserver", "isForkServer", id="forkserver"),
]
TESTS = ["isSystemDefault", "isSpawn", "isFork", "isForkServer"]


@pytest.mark.parametrize("member, public, compact, test", MEMBERS)
def test_member(member, public, compact, test):
    assert member.value == public.value and member == public.value
    assert member.compactName == compact
    assert [getattr(member, t) for t in TESTS] == [t == test for t in TESTS]


def test_enumeration_kind():
    assert issubclass(E, _FwIntEnum) and issubclass(E, enum.IntEnum)
    assert [m.name for m in E] == ["eSystemDefault", "eSpawn", "eFork", "eForkServer"]


FOREIGN_VALUES = """
    import enum
    import velmorrte.api as api

    class EProcessStartMethodID(enum.IntEnum):
        SystemDefault = {}
        Spawn = {}
        Fork = {}
        ForkServer = {}

    api.EProcessStartMethodID = EProcessStartMethodID
    try:
        from velmorrte._zoln._rfw.fwssys.fwmp.api.mplaunchpolicy import _EProcessStartMethodID as E
    except ImportError:
        print("refused")
    else:
        print([m.value for m in E])
"""


@pytest.mark.parametrize("values, loaded", [
    pytest.param((5, 9, -2, 0), "[5, 9, -2, 0]", id="values-taken-from-the-api"),
    pytest.param((0, 1, 1, 3), "refused", id="equal-values-refused"),
])
def test_values_are_read_from_the_public_enumeration_at_load(run_fresh, values, loaded):
    assert run_fresh(FOREIGN_VALUES.format(*values)).stdout.strip() == loaded


def test_policy_class_keeps_no_instance_state():
    assert P.__slots__ == ()
    P()  # constructing does nothing


# ---- Names.

class Name(str):
    pass


MAPPED = [
    pytest.param("spawn", E.eSpawn, id="spawn"),
    pytest.param(" \tspawn \n", E.eSpawn, id="blanks-stripped"),
    pytest.param("\u2003fork\u3000", E.eFork, id="host-white-space-stripped"),
    pytest.param("systemdefault", E.eSystemDefault, id="system-default"),
    pytest.param(Name("forkserver"), E.eForkServer, id="str-subclass"),
]


@pytest.mark.parametrize("name, member", MAPPED)
def test_map_known_name(printed, name, member):
    assert P._MapStartMethodToID(name) is member
    assert printed() == []


@pytest.mark.parametrize("name", [
    pytest.param("", id="empty"),
    pytest.param("  \t", id="blank"),
    pytest.param(None, id="none"),
    pytest.param(5, id="integer"),
    pytest.param(b"spawn", id="bytes"),
    pytest.param(E.eSpawn, id="member"),
])
def test_map_nothing_without_a_report(printed, name):
    assert P._MapStartMethodToID(name) is None
    assert printed() == []


@pytest.mark.parametrize("name, shown", [
    pytest.param("Spawn", "Spawn", id="other-case"),
    pytest.param(" thread ", "thread", id="unknown-stripped"),
    pytest.param("sp\udcc0wn", "sp\\udcc0wn", id="lone-surrogate"),
])
def test_map_unknown_name_warns(printed, name, shown):
    assert P._MapStartMethodToID(name) is None
    lines = printed()
    assert len(lines) == 1 and "[WNG]" in lines[0]
    assert text(T.eLogMsg_MPLaunchPolicy_TID_008, shown, P._ToString()) in lines[0]


@pytest.mark.parametrize("value", [
    pytest.param(Pub.Spawn, id="public-member"),
    pytest.param(1, id="integer"),
    pytest.param(None, id="none"),
    pytest.param("spawn", id="name"),
])
def test_current_method_test_refuses_what_is_no_member(printed, codes, value):
    assert P._IsCurrentStartMethod(value) is False
    lines = printed()
    assert len(lines) == 1 and f"ERR({codes(Code.UE_00119)[0]})" in lines[0]
    assert text(T.eLogMsg_MPLaunchPolicy_TID_001, type(value).__name__, "EProcessStartMethodID") in lines[0]


def test_defined_names_in_the_hosts_order():
    assert P._GetDefinedStartMethdsNameList() == multiprocessing.get_all_start_methods()


def test_system_default_is_the_platforms():
    assert P._GetSystemDefaultStartMethodID() is platform_default()


def test_unknown_host_method_reads_nothing(monkeypatch, printed):
    monkeypatch.setattr(multiprocessing, "get_start_method", lambda allow_none=False: "thread")
    assert P._GetCurrentStartMethodID() is None
    assert P._IsCurrentStartMethod(E.eSpawn) is False
    assert P._IsStartMethodChanged() is True
    assert sum("[WNG]" in line for line in printed()) == 3


def test_host_failure_passes_through(monkeypatch):
    def broken(allow_none=False):
        raise OSError("no start method")
    monkeypatch.setattr(multiprocessing, "get_start_method", broken)
    with pytest.raises(OSError, match="no start method"):
        P._IsStartMethodChanged()


# ---- The record, in fresh interpreters.

FRESH_PRELUDE = """
    import multiprocessing as mp
    import platform
    from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogLevel, _LogConfig
    from velmorrte._zoln._rfw.fwssys.fwmp.api.mplaunchpolicy import _EProcessStartMethodID as E, _MPLaunchPolicy as P
    from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID as T
    from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore

    _LogConfig(bRelMode_=False, eLogLevel_=_ELogLevel.eTrace)

    def record_text(*names):
        return _FwTDbCore.GetText(T.eLogMsg_MPLaunchPolicy_TID_007).format(platform.system(), *names)
"""

UNFIXED_HOST = FRESH_PRELUDE + """
    assert P._ToString() == record_text(None, None, None, None)
    current = P._GetCurrentStartMethodID()
    assert current is P._GetSystemDefaultStartMethodID() and current is not E.eSystemDefault
    assert P._IsCurrentStartMethod(current) and not P._IsCurrentStartMethod(E.eSystemDefault)
    assert P._IsStartMethodChanged() is False
    assert mp.get_start_method(allow_none=True) is None, "a read fixed the host's method"
    assert P._ToString() == record_text("systemdefault", "systemdefault", "systemdefault", None)
"""


def test_unfixed_host_reads_as_the_platform_default(run_fresh):
    assert run_fresh(UNFIXED_HOST).stdout == ""


CHANGED_HOST = FRESH_PRELUDE + """
    FLAG = {}
    mp.set_start_method("spawn")
    assert P._IsStartMethodChanged(*FLAG) is False
    mp.set_start_method("fork", force=True)
    assert P._IsStartMethodChanged(*FLAG) is True
    assert P._IsStartMethodChanged() is True
    mp.set_start_method("spawn", force=True)
    assert P._IsStartMethodChanged() is True
    assert P._ToString() == record_text("spawn", "fork", "spawn", "spawn")
"""


@pytest.mark.parametrize("flag, warnings", [
    pytest.param((), 1, id="default-warns-once"),
    pytest.param((True,), 1, id="true-warns-once"),
    pytest.param((False,), 0, id="silent-first-detection-never-warns"),
    pytest.param(([],), 0, id="falsy-object-is-silent"),
])
def test_change_after_fixing_latches(run_fresh, flag, warnings):
    out = run_fresh(CHANGED_HOST.format(flag)).stdout
    assert out.count(text(T.eLogMsg_MPLaunchPolicy_TID_015, "spawn", "fork")) == warnings
    assert out.count("[WNG]") == warnings


CHANGED_BEFORE_ANY_READ = FRESH_PRELUDE + """
    mp.set_start_method("spawn")
    mp.set_start_method("fork", force=True)
    assert P._IsStartMethodChanged() is False
    mp.set_start_method(None, force=True)
    assert P._IsStartMethodChanged() is True, "a host reset to unfixed counts once a method was fixed"
"""


def test_reference_is_the_first_method_read(run_fresh):
    assert run_fresh(CHANGED_BEFORE_ANY_READ).stdout.count(text(T.eLogMsg_MPLaunchPolicy_TID_015, "fork",
                                                                "systemdefault")) == 1
