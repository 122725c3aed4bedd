"""The thread profile an application task's start builds: while the handler list in
force for the profile class is the class's own, the start runs its setter in C++; a
list registered in its place beforehand is still walked, each of its handlers called
with the values the class's own would get, and the task still starts and runs. Each
run in a fresh interpreter (the handler registry and the framework's start are the
process's)."""
import pytest

SCRIPT = """
from velmorrte.api import EExecutionCmdID as X
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.corethreadprf import _CoreThreadProfile as P
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _AbsFwProfile
from velmorfe import fwcontrol

SYNC = {sync}
calls = []

def recording(name):
    def handler(self, *args):
        calls.append((name, [type(a).__name__ for a in args]))
        return getattr(P, name)(self, *args)
    return handler

ROWS = [(P._ATTR_KEY_ENCLOSED_PYTHREAD, "SetEnclosedPyThread",
         [P._ATTR_KEY_XTASK_CONN, P._ATTR_KEY_TASK_NAME, P._ATTR_KEY_TASK_RIGHTS, P._ATTR_KEY_AUTO_START_ENCLOSED_PYTHREAD]),
        (P._ATTR_KEY_XTASK_CONN, "SetXTaskConn", [P._ATTR_KEY_TASK_NAME, P._ATTR_KEY_TASK_RIGHTS]),
        (P._ATTR_KEY_THREAD_TARGET, "SetThreadTarget", [P._ATTR_KEY_TASK_NAME, P._ATTR_KEY_TASK_RIGHTS]),
        (P._ATTR_KEY_ARGS, "SetArgs", None), (P._ATTR_KEY_KWARGS, "SetKwargs", None)]
Handler = _AbsFwProfile._ProfileAttributeHandler
assert _AbsFwProfile._SetProfileHandlersList("_CoreThreadProfile", [Handler(k, recording(n), o) for k, n, o in ROWS])

class Once(_XTask):
    def RunXTask(self):
        return X.STOP

assert fwcontrol.StartVmoFW("--log-level warning --fw-log-level warning")
cfg = _XTaskConfig()
cfg.isSyncTask = SYNC
task = Once(cfg)
print("RESULT", task.Start(), task.Join(5000), task.isDone)
print("CALLS", calls)
fwcontrol.StopVmoFW()
assert fwcontrol.JoinVmoFW()
"""

RUN_LIMIT_S = 60  # a run takes about a second; only a hang reaches it


@pytest.mark.parametrize("sync, expected", [
    pytest.param(False, "[('SetXTaskConn', ['_AppTaskConn', 'NoneType', 'NoneType'])]", id="own-thread"),
    pytest.param(True, "[('SetEnclosedPyThread', ['_MainThread', '_AppTaskConn', 'NoneType', 'NoneType', 'NoneType'])]",
                 id="enclosed-starting-thread"),
])
def test_a_handler_list_registered_in_place_of_the_own_is_walked(run_fresh, sync, expected):
    out = run_fresh(SCRIPT.format(sync=sync), timeout=RUN_LIMIT_S).stdout
    assert "RESULT True True True" in out
    assert f"CALLS {expected}" in out
