"""The cease blocks as Python sees them, made through a real monitor (gates, hops, the
monitor's predicates), the monitor's wait for cease blocks, and the shutdown
coordinator's Python face running the gates over a task that follows its cease course
on a thread of its own."""
import threading
import time

import pytest

from lcpeers import Guard, monitor, registered_block  # noqa: F401  (monitor: a fixture)
from velmorrte._zoln._rfw.fwssys.fwcore.base.gdeadline import _Timeout
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcmn.lcstopc import _LcStopCoordinator
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcmn.lcwatchimpl import _LcMonitorImpl
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcmn.lcwatchtlb import _ELcCeaseGateFlag as Gate
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcmn.lcwatchtlb import _ELcCeaseTLBState as Cease

F = _LcMonitorImpl._ELcMonStateFlag
POLL_S = 0.001
GATE_BOUND_MS = 30
# A bounded gate returns at most this much before its bound on a coarse clock.
EARLY_S = 0.002


def cease_block(bEnding=False):
    task, _ = registered_block()
    block = task.CreateLcCeaseTLB(_Mutex(), bEnding)
    assert block is not None
    return task, block


@pytest.mark.parametrize("flag,ceasing,preShutdown", [
    pytest.param(Gate.ebfCeasingGate, True, False, id="ceasing"),
    pytest.param(Gate.ebfPreShutdownGate, False, True, id="pre-shutdown"),
    pytest.param(Gate.ebfShutdownGate, False, False, id="shutdown"),
])
def test_gate_flags(flag, ceasing, preShutdown):
    assert (flag._isCeasingGate, flag._isPreShutdownGate) == (ceasing, preShutdown)


@pytest.mark.parametrize("hops,state,predicate", [
    pytest.param(0, Cease.eRFTPrepareCeasing, "_isPrepareCeasing", id="prepare"),
    pytest.param(1, Cease.eRFTEnterCeasing, "_isEnterCeasing", id="enter"),
    pytest.param(2, Cease.eRFTCeasing, "_isCeasing", id="ceasing"),
    pytest.param(3, Cease.eRFTEndingCease, "_isEndingCease", id="ending"),
    pytest.param(4, Cease.eDeceased, "_isDeceased", id="deceased"),
])
def test_each_hop_moves_the_cease_state_one_step(monitor, hops, state, predicate):
    task, block = cease_block()
    for _ in range(hops):
        block.HopToNextCeaseState(bEnding_=False)
    assert block.ceaseState is state and task.ceaseTLBState is state
    assert getattr(state, predicate) and not state._isNone


def test_an_ending_block_starts_in_its_ending_step(monitor):
    _, block = cease_block(bEnding=True)
    assert block._isEndingCease and block._hpDivAA and block.ceaseState is Cease.eRFTEndingCease


def test_blocks_answer_with_the_monitor(monitor):
    task, block = cease_block()
    assert block._lcMonitor is monitor and task.lcDynamicTLB._lcMonitor is monitor
    assert not (block._isCsdsEnabled or block._isCsdsRunning or task.lcDynamicTLB._isCsdsEnabled)
    monitor._EnableCoordinatedShutdown()
    monitor._OpenCoordinatedGate(F.ebfShutdownGate)
    assert block._isCsdsRunning and block._isCsdsShutdownGateOpened and task.lcDynamicTLB._isCsdsRunning
    # The block's own gates are its own until it is told to follow the monitor's.
    assert not block._isShutdownGateOpened
    block.UpdateCeaseState(True)
    assert block._isShutdownGateOpened and block._isCeasingGateOpened


def test_a_gate_waits_for_the_task_up_to_its_bound(monitor):
    _, block = cease_block()
    assert block._OpenCeasingGate() is False and block._isCeasingGateOpened  # no bound: no wait
    start = time.monotonic()
    assert block._OpenPreShutdownGate(timeout_=_Timeout.TimespanToTimeout(GATE_BOUND_MS)) is False
    assert time.monotonic() - start >= GATE_BOUND_MS / 1000 - EARLY_S
    mover = threading.Timer(0.01, block.HopToNextCeaseState)
    mover.start()
    assert block._OpenCeasingGate(timeout_=_Timeout.TimespanToTimeout(10_000)) is True
    mover.join()


@pytest.mark.parametrize("timeout", [pytest.param("1s", id="text"), pytest.param(20, id="integer")])
def test_a_gate_bound_is_a_timeout(monitor, timeout):
    _, block = cease_block()
    with pytest.raises(TypeError):
        block._OpenShutdownGate(timeout_=timeout)


def test_wait_for_cease_blocks_through_the_monitor(monitor):
    _, block = cease_block()
    assert monitor._GetCeaseTLBLists(Cease.eRFTPrepareCeasing) == (None, None)  # not running
    monitor._EnableCoordinatedShutdown()
    assert monitor._GetCeaseTLBLists(Cease.eRFTPrepareCeasing, bRSorted_=False) == ([block], None)
    assert monitor._GetCeaseTLBLists("prepare") == (None, None)  # no block is in that state


def test_coordinator_needs_a_monitor():
    with pytest.raises(TypeError):
        _LcStopCoordinator(object())


def follow_cease_course(block, log):
    """A task's cease phases, as its runnable polls its block."""
    while not block._isCeasingGateOpened and block._isCsdsRunning:
        block.IncrementCeaseAliveCounter()
        time.sleep(POLL_S)
    block.HopToNextCeaseState()
    block.HopToNextCeaseState()
    while block._isCeasing:
        block.IncrementCeaseAliveCounter()
        time.sleep(POLL_S)
        if block._isPreShutdownGateOpened and "teardown" not in log:
            log.append("teardown")
            block.HopToNextCeaseState()
        elif block._isShutdownGateOpened:
            break
    block.HopToNextCeaseState()
    while block._isCsdsRunning and not block._isCsdsShutdownGateOpened:
        block.IncrementCeaseAliveCounter()
        time.sleep(POLL_S)
    block.HopToNextCeaseState(bEnding_=True)
    log.append(block.ceaseState)


def test_coordinator_takes_a_task_through_the_three_gates(monitor):
    _, block = cease_block()
    monitor._EnableCoordinatedShutdown()
    log = []
    task = threading.Thread(target=follow_cease_course, args=(block, log))
    task.start()
    guard = Guard(monitor)
    guard.start()
    assert guard.finish()
    task.join(5.0)
    assert log == ["teardown", Cease.eDeceased]
    assert not monitor._isCsdsRunning and monitor._isCsdsShutdownGateOpened and monitor._isCsdsPreShutdownGateOpened
