"""A lifecycle monitor with the real life-sign blocks of a task registered in it, and a
runner that plays the guard: it runs the shutdown coordinator's three gates."""
import threading

import pytest

from coretasks import S, Task
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdelegatedefines import _ELcSDRequest
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcmn.lcstopc import _LcStopCoordinator
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcmn.lcwatchimpl import _LcMonitorImpl

PASS = 5
WAIT_S = 15.0  # above the monitor's own bound for the wait for cease blocks


@pytest.fixture
def monitor():
    """A fresh monitor, installed into the block classes; released afterwards."""
    mon = _LcMonitorImpl(PASS, None, None)
    yield mon
    mon.CleanUpByOwnerRequest(PASS)


def registered_block(state=S.eRunning):
    """A task whose real dynamic block the installed monitor made; (task, block)."""
    task = Task(state)
    block = task.CreateLcTLB()
    assert block is not None and not block._isDummyTLB
    return task, block


class Guard(threading.Thread):
    """Runs the gates over mon as the guard does: the shutdown request comes once the
    pre-shutdown gate is open; then the coordinated shutdown stops."""

    def __init__(self, mon):
        super().__init__(daemon=True)
        self.mon, self.done = mon, threading.Event()

    def run(self):
        coordinator = _LcStopCoordinator(self.mon)
        coordinator._ExecuteCoordinatedCeasingGate()
        if self.mon._isCsdsRunning:
            coordinator._ExecuteCoordinatedPreShutdownGate()
        self.mon._HMDivCD(_ELcSDRequest.eRShutdown)
        if self.mon._isCsdsRunning:
            coordinator._ExecuteCoordinatedShutdownGate()
        self.mon._StopCoordinatedShutdown()
        self.done.set()

    def finish(self):
        self.join(WAIT_S)
        return self.done.is_set()
