"""The app task's ways out of a failed construction, the hand-over of a message
without a task manager, and the connection's start, stop and join around a task
manager that raises, the join's timeout refusals and the pre-check's verdicts."""
import os
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.base.gdeadline import _Timeout
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

from apptaskpeers import ST, WAIT, Driver, Setup, TaskManager, framework  # noqa: F401

pytestmark = pytest.mark.usefixtures("framework")

HERE = os.path.dirname(os.path.abspath(__file__))

# Run in a fresh interpreter: the app task binds the extension class once per process,
# so only there can a recording subclass stand in for it. CASE chooses the failure.
CONSTRUCTION = """
import sys, threading
sys.path.insert(0, {here!r})
from velmorrte._zoln._rfw.fwssys.fwmt import xtasksetupext
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupimpl import _XTaskSetupImpl
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidir import _FwApiDirector
from apptaskpeers import AP, Agent

CASE = {case!r}
Base = xtasksetupext._XTaskSetupExt
released = []


class Mirror:
    mrAliasName = None


class Recorded(Base):
    def CleanUp(self):
        released.append(id(self))
        return Base.CleanUp(self)

    @property
    def isRunPhaseEnabled(self):
        return False if CASE == "fatal-report-raises" else Base.isRunPhaseEnabled.__get__(self)

    @property
    def _utaskMirror(self):
        return Mirror() if CASE == "connection-refused" else Base._utaskMirror.__get__(self)


class RunOnly:
    def RunXTask(self):
        return True


xtasksetupext._XTaskSetupExt = Recorded
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptask import _AppTask
AP._APSetFwApiDirector(_FwApiDirector(4711), threading.RLock())
xtask = object() if CASE == "check-fails" else RunOnly()
if CASE == "fatal-report-raises":
    from lctasks import Delegate, FakeTask, startup_setup
    from velmorrte._zoln._rfw.fwssys.fwcore.logging.logdirector import _LogDirector
    assert _LogDirector._GetInstance(Delegate(FakeTask()), startup_setup()) is not None
cfg = _XTaskSetupImpl()  # not an extension: the construction makes one of its own
try:
    attached = _AppTask(Agent(cfg, xtask), cfg)._isAttachedToFW
except Exception as xcp:
    attached = type(xcp).__name__
print("RESULT", attached, len(released))
"""


@pytest.mark.parametrize("case, attached, released", [
    pytest.param("accepted", "True", 0, id="accepted-keeps-it"),
    pytest.param("check-fails", "False", 1, id="failed-check"),
    pytest.param("fatal-report-raises", "_LogAnomalyFatal", 1, id="fatal-report-raises"),
    pytest.param("connection-refused", "False", 1, id="connection-refused"),
])
def test_failed_construction_releases_the_extension_it_made(run_fresh, case, attached, released):
    out = run_fresh(CONSTRUCTION.format(here=HERE, case=case)).stdout
    [result] = [line for line in out.splitlines() if line.startswith("RESULT")]
    assert result.split()[1:] == [attached, str(released)]
