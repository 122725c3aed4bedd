"""The lifecycle monitor's Python face: the nested state flags, the timespans, the
coordinated-shutdown transitions with their run-state and history effects, the pass
summary and the owner's release."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdelegatedefines import _ELcSDRequest
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcmn.lcwatchimpl import _LcMonGC, _LcMonGCItem, _LcMonitorImpl, _TlbSummary
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcrunflags import _HCLZ
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import _ELcXPhase, _LcXPhaseDriver, _LcXPhaseHistory
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _FwIntFlag

F = _LcMonitorImpl._ELcMonStateFlag
PASS = 5
RUN = F.ebfCoordSDMode | F.ebfCoordSDRunning


@pytest.fixture
def env():
    rs, xh = _HCLZ(), _LcXPhaseHistory(PASS)
    mon = _LcMonitorImpl(PASS, rs, xh)
    yield mon, rs, xh
    mon.CleanUpByOwnerRequest(PASS)


def test_flags_are_a_framework_flag_enumeration_with_their_own_compact_name():
    assert issubclass(F, _FwIntFlag)
    assert [m.value for m in F] == [1, 2, 4, 8, 16, 32] and F.ebfIdle.value == 0
    assert F.ebfPreShutdownGate.compactName == "PreShutdownGate"
    assert F._IsCsdsIdle(F.ebfIdle) and not F._IsCsdsIdle(F.ebfCeasingGate)
    assert F.AddLcMonBitFlag(F.ebfCoordSDMode, F.ebfCoordSDMode) == F.ebfCoordSDMode
    assert F.RemoveLcMonBitFlag(F.ebfCoordSDMode, F.ebfCoordSDByMR) == F.ebfCoordSDMode
    assert F._IsCsdsRunning(RUN) and F._IsCsdsEnabled(RUN) and not F._IsCsdsByMR(RUN)


def test_flag_of_a_foreign_type_is_reported_by_the_bit_operation(reports):
    reports()
    assert F.AddLcMonBitFlag(F.ebfIdle, _ELcXPhase.eShutdownPhase) is None
    assert F.IsLcMonBitFlagSet(F.ebfIdle, _ELcXPhase.eShutdownPhase) is False
    assert len(reports()) == 2


def test_timespans():
    got = [_LcMonitorImpl._GetPerSingleStepWaitTimespanMS(), _LcMonitorImpl._GetPerOpenGateWaitTimespanMS(),
           _LcMonitorImpl._GetPerShutdownRequestWaitTimespanMS(), _LcMonitorImpl._GetPerShutdownPhaseWaitTimespanMS(),
           _LcMonitorImpl._GetPerShutdownPhaseFwcWaitTimespanMS(),
           _LcMonitorImpl._GetPerShutdownPhaseTotalWaitTimespanMS()]
    assert got == [20, 200, 1000, 10000, 1000, 11000]


def test_fresh_monitor(env):
    mon, _, _ = env
    assert isinstance(mon, _LcXPhaseDriver)
    assert mon.isValid and not mon._isDummyMonitor
    assert mon._isCsdsIdle and not (mon._isCsdsEnabled or mon._isCsdsByMR or mon._isCsdsRunning)
    assert mon._hpDivAC is None and mon._lcMonRunPhaseFreqMS is None and not mon._isCsdsManagedByMR
    assert mon.ToString() == "" and mon._GetAliveCounter() == (None, None, None)


@pytest.mark.parametrize("start, action, by_mr, managed, enabled, running", [
    pytest.param([], lambda m: m._EnableCoordinatedShutdown(), False, False, True, True, id="idle-enable"),
    pytest.param([], lambda m: m._EnableCoordinatedShutdown(True), False, False, True, True, id="idle-enable-true"),
    pytest.param(["activate"], lambda m: m._EnableCoordinatedShutdown(), True, True, True, True, id="activated-enable"),
    pytest.param(["activate"], lambda m: m._EnableCoordinatedShutdown(False), False, False, True, True,
                 id="activated-enable-false"),
    pytest.param(["activate", "enable"], lambda m: m._EnableCoordinatedShutdown(False), True, True, True, True,
                 id="second-enable-refused"),
    pytest.param(["enable"], lambda m: m._StopCoordinatedShutdown(), False, False, True, False, id="running-stop"),
    pytest.param(["activate"], lambda m: m._ActivateCsdsByMR(None), False, False, False, False, id="deactivate"),
    pytest.param(["activate"], lambda m: m._ActivateCsdsByMR(True), True, False, False, False,
                 id="bool-counts-as-integer"),
])
def test_transitions(env, start, action, by_mr, managed, enabled, running):
    mon, rs, xh = env
    for step in start:
        if step == "activate":
            mon._ActivateCsdsByMR(100)
        else:
            mon._EnableCoordinatedShutdown()
    action(mon)
    assert (mon._isCsdsByMR, mon._isCsdsManagedByMR, mon._isCsdsEnabled, mon._isCsdsRunning) == (
        by_mr, managed, enabled, running)
    assert xh.IsLcExecutionStateSet(_ELcXPhase.eShutdownPhase) == enabled
    assert rs._HMLZAG() == enabled


def test_enable_tells_run_state_and_history(env):
    mon, rs, xh = env
    mon._EnableCoordinatedShutdown()
    assert mon._hpDivAC == _ELcSDRequest.eRPreShutdown
    assert rs._HMLZAK() == _ELcSDRequest.eRPreShutdown
    mon._HMDivCD(_ELcSDRequest.eRShutdown)
    assert mon._hpDivAC == _ELcSDRequest.eRShutdown
    mon._OpenCoordinatedGate(F.ebfPreShutdownGate)
    mon._OpenCoordinatedGate(F.ebfShutdownGate)
    assert mon._isCsdsPreShutdownGateOpened and mon._isCsdsShutdownGateOpened
    mon._StopCoordinatedShutdown(True)
    assert not xh.IsLcExecutionStateSet(_ELcXPhase.eShutdownPassed)
    assert mon._GetAliveCounter() == (None, None, None)  # no main block


def test_gate_that_is_no_member_is_reported_and_changes_nothing(env, reports):
    mon, _, _ = env
    reports()
    mon._OpenCoordinatedGate(8)
    assert len(reports()) == 1
    assert mon._isCsdsIdle


def test_release(env):
    mon, _, _ = env
    mon.CleanUp()
    assert mon.isValid
    mon.CleanUpByOwnerRequest(PASS)
    assert not mon.isValid and mon._lcMonRunPhaseFreqMS is None
    assert not mon._isCsdsIdle and mon._hpDivAC is None
    mon._ActivateCsdsByMR(100)
    assert mon._lcMonRunPhaseFreqMS == 100 and not mon._isCsdsByMR
    mon._Update(_TlbSummary())  # neutral


def test_summary():
    kept, fresh = _TlbSummary(), _TlbSummary()
    kept._Update(fresh)
    assert kept.unchangedCounter == 1
    fresh.numTasks, fresh.numXTasks, fresh.numRunningTasks = 3, 1, 2
    assert kept != fresh
    kept._Update(fresh)
    assert (kept.unchangedCounter, kept.numCoreTasks, kept.numRunningCoreTasks) == (0, 2, 2)
    kept.lifeSignAlarmReport = "x"
    assert kept.lifeSignAlarmReport == "x"


def test_pass_without_blocks_sets_no_report(env):
    mon, _, _ = env
    summary = _TlbSummary()
    summary.lifeSignAlarmReport = "old"
    mon._Update(summary)
    assert summary.lifeSignAlarmReport is None and summary.unchangedCounter == 1


# ---- The block registry and the aging store as Python reaches them

def test_a_fresh_monitor_has_no_main_or_current_block_and_the_thread_is_not_attached(env):
    mon, _, _ = env
    assert mon._mainTLB is None and mon._GetCurrentTLB() is None
    assert mon._isCurThreadAttachedToFW is False


@pytest.mark.parametrize("task_id, mutex", [
    pytest.param(None, None, id="nothing"),
    pytest.param("seven", None, id="text-id"),
    pytest.param(7, object(), id="no-mutex"),
])
def test_cease_block_refusals_give_none(env, task_id, mutex):
    mon, _, _ = env
    assert mon._CreateCeaseTLB(task_id, mutex, False) is None


class _Held:
    """An object of a finished task: counts its clean-ups."""
    def __init__(self):
        self.cleanups = 0

    def CleanUp(self):
        self.cleanups += 1


MAX_ITEM_AGE = 10  # the greatest age an entry stays at


def test_an_object_is_cleaned_up_once_it_aged_past_the_maximum():
    gc, held = _LcMonGC(), _Held()
    gc.CleanUpItems([held])
    for _ in range(MAX_ITEM_AGE):
        gc.CleanUpItems([held])  # handed in again: keeps its one entry and its age
    assert held.cleanups == 0 and [(e.item, e.itemAge) for e in gc._items] == [(held, MAX_ITEM_AGE)]
    gc.CleanUpItems([])
    assert held.cleanups == 1 and gc._items == []


def test_an_entry_is_known_by_its_object():
    gc, held = _LcMonGC(), _Held()
    entry = gc._AddItem(held, [])
    assert entry.item is held and entry.itemID == id(held) and entry.itemAge == 0
    assert gc._AddItem(held, [id(held)]) is None
    assert _LcMonGCItem(held) == _LcMonGCItem(held) and _LcMonGCItem(held) != _LcMonGCItem(_Held())
    gc.CleanUp()
    gc.CleanUpItems([held])
    assert gc._items is None and held.cleanups == 0  # released: nothing is held or cleaned up
