"""A task's start, stop and join reach the task manager in C++ only while the class of
the manager's face keeps these operations: a Python subclass that overrides the public
or the protected one is called for every such request, and the request still answers
and the task still runs and ends. The same holds for the start's way there through the
app task and its connection. Each run in a fresh interpreter under a time limit
(the framework's start is the process's)."""
import re
import subprocess
import sys
import textwrap

import pytest

RUN_LIMIT_S = 60  # a run takes about a second; only a hang reaches it

SCRIPT = """
import sys
from velmorrte.api import EExecutionCmdID as X
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskdirector
from velmorfe import fwcontrol

HOOK = sys.argv[1]

class Cycling(_XTask):
    def __init__(self):
        cfg = _XTaskConfig()
        cfg.runPhaseFrequencyMS = 5
        super().__init__(cfg)

    def RunXTask(self):
        return X.CONTINUE

def start_join():
    task = Cycling()
    return task.Start(), task.Stop(), task.Join(5000), task.isDone

assert fwcontrol.StartVmoFW("--log-level warning --fw-log-level warning")
manager = taskdirector._TaskDirector()
stock = type(manager)
calls = []

def spy(self, *args, **kwargs):
    calls.append(HOOK)
    return getattr(super(Spy, self), HOOK)(*args, **kwargs)

# The same layout as the stock class, so that the face can take it on.
Spy = type("Spy", (stock,), {"__slots__": (), HOOK: spy})
manager.__class__ = Spy
print("SPIED", start_join(), start_join(), len(calls))
manager.__class__ = stock
print("STOCK", start_join(), len(calls))
fwcontrol.StopVmoFW()
print("FWJOIN", fwcontrol.JoinVmoFW())
"""


def run_script(script, *argv):
    """The script's lines that start with a capitalised key, by key, and its whole output."""
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script), *argv], capture_output=True, text=True,
                          timeout=RUN_LIMIT_S)
    out = done.stdout
    assert done.returncode == 0, out + done.stderr
    return {line.split(" ", 1)[0]: line.split(" ", 1)[1] for line in out.splitlines() if line[:1].isupper() and " " in line}, out


@pytest.mark.parametrize("hook", [
    pytest.param("StartUTask", id="start-public"), pytest.param("_StartUTask", id="start-protected"),
    pytest.param("StopUTask", id="stop-public"), pytest.param("_StopUTask", id="stop-protected"),
    pytest.param("JoinUTask", id="join-public"), pytest.param("_JoinUTask", id="join-protected"),
])
def test_request_calls_the_managers_python_override(hook):
    lines, out = run_script(SCRIPT, hook)
    assert lines["SPIED"] == "(True, True, True, True) (True, True, True, True) 2", out
    assert lines["STOCK"] == "(True, True, True, True) 2", out  # the stock class: run in C++, no override called
    assert lines["FWJOIN"] == "True", out


# The start's way from the agent to the task manager: the app task's start and the
# connection's start each run in C++ while their classes keep them.
LAYER_SCRIPT = """
import sys
from velmorrte.api import EExecutionCmdID as X
from velmorrte._zolng._rfwg.gbindae import _XTask
from velmorfe import fwcontrol

LAYER, HOOK = sys.argv[1], sys.argv[2]
received = []

class Once(_XTask):
    def RunXTask(self, *args, **kwargs):
        received.append((args, kwargs))
        return X.STOP

def layer_of(task):
    ut = task._XTask__a._uTask
    return ut if LAYER == "apptask" else ut._AppTask__utm.mrUTConn

calls = []

def spy(self, *args, **kwargs):
    calls.append(args)
    return getattr(super(type(self), self), HOOK)(*args, **kwargs)

def start_join(bSpied):
    task = Once()
    obj = layer_of(task)
    stock = type(obj)
    if bSpied:  # the same layout as the stock class, so that the face can take it on
        obj.__class__ = type("Spy", (stock,), {"__slots__": (), HOOK: spy})
    started = task.Start(7, key="v")
    return started, task.Join(5000), task.isDone, received.pop()

assert fwcontrol.StartVmoFW("--log-level warning --fw-log-level warning")
print("SPIED", start_join(True), calls)
print("STOCK", start_join(False), len(calls))
fwcontrol.StopVmoFW()
print("FWJOIN", fwcontrol.JoinVmoFW())
"""


@pytest.mark.parametrize("layer, hook", [
    pytest.param("apptask", "_Start", id="apptask-start"),
    pytest.param("connection", "_StartUTask", id="connection-start"),
])
def test_start_calls_the_python_override_of_its_layer(layer, hook):
    lines, out = run_script(LAYER_SCRIPT, layer, hook)
    # The override is called with the start's arguments, which reach the run phase either way.
    assert lines["SPIED"] == "(True, True, True, ((7,), {'key': 'v'})) [(7,)]", out
    assert lines["STOCK"] == "(True, True, True, ((7,), {'key': 'v'})) 1", out  # the stock class: run in C++, no override called
    assert lines["FWJOIN"] == "True", out


# The driver profile's checks of the connection, its agent and their configuration, the
# connection's check of the profile, and the creation's making of the configuration's
# extension run on our own classes in C++: an override in any of these layers is still
# asked (one that answers against the start refuses it), a replaced initialiser called.
PROFILE_LAYER_SCRIPT = """
from velmorrte.api import EExecutionCmdID as X
from velmorrte._zolng._rfwg.gbindae import _XTask
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.corethreadprf import _CoreThreadProfile
from velmorfe import fwcontrol

class Once(_XTask):
    def RunXTask(self):
        return X.STOP

class Queued:
    isExternalQueueEnabled, isInternalQueueEnabled, isSyncTask = True, False, False

def agent(task):
    return task._XTask__a

# name: (the layer whose class takes the override, the name, the answer)
CASES = {
    "connection-agentless": (lambda t: agent(t)._uTask._AppTask__utm.mrUTConn, "_utAgent", None),
    "agent-detached": (agent, "isAttachedToFW", False),
    "agent-config": (agent, "taskConfig", Queued()),
    "config-queued": (lambda t: agent(t).taskConfig, "isExternalQueueEnabled", True),
    "config-sync": (lambda t: agent(t).taskConfig, "isSyncTask", True),
}

def start(case):
    task = Once()
    if case in CASES:
        layer, name, answer = CASES[case]
        obj = layer(task)  # a subclass of the same layout, so that the face can take it on
        obj.__class__ = type("Spy", (type(obj),), {"__slots__": (), name: property(lambda self: answer)})
    started = task.Start()
    return started and task.Join(5000)

def created_by_ext_init():
    from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupext import _XTaskSetupExt as Ext
    own, calls = Ext.__init__, []
    def spy(self, *args, **kwargs):
        calls.append(sorted(kwargs))
        own(self, *args, **kwargs)
    Ext.__init__ = spy
    try:
        return start("ext-init"), calls
    finally:
        Ext.__init__ = own

def start_undriven():
    # the profile class itself changed: its new version is judged anew
    _CoreThreadProfile.isDrivingXTaskTaskProfile = property(lambda self: False)
    try:
        return start("profile-undriven")
    finally:
        del _CoreThreadProfile.isDrivingXTaskTaskProfile

assert fwcontrol.StartVmoFW("--log-level fatal --fw-log-level fatal")
print("STOCK", start("stock"))
print("SPIED", {case: start(case) for case in CASES}, start_undriven())
print("EXTINIT", *created_by_ext_init())
print("AFTER", start("stock"))
fwcontrol.StopVmoFW()
print("FWJOIN", fwcontrol.JoinVmoFW())
"""


def test_creation_and_start_ask_the_overrides_of_what_they_read():
    lines, out = run_script(PROFILE_LAYER_SCRIPT)
    assert lines["STOCK"] == "True", out
    assert lines["SPIED"] == ("{'connection-agentless': False, 'agent-detached': False, 'agent-config': False, 'config-queued': False, 'config-sync': False}"
                              " False"), out
    # each refused by the check that asks its layer: no agent, detached, a queue (twice), not
    # synchronous as the driver, then the connection's binding of a profile that drives nothing
    assert re.findall(r"error code (-\d+)", out) == ["-10354", "-10355", "-10357", "-10357", "-10358", "-6010"], out
    assert lines["EXTINIT"] == "True [['xtCfg_']]", out
    assert lines["AFTER"] == "True", out
    assert lines["FWJOIN"] == "True", out


# What a task's creation and start run in Python on the creating thread: the API's own
# base initialiser, and then what a host thread's own creation and start run, nothing of
# the framework's (no abstract-class test of its own objects, no liveness query of the
# thread it has just made). Frames of the script itself and of weak-set clean-ups (run
# whenever the collector frees something) are left out.
PYTHON_RUN_SCRIPT = """
import sys
import threading
from velmorrte.api import EExecutionCmdID as X
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwcontrol

CONFIGURED = sys.argv[1] == "configured"
API_INIT = {"apiif.py:ITask.__init__"}

class Task(_XTask):
    def __init__(self):
        super().__init__(_XTaskConfig() if CONFIGURED else None)

    def RunXTask(self):
        return X.STOP

def python_run(fn_):
    ran = set()
    def note(frame, event, arg):
        where = frame.f_code.co_filename
        if event == "call" and where != "<string>" and not where.endswith("_weakrefset.py"):
            ran.add(where.rsplit("/", 1)[-1] + ":" + frame.f_code.co_qualname)
    sys.setprofile(note)
    try:
        return fn_(), ran
    finally:
        sys.setprofile(None)

assert fwcontrol.StartVmoFW("--log-level warning --fw-log-level warning")
for _ in range(2):  # first uses bind classes and texts
    warm = Task()
    assert warm.Start() and warm.Join(5000)
peer, peerRan = python_run(lambda: threading.Thread(target=lambda: None, name="peer"))
peerRan |= python_run(peer.start)[1]
peer.join()
task, createRan = python_run(Task)
started, startRan = python_run(task.Start)
print("RUN", started, task.Join(5000), task.isDone)
print("CREATE", sorted(createRan - API_INIT))
print("START", sorted(startRan - peerRan))
fwcontrol.StopVmoFW()
print("FWJOIN", fwcontrol.JoinVmoFW())
"""


@pytest.mark.parametrize("config", [pytest.param("configured", id="own-config"), pytest.param("none", id="default-config")])
def test_start_runs_no_python_beyond_the_host_threads(config):
    lines, out = run_script(PYTHON_RUN_SCRIPT, config)
    assert lines["RUN"] == "True True True", out
    assert lines["CREATE"] == "[]", out
    assert lines["START"] == "[]", out
    assert lines["FWJOIN"] == "True", out


# An ended task's objects go with the application's last reference to its task object,
# not with a later pass of the host's collector (which would find them as a cycle); while
# the task runs, the framework keeps the object whether the application does or not.
RELEASE_SCRIPT = """
import gc
import threading
import time
import weakref
from velmorrte.api import EExecutionCmdID as X
from velmorrte._zolng._rfwg.gbindae import _XTask
from velmorfe import fwcontrol

END_LIMIT_S = 5  # a task ends within milliseconds; only a hang reaches it
END_POLL_S = 0.005
ran = threading.Event()

class Once(_XTask):
    def RunXTask(self):
        ran.set()
        return X.STOP

assert fwcontrol.StartVmoFW("--log-level warning --fw-log-level warning")
gc.disable()
task = Once()
agent = task._XTask__a
assert task.Start() and task.Join(5000)
print("KEPT", agent._xtInst is task, task.isDone)
gone = weakref.ref(task)
del task
print("JOINED", gone() is None, agent._xtInst)
dropped = Once()
gone = weakref.ref(dropped)
assert dropped.Start()
del dropped
deadline = time.monotonic() + END_LIMIT_S
while gone() is not None and time.monotonic() < deadline:
    time.sleep(END_POLL_S)
print("DROPPED", ran.is_set(), gone() is None)
gc.enable()
fwcontrol.StopVmoFW()
print("FWJOIN", fwcontrol.JoinVmoFW())
"""


def test_an_ended_task_goes_with_its_last_reference():
    lines, out = run_script(RELEASE_SCRIPT)
    assert lines["KEPT"] == "True True", out  # held by the application: still its agent's
    assert lines["JOINED"] == "True None", out
    assert lines["DROPPED"] == "True True", out  # let go at once after its start: it ran, then went
    assert lines["FWJOIN"] == "True", out
