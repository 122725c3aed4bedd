"""The task profile: construction checks, queries, freezing, the setters and their
refusals by status, the runnable check, and the queues with their capacity and
blocking rule by runnable kind."""
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.assys.ifs.ifxtasks import _IUTAgent, _IUTaskConn
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import coretaskprf, taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogLevel as L, _LogConfig
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _AbsFwProfile
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.fwfifo import _FwFifo

P = coretaskprf._CoreTaskProfile
Status = _AbsFwProfile._EValidationStatus
R, RB, RES = taskkit._ETaskRightFlag, taskkit._ERblType, taskkit._ETaskResFlag
INT_QUEUE, EXT_QUEUE = P._CoreTaskProfile__ATTR_KEY_INT_QUEUE, P._CoreTaskProfile__ATTR_KEY_EXT_QUEUE


# ---- Runnables: the hooks they provide decide the queues they need.

class Run(_AbsRunnable):
    def _RunExecutable(self):
        return True


class ExtMsgRun(Run):  # drains its external queue message by message: no blocking on size
    def _ProcessExternalMsg(self, msg_):
        return True


class ExtQueue(_AbsRunnable):  # neither auto-managed nor a run phase: blocks on size
    def _ProcessExternalQueue(self):
        return True


class IntQueueRun(Run):
    def _ProcessInternalQueue(self):
        return True


class BothQueues(ExtMsgRun):
    def _ProcessInternalQueue(self):
        return True


class Config:
    def __init__(self, sync=False, blocking=False):
        self.isSyncTask, self.isExternalQueueBlocking = sync, blocking


class Agent(_IUTAgent):
    isAttachedToFW = True

    def __init__(self, config):
        self.config = config

    @property
    def taskConfig(self):
        return self.config


class Conn(_IUTaskConn):
    def __init__(self, agent):
        self.agent = agent

    @property
    def _utAgent(self):
        return self.agent


def xtask(cls=Run, sync=False, blocking=False, agent=True, config=True):
    """A runnable that drives an application task, with or without agent and configuration.
    The runnable is built with an attached agent (its constructor insists); the agent is
    taken away afterwards where the case asks for none."""
    conn = Conn(Agent(Config(sync, blocking) if config else None))
    rbl = cls(rblType_=RB.eXTaskRbl, utaskConn_=conn)
    if not agent:
        conn.agent = None
    return rbl


def fresh(rbl=None):
    """A profile that no handler has touched yet (status eNone): timer and timer profile
    together stop the validation before any handler runs."""
    profile = P(rbl or Run(), tpAttrs_={P._ATTR_KEY_TIMER: 1, P._ATTR_KEY_TIMER_PROFILE: 2})
    assert profile.profileStatus is Status.eNone
    return profile


def frozen(rbl=None):
    profile = P(rbl or Run())
    assert profile.Freeze(1001, "Tsk_1001")
    return profile


@pytest.fixture
def drained(reported):
    """The reported codes, with what came before the test dropped."""
    reported()
    return reported

@pytest.fixture
def warnings_shown():
    """Release mode off, so that the freeze's warning is printed; the defaults come back after."""
    _LogConfig(bRelMode_=False, eLogLevel_=L.eTrace)
    yield
    _LogConfig()._RestoreDefault()



# ---- Class layout and module names.

def test_class_and_keys():
    assert issubclass(P, _AbsFwProfile) and P.__slots__ == ()
    keys = [P._ATTR_KEY_ARGS, P._ATTR_KEY_KWARGS, P._CoreTaskProfile__ATTR_KEY_TASK_ID, P._ATTR_KEY_TASK_NAME,
            P._ATTR_KEY_TASK_RIGHTS, P._ATTR_KEY_ENCLOSED_PYTHREAD, P._ATTR_KEY_AUTO_START_ENCLOSED_PYTHREAD,
            P._ATTR_KEY_TIMER, P._ATTR_KEY_RUNNABLE, EXT_QUEUE, INT_QUEUE, P._ATTR_KEY_TIMER_PROFILE,
            P._ATTR_KEY_RESOURCES_MASK, P._ATTR_KEY_EXTERNAL_QUEUE_SIZE, P._ATTR_KEY_DELAYED_START_TIME_SPAN,
            P._ATTR_KEY_ON_SIZE_BLOCKING_XQUEUE, P._CoreTaskProfile__ATTR_KEY_TIMER_RESOURCE]
    assert len(set(keys)) == 17 and all(isinstance(k, str) and k for k in keys)
    assert P._ATTR_KEY_ARGS == _AbsFwProfile._ATTR_KEY_ARGS


def test_module_binds_its_names():
    from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskkit as tk
    from velmorrte._zoln._rfw.fwssys.fwcore.base import fwticker
    assert coretaskprf._AbsRunnable is _AbsRunnable and coretaskprf._FwFifo is _FwFifo
    assert coretaskprf._PyThread is threading.Thread and coretaskprf._ETaskRightFlag is tk._ETaskRightFlag
    # timers are on in the test process: the names come from fwticker
    assert coretaskprf._FwTicker is fwticker._FwTicker
    assert coretaskprf._FwTickerProfile is fwticker._FwTickerProfile
    assert P(Run()).ToString() == "_CoreTaskProfile"


# ---- Construction.

def _run():
    return Run()


CONSTRUCTION = [
    pytest.param(lambda: {}, [Code.FE_00290], id="no-runnable"),
    pytest.param(lambda: {"rbl_": _run(), "tpAttrs_": {P._ATTR_KEY_RUNNABLE: _run()}}, [Code.FE_00289],
                 id="runnable-twice"),
    pytest.param(lambda: {"taskName_": "a", "tpAttrs_": {P._ATTR_KEY_TASK_NAME: "b", P._ATTR_KEY_RUNNABLE: _run()}},
                 [Code.FE_00289], id="name-twice"),
    pytest.param(lambda: {"rbl_": Run(doSkipSetup_=True)}, [Code.FE_00291], id="runnable-without-type"),
    pytest.param(lambda: {"rbl_": _run(), "tpAttrs_": {P._ATTR_KEY_TASK_RIGHTS: R(0x0020)}}, [Code.FE_00292],
                 id="rights-with-undefined-bit"),
    pytest.param(lambda: {"rbl_": _run(), "rmask_": R.eCoreTask}, [Code.FE_00293], id="rights-as-resources"),
    pytest.param(lambda: {"rbl_": _run(), "rmask_": 1}, [Code.FE_00293], id="resources-as-integer"),
    pytest.param(lambda: {"rbl_": xtask(), "rmask_": RES.eTimer}, [Code.FE_00294], id="xtask-with-resources"),
    pytest.param(lambda: {"rbl_": xtask(), "tpAttrs_": {P._ATTR_KEY_ON_SIZE_BLOCKING_XQUEUE: False}},
                 [Code.FE_00295], id="xtask-with-blocking-flag"),
    pytest.param(lambda: {"rbl_": _run(), "tpAttrs_": [(P._ATTR_KEY_TASK_NAME, "a")]}, [Code.FE_00103],
                 id="attributes-no-dictionary"),
]


@pytest.mark.parametrize("kwargs,expected", CONSTRUCTION)
def test_construction_refusals(kwargs, expected, drained, codes):
    profile = P(**kwargs())
    assert drained() == codes(*expected)
    assert profile.profileStatus is Status.eInvalid and not profile.isValid
    assert profile.profileAttributes == {} and profile.runnable is None


def test_attributes_from_the_dictionary_and_none_entries():
    rbl = Run()
    given = {P._ATTR_KEY_RUNNABLE: rbl, P._ATTR_KEY_TASK_NAME: None, "unknown": 1,
             P._ATTR_KEY_EXTERNAL_QUEUE_SIZE: 5, P._ATTR_KEY_ON_SIZE_BLOCKING_XQUEUE: True}
    copy = dict(given)
    profile = P(taskName_="Name", tpAttrs_=given)
    assert profile.isValid and profile.runnable is rbl and profile.dtaskName == "Name"
    assert given == copy
    assert "unknown" not in profile.profileAttributes
    assert profile.externalQueueSize is None and P._ATTR_KEY_ON_SIZE_BLOCKING_XQUEUE not in profile.profileAttributes


def test_xtask_without_agent_passes_construction_checks(drained, codes):
    profile = P(xtask(agent=False), tpAttrs_={P._ATTR_KEY_ON_SIZE_BLOCKING_XQUEUE: False})
    # the checks of construction pass; the runnable check then refuses the missing agent
    assert drained() == codes(Code.FE_00313) and profile.profileStatus is Status.eInvalid


def test_handler_list_registered_once():
    P(Run())
    handlers = P(Run())._GetProfileHandlersList()
    assert [h.attrName for h in handlers] == [P._ATTR_KEY_RUNNABLE, P._ATTR_KEY_ENCLOSED_PYTHREAD,
                                              P._ATTR_KEY_RESOURCES_MASK, P._ATTR_KEY_ARGS, P._ATTR_KEY_KWARGS]
    assert [h.handler for h in handlers] == [P.SetRunnable, P.SetEnclosedPyThread, P.SetResources, P.SetArgs,
                                             P.SetKwargs]
    assert handlers[0].optAttrsNames == [P._ATTR_KEY_TASK_NAME, P._ATTR_KEY_TASK_RIGHTS,
                                         P._ATTR_KEY_DELAYED_START_TIME_SPAN]
    assert handlers[3].optAttrsNames is None
    assert P(Run())._GetProfileHandlersList() is handlers


# ---- The validation walk.

def test_validate_walk(drained, codes):
    assert fresh().runnable is None and drained() == codes(Code.FE_00418)  # timer and timer profile
    profile = fresh()
    drained()
    profile._Validate(None)
    profile._Validate({})
    assert profile.profileStatus is Status.eNone and drained() == []
    profile._Validate({P._ATTR_KEY_TIMER: 1, P._ATTR_KEY_TIMER_PROFILE: 2, P._ATTR_KEY_RUNNABLE: Run()})
    assert profile.profileStatus is Status.eNone and drained() == codes(Code.FE_00418)
    profile._Validate({P._ATTR_KEY_TIMER: 1, P._ATTR_KEY_RUNNABLE: Run()})
    assert profile.isValid and drained() == []
    profile._Validate({P._ATTR_KEY_RUNNABLE: Run()})
    assert profile.isValid and drained() == codes(Code.FE_00709)


def test_thread_takes_the_runnable():
    rbl, thread = Run(), threading.Thread(name="Host")
    profile = P(rbl, enclHThrd_=thread, tpAttrs_={P._ATTR_KEY_TASK_RIGHTS: R.eCoreTask})
    assert profile.isValid and profile.runnable is rbl and profile.enclosedPyThread is thread
    assert profile.isEnclosingPyThread and not profile.isEnclosingStartupThread
    assert profile.dtaskName == "Host" and profile.taskRightsMask == R.eCoreTask
    assert profile.isAutoStartEnclHThrdEnabled is False


def test_failed_handler_leaves_later_ones_an_invalid_profile(drained, codes):
    profile = P(Run(), taskName_="  ", args_=[1], kwargs_={"a": 1})
    assert profile.profileStatus is Status.eInvalid
    assert drained() == codes(Code.FE_00034, Code.FE_00304, Code.FE_00307)


# ---- Queries, freezing and clean-up.

def test_queries_of_a_valid_profile():
    rbl = Run()
    profile = P(rbl, taskName_=" Worker ", delayedStartMS_=5, args_=[1], kwargs_={"k": 2})
    assert profile.isValid and not profile.isFrozen and profile.runnable is rbl
    assert (profile.dtaskName, profile.delayedStartTimeSpanMS, profile.args, profile.kwargs) == ("Worker", 5, [1], {"k": 2})
    assert profile.taskRightsMask == R.eAppTask and profile.resourcesMask is None and profile.dtaskUID is None
    assert not profile.isEnclosingPyThread and profile.isAutoStartEnclHThrdEnabled is None
    assert profile.timerResource is None and profile.timerProfile is None
    assert not profile.isInternalQueueEnabled and not profile.isExternalQueueEnabled
    assert not profile.isExternalQueueOnSizeBlocking and profile._isDrivingXTaskTaskProfile is False
    assert not profile.isDrivingXTaskTaskProfile


def test_queries_of_a_profile_not_valid():
    profile = P()
    assert profile.runnable is None and profile.dtaskName is None and profile.delayedStartTimeSpanMS == 0
    assert profile._isDrivingXTaskTaskProfile is None and profile.timerProfile is None


def test_freeze(drained, codes):
    profile = P(Run(), args_=None)
    assert profile.Freeze(tskName_="Tsk") and profile.isFrozen and drained() == []
    assert (profile.dtaskUID, profile.dtaskName, profile.args, profile.kwargs) == (0, "Tsk", [], {})
    assert not profile.Freeze(7, "Other") and drained() == codes(Code.FE_00296)
    assert (profile.dtaskUID, profile.dtaskName) == (0, "Tsk")


def test_freeze_replaces_a_held_name(capsys, warnings_shown):
    profile = P(Run(), taskName_="Old")
    capsys.readouterr()
    assert profile.Freeze(1002, "New") and profile.dtaskName == "New"
    assert "'Old'" in capsys.readouterr().out


FREEZE_REFUSALS = [
    pytest.param(lambda: P(), (5, "N"), [Code.FE_00297], Status.eInvalid, id="not-valid"),
    pytest.param(lambda: fresh(), (5, "N"), [Code.FE_00297], Status.eNone, id="never-validated"),
    pytest.param(lambda: P(Run()), (5, None), [Code.FE_00299], Status.eInvalid, id="no-name"),
]


@pytest.mark.parametrize("make,args,expected,status", FREEZE_REFUSALS)
def test_freeze_refusals(make, args, expected, status, drained, codes):
    profile = make()
    drained()
    assert profile.Freeze(*args) is False and drained() == codes(*expected)
    assert profile.profileStatus is status and profile.dtaskUID is None


def test_freeze_without_runnable(drained, codes):
    profile = P(Run())
    profile.profileAttributes[P._ATTR_KEY_RUNNABLE] = None
    assert not profile.Freeze(1, "N") and drained() == codes(Code.FE_00298) and profile.isValid


def test_clean_up_empties_arguments_and_releases_queues():
    profile = P(BothQueues(), args_=[1, 2], kwargs_={"a": 1})
    args, kwargs, queues = profile.args, profile.kwargs, (profile.internalQueue, profile.externalQueue)
    assert all(isinstance(q, _FwFifo) for q in queues)
    profile.CleanUp()
    assert args == [] and kwargs == {} and profile.profileAttributes is None
    assert not profile.isValid and profile.runnable is None and profile.delayedStartTimeSpanMS == 0
    assert not profile.isInternalQueueEnabled and not profile.isExternalQueueOnSizeBlocking
    assert all(q.capacity is None or q.qsize == 0 for q in queues)


def test_clean_up_of_an_invalid_profile_releases_its_queue(drained):
    profile = P(IntQueueRun(), taskName_=" ")
    queue = profile._GetProfileAttr(INT_QUEUE, True)
    assert not profile.isValid and isinstance(queue, _FwFifo)
    profile.CleanUp()
    assert profile.profileAttributes is None


# ---- The setters.

def test_runnable_name_rights_and_delay():
    profile = fresh()
    assert profile.SetRunnable(Run(), " Named ", None, 1) and profile.dtaskName == "Named"
    assert profile.delayedStartTimeSpanMS == 1 and profile.taskRightsMask == R.eAppTask
    assert profile.runnable._AbsRunnable__tp is profile


RIGHTS = [
    pytest.param(Run, None, R.eAppTask, [], id="plain-default"),
    pytest.param(lambda: xtask(), None, R.eAppTask | R.eXTaskTask, [], id="xtask-default"),
    pytest.param(Run, R.eNone, R.eNone, [], id="plain-empty-mask"),
    pytest.param(lambda: xtask(), R.eCoreTask | R.eXTaskTask, R.eCoreTask | R.eXTaskTask, [], id="xtask-core"),
    pytest.param(lambda: xtask(), R.eAppTask, None, [Code.FE_00300], id="xtask-without-xtask-right"),
    pytest.param(lambda: xtask(), R.eAppTask | R.eCoreTask | R.eXTaskTask, None, [Code.FE_00300], id="xtask-both-kinds"),
    pytest.param(Run, R(0x0020), None, [], id="undefined-bit-unreported"),
]


@pytest.mark.parametrize("make,mask,stored,expected", RIGHTS)
def test_rights_mask(make, mask, stored, expected, drained, codes):
    profile = fresh()
    drained()
    assert profile.SetRunnable(make(), trMask_=mask) is (stored is not None)
    assert drained() == codes(*expected)
    if stored is not None:
        assert profile.taskRightsMask == stored
    else:
        assert profile.profileStatus is Status.eInvalid


DELAYS = [
    pytest.param(Run, 1, True, id="plain-one"),
    pytest.param(Run, 0, False, id="plain-zero"),
    pytest.param(Run, "5", False, id="plain-text"),
    pytest.param(lambda: xtask(), 0, False, id="xtask-zero"),
]


@pytest.mark.parametrize("make,delay,accepted", DELAYS)
def test_start_delay(make, delay, accepted, drained):
    profile = fresh()
    assert profile.SetRunnable(make(), delayedStartMS_=delay) is accepted
    assert profile.profileStatus is (Status.eValid if accepted else Status.eInvalid)


@pytest.mark.parametrize("name", ["   ", "", 5])
def test_bad_task_name(name, drained):
    assert not fresh().SetRunnable(Run(), name)


def test_enclosed_thread_setter():
    profile, thread = fresh(), threading.Thread(name="T1")
    assert profile.SetEnclosedPyThread(thread, Run()) and profile.dtaskName == "T1"
    assert profile.isAutoStartEnclHThrdEnabled is False and profile.taskRightsMask == R.eAppTask
    other = fresh()
    assert not other.SetEnclosedPyThread(thread, Run(), bASEnclHThrd_=1)
    assert other.profileStatus is Status.eInvalid


# (make the profile, call the setter, codes, status afterwards)
SETTER_REFUSALS = [
    pytest.param(lambda: P(Run()), lambda p: p.SetRunnable(Run()), [Code.FE_00310], Status.eInvalid,
                 id="runnable-on-valid"),
    pytest.param(lambda: P(), lambda p: p.SetRunnable(Run()), [Code.FE_00311], Status.eInvalid,
                 id="runnable-on-invalid"),
    pytest.param(frozen, lambda p: p.SetRunnable(Run()), [Code.FE_00309], Status.eFrozen, id="runnable-on-frozen"),
    pytest.param(frozen, lambda p: p.SetEnclosedPyThread(threading.Thread(), Run()), [Code.FE_00309],
                 Status.eFrozen, id="thread-on-frozen"),
    pytest.param(lambda: P(Run()), lambda p: p.SetEnclosedPyThread(threading.Thread(), Run()), [Code.FE_00310],
                 Status.eInvalid, id="thread-on-valid"),
    pytest.param(fresh, lambda p: p.SetEnclosedPyThread(None, Run()), [Code.FE_00103], Status.eNone,
                 id="no-thread"),
    pytest.param(fresh, lambda p: p.SetEnclosedPyThread(object(), Run()), [Code.FE_00103], Status.eNone,
                 id="thread-of-wrong-class"),
    pytest.param(fresh, lambda p: p.SetEnclosedPyThread(threading.Thread(), object()), [Code.FE_00103],
                 Status.eNone, id="thread-with-stranger"),
    pytest.param(fresh, lambda p: p.SetRunnable(object()), [Code.FE_00103], Status.eInvalid, id="stranger"),
    pytest.param(fresh, lambda p: p.SetResources(), [Code.FE_00302], Status.eNone, id="resources-fresh"),
    pytest.param(lambda: P(), lambda p: p.SetResources(), [Code.FE_00302], Status.eInvalid, id="resources-invalid"),
    pytest.param(frozen, lambda p: p.SetResources(), [Code.FE_00315], Status.eFrozen, id="resources-frozen"),
    pytest.param(lambda: P(Run()), lambda p: p.SetResources(rmask_=1), [Code.FE_00103], Status.eInvalid,
                 id="resources-integer-mask"),
    pytest.param(frozen, lambda p: p.SetArgs([1]), [Code.FE_00303], Status.eFrozen, id="args-frozen"),
    pytest.param(fresh, lambda p: p.SetArgs([1]), [Code.FE_00304], Status.eNone, id="args-fresh"),
    pytest.param(lambda: P(), lambda p: p.SetArgs([1]), [Code.FE_00304], Status.eInvalid, id="args-invalid"),
    pytest.param(lambda: P(Run(), args_=[]), lambda p: p.SetArgs([1]), [Code.FE_00305], Status.eInvalid,
                 id="args-twice"),
    pytest.param(lambda: P(Run()), lambda p: p.SetArgs((1,)), [Code.FE_00103], Status.eInvalid, id="args-tuple"),
    pytest.param(frozen, lambda p: p.SetKwargs({}), [Code.FE_00306], Status.eFrozen, id="kwargs-frozen"),
    pytest.param(fresh, lambda p: p.SetKwargs({}), [Code.FE_00307], Status.eNone, id="kwargs-fresh"),
    pytest.param(lambda: P(Run(), kwargs_={}), lambda p: p.SetKwargs({}), [Code.FE_00308], Status.eInvalid,
                 id="kwargs-twice"),
    pytest.param(lambda: P(Run()), lambda p: p.SetKwargs([]), [Code.FE_00103], Status.eInvalid, id="kwargs-list"),
]


@pytest.mark.parametrize("make,call,expected,status", SETTER_REFUSALS)
def test_setter_refusals(make, call, expected, status, drained, codes):
    profile = make()
    drained()
    assert call(profile) is False
    assert drained() == codes(*expected) and profile.profileStatus is status


def test_frozen_profile_keeps_what_it_froze(drained):
    profile = frozen()
    before = dict(profile.profileAttributes)
    assert not profile.SetRunnable(Run(), "X") and not profile.SetEnclosedPyThread(threading.Thread(), Run())
    assert profile.isFrozen and profile.profileAttributes == before


def test_arguments_are_copies():
    given, named = [1], {"a": 1}
    profile = P(Run())
    assert profile.SetArgs(given) and profile.SetKwargs(named)
    given.append(2)
    named["b"] = 2
    assert profile.args == [1] and profile.kwargs == {"a": 1}


# ---- The runnable check.

RUNNABLE_CHECK = [
    pytest.param(lambda: xtask(sync=True), None, [Code.FE_00313], id="sync-without-thread"),
    pytest.param(lambda: xtask(sync=False), threading.Thread(), [Code.FE_00313], id="async-with-thread"),
    pytest.param(lambda: xtask(agent=False), None, [Code.FE_00313], id="no-agent"),
    pytest.param(lambda: xtask(config=False), None, [Code.FE_00313], id="no-configuration"),
    pytest.param(lambda: Run(doSkipSetup_=True), None, [Code.FE_00312], id="no-type"),
]


@pytest.mark.parametrize("make,thread,expected", RUNNABLE_CHECK)
def test_runnable_check_refusals(make, thread, expected, drained, codes):
    profile = fresh()
    rbl = make()
    drained()
    assert profile._CoreTaskProfile__ValidateRunnable(rbl, enclHThrd_=thread) is False
    assert drained() == codes(*expected) and profile.profileStatus is Status.eNone


def test_runnable_check_accepts():
    profile = fresh()
    check = profile._CoreTaskProfile__ValidateRunnable
    assert check(Run(), 0, threading.Thread())  # no application task: only the types count
    assert check(xtask(sync=True), enclHThrd_=threading.Thread())
    assert check(xtask(sync=False))


def test_xtask_runnable_without_agent_refused_everywhere(drained, codes):
    profile = P(xtask(ExtMsgRun, agent=False))
    assert not profile.isValid and drained() == codes(Code.FE_00313)
    steps = fresh()._CoreTaskProfile__SetResources
    drained()
    assert steps(xtask(ExtMsgRun, agent=False)) is False and drained() == codes(Code.FE_00324)
    assert steps(xtask(ExtMsgRun, config=False)) is False


# ---- Queues: capacity and blocking by runnable kind.

# (runnable, capacity stored, queue capacity, blocking)
QUEUES = [
    pytest.param(ExtMsgRun, None, None, False, id="plain-unbounded"),
    pytest.param(ExtQueue, None, 2, True, id="plain-blocking-minimum"),
    pytest.param(lambda: xtask(ExtMsgRun, blocking=False), 200, 200, False, id="xtask-default"),
    pytest.param(lambda: xtask(ExtQueue, blocking=True), 200, 200, True, id="xtask-blocking"),
]


@pytest.mark.parametrize("make,stored,capacity,blocking", QUEUES)
def test_external_queue(make, stored, capacity, blocking):
    profile = P(make())
    queue = profile.externalQueue
    assert profile.isValid and isinstance(queue, _FwFifo) and profile.runnable._AbsRunnable__xq is queue
    assert profile.externalQueueSize == stored and queue.hasInfiniteSize is (capacity is None)
    assert capacity is None or queue.capacity == capacity
    assert profile.isExternalQueueOnSizeBlocking is blocking and queue.isBlockingOnQueueSize is blocking
    assert not profile.isInternalQueueEnabled


def test_internal_queue():
    profile = P(IntQueueRun())
    queue = profile.internalQueue
    assert isinstance(queue, _FwFifo) and queue.hasInfiniteSize and not profile.isExternalQueueEnabled
    assert profile.SetResources() and profile.internalQueue is queue  # created once


@pytest.mark.parametrize("make", [pytest.param(lambda: xtask(ExtMsgRun, blocking=True), id="nonblocking-asked-to-block"),
                                  pytest.param(lambda: xtask(ExtQueue, blocking=False), id="blocking-asked-not-to")])
def test_xtask_blocking_choice_must_agree(make, drained, codes):
    profile = P(make())
    assert not profile.isValid and drained() == codes(Code.FE_00324) and profile.externalQueue is None


def test_explicit_blocking_choice_of_a_plain_runnable(drained, codes):
    profile = fresh()
    drained()
    profile.profileAttributes[P._ATTR_KEY_ON_SIZE_BLOCKING_XQUEUE] = True
    assert profile._CoreTaskProfile__SetResources(ExtMsgRun()) is False
    assert drained() == codes(Code.FE_00324) and profile.profileStatus is Status.eInvalid


CAPACITIES = [
    pytest.param(1, ExtMsgRun, [Code.FE_00454], id="one-refused"),
    pytest.param(0, ExtQueue, [Code.FE_00455], id="zero-blocking-refused"),
    pytest.param(-1, ExtMsgRun, [Code.FE_00111], id="negative"),
    pytest.param("5", ExtMsgRun, [Code.FE_00103], id="text"),
]


@pytest.mark.parametrize("size,cls,expected", CAPACITIES)
def test_refused_capacity(size, cls, expected, drained, codes):
    class WithInternal(cls):
        def _ProcessInternalQueue(self):
            return True

    profile = fresh()
    drained()
    profile.profileAttributes[P._ATTR_KEY_EXTERNAL_QUEUE_SIZE] = size
    assert profile._CoreTaskProfile__SetResources(WithInternal()) is False
    assert drained() == codes(*expected) and profile.profileStatus is Status.eInvalid
    assert profile._GetProfileAttr(EXT_QUEUE, True) is None
    assert isinstance(profile._GetProfileAttr(INT_QUEUE, True), _FwFifo)  # made before, kept for the clean-up
    profile.CleanUp()


def test_stored_capacity_is_used():
    profile = fresh()
    profile.profileAttributes[P._ATTR_KEY_EXTERNAL_QUEUE_SIZE] = 7
    assert profile._CoreTaskProfile__SetResources(ExtMsgRun())
    queue = profile._GetProfileAttr(EXT_QUEUE, True)
    assert queue.capacity == 7 and profile.profileAttributes[P._ATTR_KEY_ON_SIZE_BLOCKING_XQUEUE] is False


def test_existing_queue_is_kept():
    profile = P(ExtQueue())
    queue = profile.externalQueue
    assert profile.SetResources(RES.eTimer) and profile.externalQueue is queue


def test_enclosing_the_startup_thread():
    current = threading.current_thread()
    profile = P(Run(), enclHThrd_=current)
    assert profile.isEnclosingPyThread
    assert profile.isEnclosingStartupThread is taskkit._TaskKit.IsStartupThread(current)
