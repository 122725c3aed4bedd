"""The app task's ways out of a failed construction, the hand-over of a message
without a task manager, and the connection's start, stop and join around a task
manager that raises, the join's timeout refusals and the pre-check's verdicts."""
import os
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.base.gdeadline import _Timeout
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskdirector, taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmsg.apiimpl.xmsgcoreimpl import _XMsgCoreImpl
from velmorrte._zoln._rfw.fwssys.fwmsg.apiimpl.xmsgheadimpl import _XMsgHeaderImpl
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptask import _AppTask
from velmorrte.api import EXmsgPredefinedID as E

from apptaskpeers import ST, WAIT, Driver, Setup, TaskManager, framework  # noqa: F401
from test_coretask import Rbl
from test_taskdirectorimpl_coretask import TDI, OperableDelegate, from_runnable
from test_xmsgimpl import _Payload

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


# A mirror class put in place of the runtime's own before the app task binds it: the
# construction sets up the mirror it made through that class's face, not in C++.
MIRROR_CLASS = """
import sys, threading
sys.path.insert(0, {here!r})
from velmorrte._zoln._rfw.fwssys.fwmt.utask import apptaskdefs
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupimpl import _XTaskSetupImpl
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidir import _FwApiDirector
from apptaskpeers import AP, Agent

calls = []

class Recorded(apptaskdefs._UTaskMirror):
    def _MrUpdateConn(self, cc_, aa_, bSyncTask_):
        calls.append("_MrUpdateConn")
        super()._MrUpdateConn(cc_, aa_, bSyncTask_)

class RunOnly:
    def RunXTask(self):
        return True

apptaskdefs._UTaskMirror = Recorded
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptask import _AppTask
AP._APSetFwApiDirector(_FwApiDirector(4711), threading.RLock())
cfg = _XTaskSetupImpl()
task = _AppTask(Agent(cfg, RunOnly()), cfg)
print("RESULT", task._isAttachedToFW, type(task._AppTask__utm).__name__, calls)
"""


def test_a_replaced_mirror_class_is_set_up_through_its_face(run_fresh):
    out = run_fresh(MIRROR_CLASS.format(here=HERE)).stdout
    [result] = [line for line in out.splitlines() if line.startswith("RESULT")]
    assert result == "RESULT True Recorded ['_MrUpdateConn']"


# ---- A message handed over after the task manager is gone.

@pytest.fixture
def orphan_message():
    """A valid broadcast message of a framework task, and the task manager that knew the
    task released: a header is valid only while a task manager knows its sender."""
    taskkit._AutoEnclosedThreadsBag._DepInjection(_EDepInjCmd.eInject)
    assert TDI._ClsDepInjection(_EDepInjCmd.eInject) is True
    try:
        manager = taskdirector._TaskDirector()
        assert manager._InjectLcDelegate(OperableDelegate()) is True
        uid = manager._CreateTask(**from_runnable(Rbl(answer=False)), bStart_=False)
        msg = _XMsgCoreImpl(1, _XMsgHeaderImpl(E.DontCare, 7, E.Broadcast, uid), _Payload())
        assert msg.isValid is True
    finally:
        TDI._ClsDepInjection(_EDepInjCmd.eDeInject)
    return uid, msg


def test_send_without_a_task_manager_answers_none(orphan_message):
    uid, msg = orphan_message

    class Sender:
        isDetachedFromFW = False
        taskUID = uid

    assert msg.isValid is True
    assert _AppTask._SendXMsg(Sender(), msg) is None


@pytest.mark.parametrize("cleaned", ["header", "message"])
def test_a_cleaned_header_is_invalid_at_once(orphan_message, cleaned):
    """A header's validity is kept beside its framework header: the clean-up ends both."""
    _, msg = orphan_message
    header = msg.header
    assert header.isValid is True
    (header if cleaned == "header" else msg).CleanUp()
    assert header.isValid is False and msg.isValid is False
    assert header.Clone() is None and header.senderID is None


# ---- Start, stop and join.

class Manager(TaskManager):
    """The task manager: records the joins and starts, or raises from every operation."""

    def __init__(self, fails=False):
        super().__init__()
        self.fails, self.joins, self.starts = fails, [], []

    def _answer(self, book, entry):
        if self.fails:
            raise RuntimeError("task manager failed")
        book.append(entry)
        return True

    def StartUTask(self, utConn_):
        return self._answer(self.starts, utConn_)

    def StopUTask(self, utConn_, bCancel_=False, bCleanupDriver_=True, tskOpPCheck_=None):
        return self._answer(self.stops, (utConn_, bCancel_, bCleanupDriver_))

    def JoinUTask(self, utConn_, timeout_=None):
        span = None if timeout_ is None else timeout_.toMSec  # read now: a timeout made for the call ends with it
        return self._answer(self.joins, (timeout_, span))


def _other_thread():
    """A host thread that is neither the caller's nor the main thread: a join of it waits."""
    return threading.Thread(target=lambda: None)


def _bound(state=ST.eRunning, host=None):
    s = Setup()
    driver = Driver(state)
    if host is not None:
        driver.dHThrd = host
    assert s.conn._UpdateUTD(driver) is True
    return s


def _in_thread(call):
    """Runs call on a new thread; gives (finished within the bound, answer)."""
    answer = []
    t = threading.Thread(target=lambda: answer.append(call()), daemon=True)  # a hang must not keep the process
    t.start()
    t.join(WAIT)
    return not t.is_alive(), answer


OPS = {
    "start": (lambda: Setup(), lambda c: c._StartUTask(1, k=2)),
    "stop": (lambda: _bound(), lambda c: c._StopUTask()),
    "cancel": (lambda: _bound(), lambda c: c._StopUTask(bCancel_=True)),
    "join": (lambda: _bound(host=_other_thread()), lambda c: c._JoinUTask(None)),
}


@pytest.mark.parametrize("op", list(OPS))
def test_raising_task_manager_gives_the_api_lock_back(op):
    make, call = OPS[op]
    s = make()
    s.delegate.tm = Manager(fails=True)
    with pytest.raises(RuntimeError):
        call(s.conn)
    s.delegate.tm = Manager()
    assert _in_thread(lambda: call(s.conn)) == (True, [True])


@pytest.mark.parametrize("timeout, code", [
    pytest.param("soon", Code.UE_00015, id="text"),
    pytest.param(object(), Code.UE_00015, id="object"),
    pytest.param(-1, Code.UE_00016, id="negative-int"),
    pytest.param(-(2 ** 80), Code.UE_00016, id="huge-negative-int"),
    pytest.param(-0.5, Code.UE_00016, id="negative-float"),
])
def test_join_refuses_a_wrong_timeout(reported, timeout, code):
    s = _bound(host=_other_thread())
    s.delegate.tm = tm = Manager()
    reported()
    assert s.conn._JoinUTask(timeout) is False
    assert reported() == [code.toSInt] and tm.joins == []


@pytest.mark.parametrize("timeout, span_ms", [
    pytest.param(None, None, id="none-no-limit"),
    pytest.param(True, 1, id="true-is-1ms"),
    pytest.param(250, 250, id="int-ms"),
    pytest.param(0.5, 500, id="float-sec"),
])
def test_join_passes_the_converted_timeout(reported, timeout, span_ms):
    s = _bound(host=_other_thread())
    s.delegate.tm = tm = Manager()
    reported()
    assert s.conn._JoinUTask(timeout) is True and reported() == []
    [(passed, span)] = tm.joins
    assert span == span_ms
    if span_ms is not None:
        assert isinstance(passed, _Timeout) and passed.toMSec is None  # made for the join, released after it


@pytest.mark.parametrize("timeout", [pytest.param(0, id="int"), pytest.param(0.0, id="float"), pytest.param(False, id="false")])
def test_join_with_a_zero_timeout_waits_without_limit(reported, timeout):
    """A span of 0 is no limit: the task manager gets the infinite timeout, released after the join."""
    s = _bound(host=_other_thread())
    s.delegate.tm = tm = Manager()
    reported()
    assert s.conn._JoinUTask(timeout) is True and reported() == []
    [(passed, span)] = tm.joins
    assert span == 0 and passed.toMSec is None  # read as infinite during the call, released after it


def test_join_passes_the_callers_timeout_unchanged():
    s = _bound(host=_other_thread())
    s.delegate.tm = tm = Manager()
    own = _Timeout.CreateTimeoutMS(40)
    assert s.conn._JoinUTask(own) is True
    assert tm.joins == [(own, 40)] and own.toMSec == 40  # still usable: not released by the join


@pytest.mark.parametrize("state, op, answer", [
    pytest.param(ST.eInitialized, lambda c: c._StopUTask(), True, id="stop-not-started-ignorable"),
    pytest.param(ST.ePendingStopRequest, lambda c: c._StopUTask(bCancel_=True), True, id="cancel-stopping-ignorable"),
    pytest.param(ST.eRunning, lambda c: c._JoinUTask(), True, id="join-own-thread-ignorable"),
    pytest.param(ST.ePendingStopRequest, lambda c: c._JoinUTask(100), True, id="join-stopping-own-thread-ignorable"),
])
def test_pre_check_settles_without_the_task_manager(reported, state, op, answer):
    s = _bound(state)  # hosted by the calling thread
    s.delegate.tm = tm = Manager()
    reported()
    assert op(s.conn) is answer
    assert (tm.stops, tm.joins) == ([], []) and reported() == []


def test_join_of_an_unjoinable_host_is_not_applicable(reported):
    s = _bound(host=threading.main_thread())
    s.delegate.tm = tm = Manager()
    reported()
    assert _in_thread(lambda: s.conn._JoinUTask()) == (True, [False])
    assert tm.joins == [] and reported() == [Code.VUE_00012.toSInt]


class _StrRaises(int):
    """A timeout whose text cannot be made: __str__ raises."""
    def __str__(self):
        raise LookupError("no text for this timeout")


def test_join_with_a_negative_timeout_whose_text_raises_raises_it():
    """The refusal's report reads the timeout's text; a __str__ that raises reaches the caller."""
    s = _bound(host=_other_thread())
    s.delegate.tm = tm = Manager()
    with pytest.raises(LookupError, match="no text for this timeout"):
        s.conn._JoinUTask(_StrRaises(-5))
    assert tm.joins == []
