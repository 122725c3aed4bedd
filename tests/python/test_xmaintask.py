"""The main-task object: the configuration it prepares in each of its cases, and two
main tasks built at once. A process has one main task for good, so every case in
which a main task attaches runs in a fresh interpreter; the others stop before the
runtime's main-task claim."""
import pathlib

import pytest

from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupext import _XTaskSetupExt
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTaskConfig

from apptaskpeers import framework  # noqa: F401


class Main(_XMainTask):
    def RunXTask(self):
        return True


class MarkedExt(_XTaskSetupExt):
    """The runtime's configuration, recording each main-task mark it is given."""

    def __init__(self, main=False):
        super().__init__()
        self.marks = []
        if main:
            super()._SetMainXTask(True)

    def _SetMainXTask(self, bMainXT_):
        self.marks.append(bMainXT_)
        super()._SetMainXTask(bMainXT_)


# Without a run hook of its own the runtime refuses the task after its main-task claim,
# which it gives back.
@pytest.mark.parametrize("main, marks", [pytest.param(False, [True], id="marked-in-place"),
                                         pytest.param(True, [], id="already-main-left-alone")])
def test_a_valid_runtime_configuration_is_marked_main_in_place(main, marks):
    ext = MarkedExt(main)
    task = _XMainTask(ext)
    assert ext.marks == marks and ext.isMainTask is True and task.isAttachedToFW is False
    assert ext.isSyncTask is False and ext.runPhaseFrequencyMS == 100  # a given configuration keeps its own


def test_an_invalid_runtime_configuration_stays_unmarked():
    ext = _XTaskSetupExt()
    ext.aliasName = "no way"
    _XMainTask(ext)
    assert ext.isValid is False and ext.isMainTask is False


def _invalid_front_end_config():
    cfg = _XTaskConfig()
    cfg.runPhaseFrequencyMS = -1
    return cfg


@pytest.mark.parametrize("make, type_name", [
    pytest.param(_invalid_front_end_config, "_XTaskConfig", id="invalid-configuration"),
    pytest.param(lambda: 17, "int", id="no-configuration-at-all"),
])
def test_what_is_no_valid_configuration_is_passed_on_unchanged(framework, capsys, make, type_name):  # noqa: F811
    given = make()
    capsys.readouterr()
    task = Main(given)
    out = capsys.readouterr().out
    assert task.isAttachedToFW is False and task.isMainTask is False and task.taskConfig is None
    assert str(Code.UE_00165.toSInt) in out and type_name in out  # the runtime names what it was given


TESTS = pathlib.Path(__file__).resolve().parent
PRELUDE = f"""
import sys, threading
sys.path.insert(0, {str(TESTS)!r})
from apptaskpeers import KEY, ApiTaskError
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidir import _FwApiDirector
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidirap import _FwApiDirectorAP as AP
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskconn import _AppTaskConn
from velmorrte._zolng._rfwg.gbindaa import _GImpDpy
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTaskConfig
AP._APSetFwApiDirector(_FwApiDirector(4711), threading.RLock())
_GImpDpy._CXTaskError = ApiTaskError
assert _AppTaskConn._SetPRFC(KEY, None)

class Main(_XMainTask):
    def RunXTask(self):
        return True
"""


def test_without_configuration_a_synchronous_single_cycle_main_task(run_fresh):
    run_fresh(PRELUDE + """
task = Main()
cfg = task.taskConfig
assert task.isAttachedToFW is True and task.isMainTask is True and task.isSyncTask is True
assert (cfg.isMainTask, cfg.isSyncTask, cfg.runPhaseFrequencyMS, cfg.isSingleCycleRunPhase) == (True, True, 0, True)
""")


def test_a_front_end_configuration_is_copied_and_marked_main(run_fresh):
    run_fresh(PRELUDE + """
given = _XTaskConfig()
given.runPhaseFrequencyMS = 40
task = Main(given)
cfg = task.taskConfig
assert task.isAttachedToFW is True and cfg is not given
assert (cfg.isMainTask, cfg.isSyncTask, cfg.runPhaseFrequencyMS) == (True, False, 40)
assert (given.isMainTask, given.isSyncTask, given.runPhaseFrequencyMS) == (False, False, 40)
""")


def test_two_main_tasks_built_at_once_exactly_one_is_valid(run_fresh):
    result = run_fresh(PRELUDE + """
WAIT = 5.0
barrier = threading.Barrier(2, timeout=WAIT)
tasks = []

def build():
    barrier.wait()
    tasks.append(Main())

threads = [threading.Thread(target=build) for _ in range(2)]
for t in threads:
    t.start()
for t in threads:
    t.join(WAIT)
assert sorted(t.isAttachedToFW for t in tasks) == [False, True], tasks
refused = next(t for t in tasks if not t.isAttachedToFW)
assert refused.isMainTask is False and refused.taskConfig is None
assert Main().isAttachedToFW is False  # and so is every later one
""")
    assert result.stdout.count(str(Code.UE_00167.toSInt)) == 2
