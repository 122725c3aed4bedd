"""The states of a child process with their predicates, and the lock-guarded holder of
one child's state and host process object."""
import multiprocessing
import re

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _FwIntEnum
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmp.xprocessphase import _EPState as S
from velmorrte._zoln._rfw.fwssys.fwmp.xprocessphase import _XProcessPhase

PREDICATES = ("isPStarted", "isPRunning", "isPDone", "isPFailed", "isPTerminated", "isPTerminatedByCmd")


def test_states_are_framework_integers_from_30():
    assert issubclass(S, _FwIntEnum)
    assert [(m.name, int(m)) for m in S] == [("ePInitialized", 30), ("ePRunning", 31), ("ePDone", 32),
                                             ("ePFailed", 33), ("ePTermByCmd", 34)]


@pytest.mark.parametrize("state, true_ones", [
    pytest.param(S.ePInitialized, set(), id="initialized"),
    pytest.param(S.ePRunning, {"isPStarted", "isPRunning"}, id="running"),
    pytest.param(S.ePDone, {"isPStarted", "isPDone", "isPTerminated"}, id="done"),
    pytest.param(S.ePFailed, {"isPStarted", "isPFailed", "isPTerminated"}, id="failed"),
    pytest.param(S.ePTermByCmd, {"isPStarted", "isPTerminated", "isPTerminatedByCmd"}, id="terminated-by-command"),
])
def test_predicates(state, true_ones):
    assert {p for p in PREDICATES if getattr(state, p)} == true_ones


def test_default_holder_is_valid_initialized_with_its_own_mutex():
    xp = _XProcessPhase()
    assert xp.isValid
    assert xp.GetPStateID() is S.ePInitialized
    assert xp._isOwnMutex and not xp._hasHostProcess and not xp._isAliveMismatch


@pytest.mark.parametrize("kwargs, cls_name", [
    pytest.param({"xpState_": 31}, "_EPState", id="state-as-plain-integer"),
    pytest.param({"hostProc_": object()}, "Process", id="host-process-of-another-class"),
    pytest.param({"mtx_": object()}, "_Mutex", id="mutex-of-another-class"),
])
def test_refused_arguments_leave_an_invalid_holder(kwargs, cls_name, codes, capsys):
    capsys.readouterr()
    xp = _XProcessPhase(**kwargs)
    out = capsys.readouterr().out
    assert f"not an instance of {cls_name}" in out
    assert [int(c) for c in re.findall(r"error code (-\d+)", out)] == codes(Code.FE_00103)
    assert not xp.isValid
    assert xp.GetPStateID() is None and xp.SetGetPStateID(S.ePRunning) is None


def test_set_get_writes_only_a_change_and_accepts_any_member():
    xp = _XProcessPhase()
    assert xp.SetGetPStateID(S.ePRunning) is S.ePRunning
    assert xp.SetGetPStateID(S.ePRunning) is S.ePRunning
    assert xp.SetGetPStateID(S.ePDone) is S.ePDone
    assert xp.SetGetPStateID(S.ePRunning) is S.ePRunning  # a step back is accepted


def test_set_get_refuses_a_plain_integer(reported, codes):
    xp = _XProcessPhase(S.ePDone)
    reported()
    assert xp.SetGetPStateID(31) is None
    assert reported() == codes(Code.FE_00103)
    assert xp.GetPStateID() is S.ePDone


def test_liveness_mismatch_follows_the_state():
    proc = multiprocessing.Process()  # never started: not alive
    xp = _XProcessPhase(hostProc_=proc)
    assert xp.GetPStateID() is S.ePInitialized and not xp._isAliveMismatch
    assert xp.SetGetPStateID(S.ePRunning) is S.ePRunning and xp._isAliveMismatch
    xp._UnsetHostProcess()
    assert not xp._hasHostProcess
    assert xp.GetPStateID() is S.ePRunning and xp._isAliveMismatch
    assert xp.SetGetPStateID(S.ePDone) is S.ePDone and not xp._isAliveMismatch


def test_clean_up_invalidates_and_spares_a_supplied_mutex():
    supplied = _Mutex()
    xp, own = _XProcessPhase(mtx_=supplied), _XProcessPhase()
    assert not xp._isOwnMutex
    for holder in (xp, own):
        holder.CleanUp()
        holder.CleanUp()
        assert not holder.isValid
        assert holder.GetPStateID() is None and holder.SetGetPStateID(S.ePRunning) is None
    assert supplied.Take() and supplied.Give()
