"""The thread profile: construction checks, the three kinds of driver with their
connection checks, the argument setters, refusals by status, freezing and clean-up."""
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.assys.ifs import ifxtasks as ifx
from velmorrte._zoln._rfw.fwssys.fwcore.base.fwinvocable import _FwInvocable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import corethreadprf, taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogLevel as L, _LogConfig
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _AbsFwProfile
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

P = corethreadprf._CoreThreadProfile
Status = _AbsFwProfile._EValidationStatus
R = taskkit._ETaskRightFlag


class Config:
    def __init__(self, sync=False, ext=False, internal=False):
        self.isSyncTask, self.isExternalQueueEnabled, self.isInternalQueueEnabled = sync, ext, internal


class Agent(ifx._IUTAgent):
    def __init__(self, config, attached=True):
        super().__init__()
        self._config, self._attached = config, attached

    @property
    def taskConfig(self):
        return self._config

    @property
    def isAttachedToFW(self):
        return self._attached


class Conn(ifx._IUTaskConn):
    def __init__(self, agent):
        self.agent = agent

    @property
    def _utAgent(self):
        return self.agent


def conn(sync=False, **kwargs):
    return Conn(Agent(Config(sync, **kwargs)))


def target():
    return _FwInvocable(print)


@pytest.fixture
def drained(reported):
    reported()
    return reported

@pytest.fixture
def warnings_shown():
    """Release mode off, so that the freeze's warning is printed; the defaults come back after."""
    _LogConfig(bRelMode_=False, eLogLevel_=L.eTrace)
    yield
    _LogConfig()._RestoreDefault()



def test_class_and_keys():
    assert issubclass(P, _AbsFwProfile) and P.__slots__ == ()
    keys = [P._ATTR_KEY_ARGS, P._ATTR_KEY_KWARGS, P._CoreThreadProfile__ATTR_KEY_TASK_ID, P._ATTR_KEY_TASK_NAME,
            P._ATTR_KEY_TASK_RIGHTS, P._ATTR_KEY_ENCLOSED_PYTHREAD, P._ATTR_KEY_AUTO_START_ENCLOSED_PYTHREAD,
            P._ATTR_KEY_XTASK_CONN, P._ATTR_KEY_THREAD_TARGET]
    assert len(set(keys)) == 9 and all(isinstance(k, str) and k for k in keys)
    assert corethreadprf._FwInvocable is _FwInvocable and corethreadprf._IUTaskConn is ifx._IUTaskConn
    profile = P(thrdTgtCIF_=target())
    assert profile.isThreadProfile and profile.ToString() == "_CoreThreadProfile"
    handlers = profile._GetProfileHandlersList()
    assert [h.handler for h in handlers] == [P.SetEnclosedPyThread, P.SetXTaskConn, P.SetThreadTarget, P.SetArgs,
                                             P.SetKwargs]
    assert handlers[1].optAttrsNames == handlers[2].optAttrsNames and handlers[1].optAttrsNames is not handlers[2].optAttrsNames


# ---- Construction.

# (keywords, codes, status)
CONSTRUCTION = [
    pytest.param(lambda: {}, [Code.UE_00098], Status.eNone, id="nothing"),
    pytest.param(lambda: {"taskName_": "a", "args_": [1]}, [Code.FE_00348, Code.UE_00098], Status.eNone,
                 id="arguments-without-driver"),
    pytest.param(lambda: {"taskName_": "a", "tpAttrs_": {P._ATTR_KEY_TASK_NAME: "b"}}, [Code.FE_00328],
                 Status.eInvalid, id="name-twice"),
    pytest.param(lambda: {"thrdTgtCIF_": target(), "tpAttrs_": {P._ATTR_KEY_TASK_RIGHTS: R(0x0020)}},
                 [Code.FE_00329], Status.eInvalid, id="rights-not-valid"),
    pytest.param(lambda: {"thrdTgtCIF_": print}, [Code.FE_00103], Status.eInvalid, id="target-no-invocable"),
    pytest.param(lambda: {"thrdTgtCIF_": _FwInvocable(5)}, [], Status.eInvalid, id="target-not-valid"),
    pytest.param(lambda: {"thrdTgtCIF_": target(), "tpAttrs_": {P._ATTR_KEY_XTASK_CONN: conn()}}, [Code.FE_00330],
                 Status.eInvalid, id="target-and-connection"),
    pytest.param(lambda: {"thrdTgtCIF_": target(), "enclHThrd_": threading.Thread()}, [Code.FE_00330],
                 Status.eInvalid, id="target-and-thread"),
    pytest.param(lambda: {"thrdTgtCIF_": target(), "tpAttrs_": ()}, [Code.FE_00103], Status.eInvalid,
                 id="attributes-no-dictionary"),
    pytest.param(lambda: {"utaskConn_": conn(), "tpAttrs_": {P._ATTR_KEY_THREAD_TARGET: target()}}, [Code.FE_00330],
                 Status.eInvalid, id="connection-and-target"),
]


@pytest.mark.parametrize("kwargs,expected,status", CONSTRUCTION)
def test_construction(kwargs, expected, status, drained, codes):
    profile = P(**kwargs())
    assert drained() == codes(*expected)
    assert profile.profileStatus is status and not profile.isValid
    assert profile.dtaskName is None and profile.isEnclosingPyThread is False


def test_name_from_the_dictionary_and_none_entries():
    profile = P(taskName_=None, thrdTgtCIF_=target(), tpAttrs_={P._ATTR_KEY_TASK_NAME: " Tgt ", P._ATTR_KEY_ARGS: None})
    assert profile.isValid and profile.dtaskName == "Tgt" and profile.args is None


# ---- The drivers.

def test_enclosed_thread_with_connection():
    thread, link = threading.Thread(name="Sync"), conn(sync=True)
    profile = P(utaskConn_=link, enclHThrd_=thread, bASEnclHThrd_=False)
    assert profile.isValid and profile.enclosedPyThread is thread and profile.utConn is link
    assert profile.dtaskName == "Sync" and profile.taskRightsMask == R.eAppTask | R.eXTaskTask
    assert profile.isEnclosingPyThread and not profile.isEnclosingStartupThread
    assert profile._isDrivingXTaskTaskProfile and profile.isDrivingXTaskTaskProfile
    assert profile.isAutoStartEnclHThrdEnabled is False


def test_enclosed_thread_alone():
    profile = P(enclHThrd_=threading.Thread(name="Plain"), tpAttrs_={P._ATTR_KEY_TASK_RIGHTS: R.eCoreTask})
    assert profile.isValid and profile.taskRightsMask == R.eCoreTask and profile.utConn is None
    assert not profile._isDrivingXTaskTaskProfile
    assert P(enclHThrd_=threading.Thread()).taskRightsMask == R.eAppTask


def test_connection_alone_and_target():
    link = conn()
    profile = P(utaskConn_=link, taskName_="X")
    assert profile.isValid and profile.utConn is link and profile.taskRightsMask == R.eAppTask | R.eXTaskTask
    tgt = target()
    profile = P(thrdTgtCIF_=tgt, args_=[1], kwargs_={"a": 1})
    assert profile.threadTarget is tgt and profile.taskRightsMask == R.eAppTask
    assert (profile.args, profile.kwargs) == ([1], {"a": 1}) and not profile.isEnclosingStartupThread


# (setter call on a fresh profile, codes)
DRIVER_REFUSALS = [
    pytest.param(lambda p: p.SetXTaskConn(conn(ext=True)), [Code.FE_00357], id="connection-with-queue"),
    pytest.param(lambda p: p.SetXTaskConn(conn(internal=True)), [Code.FE_00357], id="connection-with-internal-queue"),
    pytest.param(lambda p: p.SetXTaskConn(conn(sync=True)), [Code.FE_00358], id="sync-without-thread"),
    pytest.param(lambda p: p.SetEnclosedPyThread(threading.Thread(), conn(sync=False)), [Code.FE_00358],
                 id="async-with-thread"),
    pytest.param(lambda p: p.SetXTaskConn(Conn(None)), [Code.FE_00354], id="no-agent"),
    pytest.param(lambda p: p.SetXTaskConn(Conn(Agent(Config(), attached=False))), [Code.FE_00355], id="detached"),
    pytest.param(lambda p: p.SetXTaskConn(Conn(object())), [Code.FE_00356], id="agent-of-wrong-class"),
    pytest.param(lambda p: p.SetXTaskConn(Conn(Agent(None))), [Code.FE_00357], id="agent-without-configuration"),
    pytest.param(lambda p: p.SetXTaskConn(object()), [Code.FE_00103], id="connection-of-wrong-class"),
    pytest.param(lambda p: p.SetXTaskConn(conn(), trMask_=R.eAppTask), [Code.FE_00338], id="connection-mask"),
    pytest.param(lambda p: p.SetThreadTarget(target(), trMask_=R.eCoreTask), [Code.FE_00342], id="target-core-mask"),
    pytest.param(lambda p: p.SetEnclosedPyThread(threading.Thread(), conn(sync=True), trMask_=R.eAppTask),
                 [Code.FE_00346], id="thread-mask"),
    pytest.param(lambda p: p.SetEnclosedPyThread(None), [Code.FE_00103], id="no-thread"),
    pytest.param(lambda p: p.SetEnclosedPyThread(None, conn(sync=True)), [Code.FE_00103], id="no-thread-connection"),
    pytest.param(lambda p: p.SetEnclosedPyThread(5), [Code.FE_00103], id="thread-of-wrong-class"),
    pytest.param(lambda p: p.SetEnclosedPyThread(threading.Thread(), bASEnclHThrd_=1), [Code.FE_00103],
                 id="auto-start-integer"),
    pytest.param(lambda p: p.SetThreadTarget(target(), "  "), [Code.FE_00034], id="blank-name"),
]


@pytest.mark.parametrize("call,expected", DRIVER_REFUSALS)
def test_driver_refusals(call, expected, drained, codes):
    profile = P()
    drained()
    assert call(profile) is False
    assert drained() == codes(*expected) and profile.profileStatus is Status.eInvalid


def test_connection_check_alone(drained, codes):
    check = P._CoreThreadProfile__ValidateUTaskConn
    assert check() is True and check(enclHThrd_=None, utConn_=None) is True
    assert check(enclHThrd_=5, utConn_=Conn(None)) is False and drained() == codes(Code.FE_00103)


# (make, setter, codes, status afterwards)
STATUS_REFUSALS = [
    pytest.param(lambda: P(utaskConn_=conn()), lambda p: p.SetThreadTarget(target()), [Code.FE_00340],
                 Status.eInvalid, id="target-after-connection"),
    pytest.param(lambda: P(thrdTgtCIF_=target()), lambda p: p.SetXTaskConn(conn()), [Code.FE_00336],
                 Status.eInvalid, id="connection-after-target"),
    pytest.param(lambda: P(thrdTgtCIF_=target()), lambda p: p.SetEnclosedPyThread(threading.Thread()),
                 [Code.FE_00344], Status.eInvalid, id="thread-after-target"),
    pytest.param(lambda: P(thrdTgtCIF_=_FwInvocable(5)), lambda p: p.SetXTaskConn(conn()), [Code.FE_00337],
                 Status.eInvalid, id="connection-on-invalid"),
    pytest.param(lambda: frozen(), lambda p: p.SetXTaskConn(conn()), [Code.FE_00335], Status.eFrozen,
                 id="connection-on-frozen"),
    pytest.param(lambda: frozen(), lambda p: p.SetThreadTarget(target()), [Code.FE_00339], Status.eFrozen,
                 id="target-on-frozen"),
    pytest.param(lambda: frozen(), lambda p: p.SetEnclosedPyThread(threading.Thread()), [Code.FE_00343],
                 Status.eFrozen, id="thread-on-frozen"),
    pytest.param(lambda: frozen(), lambda p: p.SetEnclosedPyThread(None), [Code.FE_00343], Status.eFrozen,
                 id="no-thread-on-frozen"),
    pytest.param(lambda: frozen(), lambda p: p.SetArgs([1]), [Code.FE_00347], Status.eFrozen, id="args-on-frozen"),
    pytest.param(lambda: frozen(), lambda p: p.SetKwargs({}), [Code.FE_00350], Status.eFrozen, id="kwargs-on-frozen"),
    pytest.param(lambda: P(), lambda p: p.SetArgs([1]), [Code.FE_00348], Status.eNone, id="args-before-driver"),
    pytest.param(lambda: P(), lambda p: p.SetKwargs({}), [Code.FE_00351], Status.eNone, id="kwargs-before-driver"),
    pytest.param(lambda: P(thrdTgtCIF_=target(), args_=[]), lambda p: p.SetArgs([1]), [Code.FE_00349],
                 Status.eInvalid, id="args-twice"),
    pytest.param(lambda: P(thrdTgtCIF_=target(), kwargs_={}), lambda p: p.SetKwargs({}), [Code.FE_00352],
                 Status.eInvalid, id="kwargs-twice"),
    pytest.param(lambda: P(thrdTgtCIF_=target()), lambda p: p.SetArgs((1,)), [Code.FE_00103], Status.eInvalid,
                 id="args-tuple"),
]


def frozen():
    profile = P(thrdTgtCIF_=target())
    assert profile.Freeze(7, "Thrd_7")
    return profile


@pytest.mark.parametrize("make,call,expected,status", STATUS_REFUSALS)
def test_status_refusals(make, call, expected, status, drained, codes):
    profile = make()
    drained()
    assert call(profile) is False
    assert drained() == codes(*expected) and profile.profileStatus is status


def test_validation_skips_the_connection_handler_with_a_thread(drained):
    # were the connection's own handler run after the thread's, it would find a valid
    # profile and turn it invalid (FE_00336)
    link = conn(sync=True)
    profile = P(utaskConn_=link, enclHThrd_=threading.Thread())
    assert profile.isValid and profile.utConn is link and drained() == []


def test_validate_refusals(drained, codes):
    profile = P(thrdTgtCIF_=target())
    profile._Validate({P._ATTR_KEY_THREAD_TARGET: target()})
    assert profile.isValid and drained() == codes(Code.FE_00716)


def test_arguments_are_copies():
    given = [1]
    profile = P(thrdTgtCIF_=target())
    assert profile.SetArgs(given) and profile.SetKwargs({"k": 1})
    given.append(2)
    assert profile.args == [1]


# ---- Freezing and clean-up.

def test_freeze(capsys, warnings_shown, drained, codes):
    profile = P(enclHThrd_=threading.Thread(name="Own"))
    assert profile.dtaskUID is None
    capsys.readouterr()
    assert profile.Freeze(7, "Thrd_7") and profile.isFrozen
    assert "'Own'" in capsys.readouterr().out
    assert (profile.dtaskUID, profile.dtaskName, profile.args, profile.kwargs) == (7, "Thrd_7", [], {})
    assert not profile.Freeze(8, "Other") and drained() == codes(Code.FE_00331) and profile.dtaskUID == 7


FREEZE_REFUSALS = [
    pytest.param(lambda: P(), (1, "N"), [Code.FE_00332], Status.eNone, id="not-valid"),
    pytest.param(lambda: P(thrdTgtCIF_=target()), (1, None), [Code.FE_00334], Status.eInvalid, id="no-name"),
]


@pytest.mark.parametrize("make,args,expected,status", FREEZE_REFUSALS)
def test_freeze_refusals(make, args, expected, status, drained, codes):
    profile = make()
    drained()
    assert profile.Freeze(*args) is False and drained() == codes(*expected)
    assert profile.profileStatus is status and profile.dtaskUID is None


def test_freeze_finds_the_agent_gone(drained, codes):
    link = conn()
    profile = P(utaskConn_=link)
    link.agent = None
    drained()
    assert not profile.Freeze(1, "N") and drained() == codes(Code.FE_00333)
    assert profile.profileStatus is Status.eInvalid and profile._isDrivingXTaskTaskProfile is False


def test_clean_up():
    given = [1]
    profile = P(thrdTgtCIF_=target(), args_=given, kwargs_={"a": 1})
    held = profile.args
    profile.CleanUp()
    assert held == [] and given == [1] and profile.profileAttributes is None
    assert not profile.isValid and not profile.isFrozen and profile.threadTarget is None
