"""The log director's data as Python code sees it: the captured configuration, the
live counts, the re-entrant API lock, the kept entries, the output and the log times,
and the release."""
import threading
import time

import pytest

from lctasks import Delegate, startup_setup
from velmorrte._zoln._rfw.fwssys.fwcore.logging.fwfaultrp import _FwFaultRp
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogLevel, _ELogType as T, _LogConfig
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logdirector import _LogDirector
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logdirectordata import _LogDirectorData
from velmorrte._zoln._rfw.fwssys.fwcore.logrd.logpacket import _EColorCode
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

WAIT = 5.0          # seconds a test waits at most for another thread
PARKED = 0.05       # seconds a blocked thread is given to park
KEYS = {0, 10, 20, 30, 40, 50, 51, 60, 61, 70, 71, 72, 73, 74, 75, 76}


@pytest.fixture
def data():
    d = _LogDirectorData(startup_setup())
    yield d
    d.CleanUp()


def error_entry():
    return _FwFaultRp._CreateErrorJournal("Tsk", 1, T.ERR, T.ERR, shortMsg_="broken", errCode_=Code.VFE_00001)


def test_new_object(data):
    assert data.isValid
    assert set(data.counter) == KEYS and all(data.counter[k] == 0 for k in KEYS)
    assert data.counter[99] == 0 and 99 not in data.counter
    assert (data.pendingTaskID, data.maxLogTime, data.firstFatalLog, data.subSeqXcp) == (None, 0, None, None)
    conf = data.logConf
    assert isinstance(conf, _LogConfig) and conf.isReleaseModeEnabled
    assert data._ToString() is None


def test_configuration_that_disagrees_is_refused(reported, codes):
    setup = startup_setup()
    _LogConfig._DepInjection(None, True, _ELogLevel.eTrace, setup._userLogLevel, False)
    reported()
    d = _LogDirectorData(setup)
    assert reported() == codes(Code.VFE_00462)
    assert not d.isValid and d.logConf is None
    assert d.counter is None


def test_api_lock_blocks_other_threads_until_every_level_is_back(data):
    data.LockApi()
    data.LockApi()
    barrier, taken = threading.Barrier(2), threading.Event()

    def other():
        barrier.wait(WAIT)
        data.LockApi()
        taken.set()
        data.UnlockApi()

    t = threading.Thread(target=other)
    t.start()
    barrier.wait(WAIT)
    time.sleep(PARKED)
    assert not taken.is_set()
    data.UnlockApi()
    assert not taken.wait(PARKED)
    data.UnlockApi(bFullUnlock_=True)
    assert taken.wait(WAIT)
    t.join(WAIT)


def test_kept_entries(data, reported, codes):
    entry = error_entry()
    before = entry.uniqueID
    data.AddLogItem(entry)
    assert entry.uniqueID != before
    stamped = entry.uniqueID
    data.AddLogItem(entry, doAddOnly_=True)
    assert entry.uniqueID == stamped
    reported()
    data.AddLogItem(None)
    assert reported() == codes(Code.VFE_00466)


def test_stored_values_and_pending_task(data):
    data.SetPendingTaskID(4711)
    assert data.pendingTaskID == 4711
    for refused in ("4711", 2**80, 1.5):
        with pytest.raises(TypeError):
            data.SetPendingTaskID(refused)
    assert data.pendingTaskID == 4711
    data.subSeqXcp = "later"
    assert data.subSeqXcp == "later"
    fatal = _FwFaultRp._CreateErrorJournal("Tsk", 1, T.FTL, T.FTL, shortMsg_="f", errCode_=Code.VFE_00001)
    data.firstFatalLog = fatal
    assert data.firstFatalLog.uniqueID == fatal.uniqueID
    with pytest.raises(TypeError):
        data.firstFatalLog = error_entry()
    data._ClearLogHistory()
    assert (data.pendingTaskID, data.subSeqXcp, data.firstFatalLog, len(data.counter)) == (None, None, None, 0)
    assert data.isValid


@pytest.mark.parametrize("buf,color,printed", [
    pytest.param("red text", _EColorCode.RED, "red text", id="text-with-colour"),
    pytest.param(12345, None, "12345", id="other-object"),
])
def test_output(data, capsys, buf, color, printed):
    capsys.readouterr()
    data.LMPrint(buf, color)
    assert printed in capsys.readouterr().out


def test_log_times(data):
    data.UpdateMaxLogTime(bRestart_=True)
    time.sleep(0.005)
    longest = data.UpdateMaxLogTime()
    assert longest is not None and longest >= 5 and data.maxLogTime == longest
    assert data.UpdateMaxLogTime(bRestart_=True) is None
    assert data.maxLogTime == longest


def test_release():
    d = _LogDirectorData(startup_setup())
    d.LockApi()
    d.LockApi()
    d.CleanUp()
    assert not d.isValid and d.logConf is None and d.counter is None
    d.LockApi()  # returns at once
    assert d.UpdateMaxLogTime() is None and d.maxLogTime is None
    d.CleanUp()
    done = threading.Event()
    t = threading.Thread(target=lambda: (d.LockApi(), done.set()))
    t.start()
    assert done.wait(WAIT)
    t.join(WAIT)


def test_output_of_a_log_exception_is_its_fatal_entry(data, capsys):
    director = _LogDirector._GetInstance(Delegate(), startup_setup())
    try:
        xcp = _FwFaultRp._CreateErrorJournal("Tsk", 1, T.FTL, T.FTL, shortMsg_="carried entry",
                                             errCode_=Code.VFE_00001)._logAnomalyEnclosedBy
        capsys.readouterr()
        data.LMPrint(xcp)
        assert "carried entry" in capsys.readouterr().out
    finally:
        director.CleanUp()
