"""The runnable core as task profiles use it: type, agent, capability queries through the
API guide, the constructor's keywords and the binding of a task profile."""
import gc
import weakref

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _AbsSlotsObject

RB, RT = taskkit._ERblType, taskkit._ERblApiFuncTag


class Run(_AbsRunnable):
    def _RunExecutable(self):
        return True


class ExtMsg(Run):
    def _ProcessExternalMsg(self, msg_):
        return True


class IntQueue(Run):
    def _ProcessInternalQueue(self):
        return True


class ExtQueue(_AbsRunnable):
    def _ProcessExternalQueue(self):
        return True


# (class, provides internal, external, auto-managed external, run)
CAPABILITIES = [
    pytest.param(Run, False, False, False, True, id="run-only"),
    pytest.param(ExtMsg, False, True, True, True, id="external-messages"),
    pytest.param(IntQueue, True, False, False, True, id="internal-queue"),
    pytest.param(ExtQueue, False, True, False, False, id="external-queue"),
]


@pytest.mark.parametrize("cls,internal,external,auto,run", CAPABILITIES)
def test_capabilities(cls, internal, external, auto, run):
    rbl = cls()
    assert issubclass(cls, _AbsSlotsObject)
    assert (rbl._isProvidingInternalQueue, rbl._isProvidingExternalQueue, rbl._isProvidingAutoManagedExternalQueue,
            rbl._isProvidingRunExecutable) == (internal, external, auto, run)
    rbl.CleanUp()
    assert not rbl._isProvidingRunExecutable and rbl._rblType is None


def test_constructor_keywords():
    class Agent:
        pass

    class Conn:
        _utAgent = Agent()

    rbl = ExtMsg(rblType_=RB.eXTaskRbl, utaskConn_=Conn(), rblXM_=RT.eRFTProcessExternalMsg, runLogAlert_=None,
                 txCard_=None, doSkipSetup_=False)
    assert rbl._rblType is RB.eXTaskRbl and rbl._utAgent is Conn._utAgent
    assert not rbl._isProvidingExternalQueue and rbl._isProvidingRunExecutable
    assert Run()._rblType is RB.eUserRbl and Run()._utAgent is None
    skipped = Run(doSkipSetup_=True)
    assert skipped._rblType is None and not skipped._isProvidingRunExecutable


def test_task_profile_binding():
    class Profile:
        internalQueue, externalQueue = object(), object()

    rbl = Run()
    profile = Profile()
    rbl._RblSetTaskProfile(profile)
    assert rbl._AbsRunnable__tp is profile
    assert (rbl._AbsRunnable__iq, rbl._AbsRunnable__xq) == (Profile.internalQueue, Profile.externalQueue)


def test_runnable_never_cleaned_up_is_collected():
    rbl = Run()
    gone = weakref.ref(rbl)
    del rbl
    gc.collect()
    assert gone() is None
