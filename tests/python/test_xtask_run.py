"""Task objects driven by the task manager: the phase hooks of an application's subclass
with the start arguments where they belong, the default hooks in a run, a raising run
phase, a synchronous task on its starter's thread, and the object kept alive by the
runtime while it runs without the application's handle."""
import gc
import threading
import weakref

import pytest

from velmorrte.api import EExecutionCmdID as X
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskdirector, taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskdirectorimpl import _TaskDirectorImpl
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskconn import _AppTaskConn
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig

from apptaskpeers import KEY, WAIT, Delegate, framework  # noqa: F401
from rblpeers import warnings  # noqa: F401
from test_apptask_chain import chain, on_thread  # noqa: F401
from test_taskdirectorimpl_coretask import mgr  # noqa: F401

PAUSE_MS = 5  # the run-phase pause of the cyclic tasks


def config(**settings):
    cfg = _XTaskConfig()
    for name, value in settings.items():
        setattr(cfg, name, value)
    return cfg


class Cyclic(_XTask):
    """Runs cycles until its n-th, recording its phases; the run waits on gate when given."""

    def __init__(self, n, gate=None, **settings):
        super().__init__(config(**{"isSetupPhaseEnabled": True, "isTeardownPhaseEnabled": True,
                                   "runPhaseFrequencyMS": PAUSE_MS, **settings}))
        self.n, self.gate, self.calls, self.ran = n, gate, [], threading.Event()

    def SetUpXTask(self, *args_, **kwargs_):
        self.calls.append(("SetUpXTask", args_, kwargs_, threading.current_thread()))
        return X.CONTINUE

    def RunXTask(self):
        self.calls.append(("RunXTask", (), {}, threading.current_thread()))
        self.ran.set()
        if self.gate is not None:
            assert self.gate.wait(WAIT)
        return X.CONTINUE if self.runs() < self.n else X.STOP

    def TearDownXTask(self):
        self.calls.append(("TearDownXTask", (), {}, threading.current_thread()))
        return X.STOP

    def runs(self):
        return sum(1 for c in self.calls if c[0] == "RunXTask")


def test_a_cyclic_subclass_runs_its_hooks_until_it_stops_itself(chain):  # noqa: F811
    task = Cyclic(3)
    assert task.Start(7, k="v") is True and task.Join(WAIT) is True
    assert [c[0] for c in task.calls] == ["SetUpXTask"] + ["RunXTask"] * 3 + ["TearDownXTask"]
    assert task.calls[0][1:3] == ((7,), {"k": "v"}) and task.calls[1][1:3] == ((), {})
    assert len({c[3] for c in task.calls}) == 1 and task.calls[0][3] is not threading.current_thread()
    assert task.isDone is True and task.isFailed is False


class OperableManagerDelegate(Delegate):
    def _PxyIsLcOperable(self):
        return True


@pytest.fixture
def manager_provided(framework):  # noqa: F811
    """The connections' delegate provider as the framework's start sets it: the task
    manager's class, whose delegate (made in C++, or handed in from Python) has no face."""
    taskkit._AutoEnclosedThreadsBag._DepInjection(_EDepInjCmd.eInject)
    assert _TaskDirectorImpl._ClsDepInjection(_EDepInjCmd.eInject) is True
    manager = taskdirector._TaskDirector()
    assert manager._InjectLcDelegate(OperableManagerDelegate(tm=manager)) is True
    assert _AppTaskConn._SetPRFC(KEY, _TaskDirectorImpl)
    yield manager
    assert _AppTaskConn._SetPRFC(KEY, None)
    _TaskDirectorImpl._ClsDepInjection(_EDepInjCmd.eDeInject)


def test_a_task_starts_on_the_delegate_of_the_task_managers_class(manager_provided):
    task = Cyclic(2)
    assert task.Start() is True and task.Join(WAIT) is True
    assert task.isDone is True and task.runs() == 2


def test_a_synchronous_task_runs_on_its_starters_thread(chain):  # noqa: F811
    task = Cyclic(1, isSyncTask=True, runPhaseFrequencyMS=0)
    started, thread = on_thread(lambda: task.Start())
    assert started is True and task.isDone is True
    assert {c[3] for c in task.calls} == {thread}


class Defaults(_XTask):
    """Set-up and tear-down enabled, left to the default hooks."""

    def __init__(self):
        super().__init__(config(isSetupPhaseEnabled=True, isTeardownPhaseEnabled=True))

    def RunXTask(self):
        return X.STOP


def test_default_hooks_in_a_run_warn_and_let_it_go_on(chain, warnings):  # noqa: F811
    task = Defaults()
    warnings()
    assert task.Start(1, k=2) is True and task.Join(WAIT) is True
    lines = warnings()
    assert task.isDone is True
    assert sum("Default impl of the setup phase" in line for line in lines) == 1, lines
    assert sum("Default impl of the tear down phase" in line for line in lines) == 1, lines


class Failing(_XTask):
    """Raises in its run phase once the start has answered."""

    def __init__(self):
        super().__init__()
        self.started = threading.Event()

    def RunXTask(self):
        assert self.started.wait(WAIT)
        raise ValueError("broken on purpose")


def test_a_raising_run_phase_ends_the_task_failed(chain, capsys):  # noqa: F811
    task = Failing()
    assert task.Start() is True
    task.started.set()
    assert task.Join(WAIT) is True
    assert task.isFailed is True and task.isDone is False
    assert "broken on purpose" in capsys.readouterr().out


def test_the_runtime_keeps_a_running_task_without_the_applications_handle(chain):  # noqa: F811
    gate = threading.Event()
    task = Cyclic(2, gate=gate)
    assert task.Start() is True and task.ran.wait(WAIT)
    ref = weakref.ref(task)
    del task
    gc.collect()
    assert ref() is not None and ref().isRunning is True
    gate.set()
    assert ref().Join(WAIT) is True and ref().runs() == 2
    gc.collect()
    assert ref() is None  # let go once it ended and left the framework
