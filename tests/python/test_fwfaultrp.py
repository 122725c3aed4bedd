"""The error-report base as Python code sees it: a lifecycle delegate client that
builds error and fatal entries and runs the report stage over a Python task and its
delegate information, giving back what the caller held for the report."""
import threading

import pytest

from lctasks import Delegate, FakeTask, ProxyInfo, startup_setup
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdelegateclient import _LcDelegateClient
from velmorrte._zoln._rfw.fwssys.fwcore.logging.fwfaultrp import _FwFaultRp
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogType as T
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logdirector import _LogDirector
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logdirectordata import _LogDirectorData
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwerrh.logs.errorjournal import _ErrorJournal, _FatalLog

WAIT = 5.0  # seconds a test waits at most for another thread


def entry(group, msg="m"):
    return _FwFaultRp._CreateErrorJournal("Tsk", 4711, group, group, shortMsg_=msg, errCode_=Code.VFE_00001, xrn_=3)


@pytest.fixture
def data():
    d = _LogDirectorData(startup_setup())
    yield d
    d.CleanUp()


def test_class_shape():
    assert _FwFaultRp.__bases__ == (_LcDelegateClient,)
    assert not _FwFaultRp()._PcIsLcDelegateSet()


@pytest.mark.parametrize("group,kind", [
    pytest.param(T.ERR, _ErrorJournal, id="error"),
    pytest.param(T.FTL, _FatalLog, id="fatal"),
])
def test_entries_by_group(group, kind):
    e = entry(group, "made")
    assert isinstance(e, kind) and e.shortMessage == "made"
    assert e.isFatalError is (group is T.FTL)


def test_other_groups_build_nothing():
    assert entry(T.WNG) is None
    assert _FwFaultRp._CreateErrorJournal("Tsk", None, 60, T.ERR) is None


def test_fatal_entry_keeps_its_log_exception_while_a_log_manager_is_published():
    director = _LogDirector._GetInstance(Delegate(), startup_setup())
    try:
        xcp = entry(T.FTL)._logAnomalyEnclosedBy
        assert isinstance(xcp, BaseException)
    finally:
        director.CleanUp()


def test_set_up_needs_valid_data(data):
    rp = _FwFaultRp()
    assert rp._RPSetUp(data) is True
    assert rp._RPSetUp(None) is False
    gone = _LogDirectorData(startup_setup())
    gone.CleanUp()
    assert rp._RPSetUp(gone) is False


def test_report_stage_makes_the_entry_current_and_gives_everything_back(data):
    rp, task = _FwFaultRp(), FakeTask()
    delegate = Delegate(task)
    assert rp._RPSetUp(data)
    data.LockApi()
    data.SetPendingTaskID(task.uid)
    data.subSeqXcp = None
    e = entry(T.ERR)
    assert rp._RPProcessErrorJournal(e, ProxyInfo(delegate, task, None), False, bUnhandledVmoBaseXcp_=False,
                                     logApiOpOption_=None) is None
    assert task.holder._currentErrorEntry.uniqueID == e.uniqueID
    assert delegate.releases == 1 and data.pendingTaskID is None
    taken = threading.Event()
    t = threading.Thread(target=lambda: (data.LockApi(), taken.set(), data.UnlockApi()))
    t.start()
    assert taken.wait(WAIT)  # the caller's level went back with the stage
    t.join(WAIT)
    rp.CleanUp()
