"""The life-sign blocks as Python sees them: the one shared dummy, a real block made
for a task that records what the task reports, and the blocks' refusal of what they
cannot carry."""
import pytest

from coretasks import S, Task
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _ETaskXPhaseID as XP
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet import _TaskXSheet
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcmn.lcwatchtlb import _ELcCeaseTLBState as Cease, _LcCeaseTLB, _LcDynamicTLB


def real_block():
    task = Task(S.eRunning)
    return _LcDynamicTLB._CreateTLB(task, task.taskEmblem, _TaskXSheet(), False)


def test_the_dummy_is_one_shared_block():
    dummy = _LcDynamicTLB._GetDummyTLB()
    assert dummy._isDummyTLB and dummy == _LcDynamicTLB._GetDummyTLB()
    assert hash(dummy) == hash(_LcDynamicTLB._GetDummyTLB())
    assert dummy._CreateCeaseTLB(_Mutex(), False) is None


def test_a_real_block_records_only_the_values_reported():
    block = real_block()
    assert not block._isDummyTLB and block != _LcDynamicTLB._GetDummyTLB()
    block._UpdateDynTLB(euRNumber_=3, tskState_=S.eRunning)
    block._UpdateDynTLB(xphaseID_=XP.eRblRun)
    assert block._lastUpdate == {"euRNumber_": 3, "xphaseID_": XP.eRblRun, "tskState_": S.eRunning,
                                 "bCleanedUp_": False, "updateCount": 2}
    assert block.isRunning


@pytest.mark.parametrize("task,emblem,card", [
    pytest.param(None, True, True, id="no-task"),
    pytest.param(True, False, True, id="no-emblem"),
    pytest.param(True, True, False, id="no-card"),
])
def test_a_block_needs_task_emblem_and_card(task, emblem, card):
    owner = Task(S.eRunning)
    assert _LcDynamicTLB._CreateTLB(owner if task else None, owner.taskEmblem if emblem else None,
                                    _TaskXSheet() if card else None, False) is None


def test_without_a_monitor_no_cease_block_is_made():
    assert real_block()._CreateCeaseTLB(_Mutex(), True) is None


STATE_PREDICATES = ("_isNone", "_isPrepareCeasing", "_isEnterCeasing", "_isCeasing", "_isEndingCease", "_isDeceased")


@pytest.mark.parametrize("state,predicate", [
    pytest.param(Cease.eNone, "_isNone", id="none"),
    pytest.param(Cease.eRFTPrepareCeasing, "_isPrepareCeasing", id="preparing"),
    pytest.param(Cease.eRFTEnterCeasing, "_isEnterCeasing", id="entering"),
    pytest.param(Cease.eRFTCeasing, "_isCeasing", id="ceasing"),
    pytest.param(Cease.eRFTEndingCease, "_isEndingCease", id="ending"),
    pytest.param(Cease.eDeceased, "_isDeceased", id="deceased"),
])
def test_cease_states(state, predicate):
    assert [p for p in STATE_PREDICATES if getattr(state, p)] == [predicate]


@pytest.mark.parametrize("call", [
    pytest.param(lambda: _LcDynamicTLB()._UpdateDynTLB(), id="dynamic-without-block"),
    pytest.param(lambda: _LcCeaseTLB().ceaseState, id="cease-without-block"),
    pytest.param(lambda: real_block()._UpdateDynTLB(xphaseID_="run"), id="xphase-not-a-member"),
    pytest.param(lambda: real_block()._UpdateDynTLB(tskState_=2 ** 80), id="phase-too-large"),
    pytest.param(lambda: real_block()._UpdateDynTLB(euRNumber_=2 ** 70), id="number-too-large"),
])
def test_what_a_block_cannot_take_is_refused(call):
    with pytest.raises(TypeError):
        call()


def test_blocks_compare_unequal_to_other_objects():
    assert _LcDynamicTLB._GetDummyTLB() != object()
    assert (_LcDynamicTLB._GetDummyTLB() == None) is False  # noqa: E711
