"""The main service base with service doubles: construction per service table with its
roll-back, the start of the services with its stops and the timer hand-over, the
custom-setup queries, the entry of a service and the clean-up."""
import pytest

from rblpeers import dispatcher_kept  # noqa: F401 (a fixture)
from velmorrte._zoln._rfw.fwssys.fwcore.base import fwticker
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws import svcmainbase as smbm
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.afwfacility import _AbsFwService
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _EFwsID as Sid
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _ERblType as R
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet import _TaskXSheet
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

Table = _AbsFwService._CFwsTable
OTHERS = [Sid.eSvcLogRD, Sid.eSvcDisp, Sid.eSvcProcDirector, Sid.eFwsTmrMgr]
CLASS_OF = {Sid.eSvcLogRD: "_SvcLogRD", Sid.eSvcDisp: "_SvcDispatcher",
            Sid.eSvcProcDirector: "_SvcProcDirector", Sid.eFwsTmrMgr: "_SvcTickerDirector"}
TYPE_OF = {Sid.eSvcLogRD: R.eFwLogRDRbl, Sid.eSvcDisp: R.eFwDsprRbl,
           Sid.eSvcProcDirector: R.eFwProcMgrRbl, Sid.eFwsTmrMgr: R.eFwTmrMgrRbl}


class Main(smbm._SvcMainBase):
    def _RunExecutable(self):
        return True

    def _PrepareCeasing(self):
        return True

    def _RunCeaseIteration(self):
        return True

    def _ProcFwcErrorHandlerCallback(self, *args, **kw):
        return True

    def _OnRunProgressNotification(self, *args, **kw):
        return True


class NoCeaseIteration(smbm._SvcMainBase):
    _RunExecutable = Main._RunExecutable
    _PrepareCeasing = Main._PrepareCeasing
    _ProcFwcErrorHandlerCallback = Main._ProcFwcErrorHandlerCallback
    _OnRunProgressNotification = Main._OnRunProgressNotification


class Journal:
    """What the service doubles did, in order."""

    def __init__(self):
        self.events = []
        self.refuse = set()     # ids whose creation registers nothing
        self.startFails = {}    # id -> "false" | "raise" | "not-running"


class Service(_AbsFwService):
    """A service double: its start, run state and stop are what the journal says."""
    journal = None
    sid = None

    def __init__(self):
        super().__init__(TYPE_OF[self.sid])
        self.running = False

    def _RunExecutable(self):
        return True

    def Start(self, *args, **kw):
        self.journal.events.append(("start", self.sid))
        how = self.journal.startFails.get(self.sid)
        if how == "raise":
            raise RuntimeError("start refused")
        if how == "false":
            return False
        self.running = how != "not-running"
        return True

    @property
    def isRunning(self):
        return self.running

    def Stop(self, *args, **kw):
        self.journal.events.append(("stop", self.sid))
        self.running = False
        return True

    def _CleanUp(self):
        self.journal.events.append(("cleanup", self.sid))
        super()._CleanUp()


def service_class(journal, sid):
    made = type(f"Svc{int(sid)}", (Service,), {"journal": journal, "sid": sid})

    def get_instance(bCreate_=None, *, _sid=sid):
        journal.events.append(("create", _sid))
        if _sid not in journal.refuse:
            made._instance = made()
        return None

    made._GetInstance = staticmethod(get_instance)
    return made


@pytest.fixture
def table(dispatcher_kept):  # noqa: F811 (the dispatcher's double publishes itself)
    """A function that fills the service table with the given ids; the doubles of the
    four services on the module; everything emptied afterwards."""
    assert _TaskXSheet._DepInjection(_EDepInjCmd.eInject, 50)
    journal = Journal()
    mp = pytest.MonkeyPatch()
    for sid in OTHERS:
        mp.setattr(smbm, CLASS_OF[sid], service_class(journal, sid))
    mp.setattr(smbm, "_FwTicker", type("Ticker", (), {"_SetTimerMgr": staticmethod(
        lambda svc: journal.events.append(("timer", svc.sid)))}))

    def fill(ids):
        Table._CleanUpTable()
        if ids is not None:
            Table._InitTable(lstFwcIDs_=ids)
        return journal

    yield fill
    mp.undo()
    for svc in Table._HMDivCC():
        svc.CleanUp()
    Table._CleanUpTable()
    _TaskXSheet._DepInjection(_EDepInjCmd.eDeInject, None)


def created(journal):
    return [sid for what, sid in journal.events if what == "create"]


# ---- Construction.

@pytest.mark.parametrize("ids,cls,code", [
    pytest.param([], Main, Code.VFE_00067, id="empty-table"),
    pytest.param(None, Main, Code.VFE_00067, id="table-not-filled"),
    pytest.param([Sid.eSvcDisp, Sid.eSvcLogRD], Main, Code.VFE_00067, id="no-main-service"),
    pytest.param([Sid.eSvcMain], NoCeaseIteration, Code.VFE_00068, id="hook-missing"),
])
def test_stopped_early(ids, cls, code, table, reported, codes):
    journal = table(ids)
    m = cls()
    assert reported() == codes(code)
    assert m._isInvalid and m._rblType is None and m._md is None
    assert (m._SvcMainBase__bA, m._SvcMainBase__dc) == (None, None)
    assert journal.events == [] and Table._GetSize() == 0
    assert (m._isAwaitingCustomSetup, m._isCustomSetupDone, m._isCustomSetupFailed) == (False, True, False)
    assert m._StartFWCs() is False


def test_main_only(table, reported):
    journal = table([Sid.eSvcMain])
    m = Main()
    assert reported() == []
    assert not m._isInvalid and m._rblType == R.eFwHubRbl and m._md is not None
    assert (m._SvcMainBase__bA, m._SvcMainBase__dc) == (True, None)
    assert Table._GetFwsInstance(Sid.eSvcMain) is m
    assert m._isAwaitingCustomSetup and not m._isCustomSetupDone and not m._isCustomSetupFailed
    assert m._StartFWCs() is True and journal.events == []
    assert (m._isAwaitingCustomSetup, m._isCustomSetupDone, m._isCustomSetupFailed) == (False, True, False)
    m.CleanUp()
    assert Table._GetFwsInstance(Sid.eSvcMain) is None


@pytest.mark.parametrize("others", [
    pytest.param(OTHERS, id="all-five"),
    pytest.param([Sid.eSvcDisp, Sid.eSvcProcDirector], id="gap-no-log-redirection"),
    pytest.param([Sid.eFwsTmrMgr, Sid.eSvcLogRD], id="listed-out-of-order"),
])
def test_creates_the_defined_services_in_ascending_order(others, table, reported):
    journal = table([Sid.eSvcMain] + others)
    m = Main()
    assert reported() == []
    assert created(journal) == sorted(others)
    assert list(m._SvcMainBase__dc) == [int(s) for s in sorted(others)]
    assert m._SvcMainBase__bA is True and m._isAwaitingCustomSetup
    assert all(Table._GetFwsInstance(s) is m._SvcMainBase__dc[int(s)] for s in others)


@pytest.mark.parametrize("failing", OTHERS, ids=lambda s: s.name)
def test_a_service_failing_rolls_back_in_descending_order(failing, table, reported, codes):
    journal = table([Sid.eSvcMain] + OTHERS)
    journal.refuse.add(failing)
    m = Main()
    before = [s for s in OTHERS if s < failing]
    assert reported() == codes(Code.VFE_00069)
    assert created(journal) == before + [failing]
    assert [sid for what, sid in journal.events if what == "cleanup"] == sorted(before, reverse=True)
    assert m._rblType is None and m._md is None and m._SvcMainBase__dc is None
    assert Table._GetSize() == 0


def test_an_entered_id_releases_the_new_instance_and_rolls_back(table, reported, codes):
    """The dispatcher's id is in the main service's table already when it is entered."""
    journal = table([Sid.eSvcMain, Sid.eSvcLogRD, Sid.eSvcDisp])
    logrd_get = smbm._SvcLogRD._GetInstance

    def plant_dispatcher_key(bCreate_=None):
        logrd_get(bCreate_)
        Table._GetFwsInstance(Sid.eSvcMain)._SvcMainBase__dc[int(Sid.eSvcDisp)] = smbm._SvcLogRD._instance
        return None

    smbm._SvcLogRD._GetInstance = staticmethod(plant_dispatcher_key)
    m = Main()
    assert reported() == codes(Code.VFE_00078, Code.VFE_00069)
    # The new instance by the creation step, then the roll-back: the log-redirection
    # service under both keys, released once.
    assert [sid for what, sid in journal.events if what == "cleanup"] == [Sid.eSvcDisp, Sid.eSvcLogRD]
    assert m._rblType is None and m._md is None and m._SvcMainBase__dc is None


def test_a_failing_service_base_cleans_up_once_and_creates_nothing(table, reported, codes):
    journal = table([Sid.eSvcMain] + OTHERS)
    registered = Main()  # holds the main service's entry of the table
    reported()

    class Counted(Main):
        cleanups = 0

        def _CleanUp(self):
            Counted.cleanups += 1
            super()._CleanUp()

    journal.events.clear()
    m = Counted()
    assert reported()[-1:] == codes(Code.VFE_00069)
    assert Counted.cleanups == 1 and m._rblType is None and m._md is None
    assert journal.events == []
    assert Table._GetFwsInstance(Sid.eSvcMain) is registered


# ---- The entry of a service.

@pytest.mark.parametrize("sid,fwc,code", [
    pytest.param(3752, "disp", Code.VFE_00077, id="integer-id"),
    pytest.param(Sid.eSvcDisp, object(), Code.VFE_00077, id="no-service"),
    pytest.param(Sid.eSvcLogRD, "disp", Code.VFE_00078, id="id-entered"),
])
def test_add_refused(sid, fwc, code, table, reported, codes):
    table([Sid.eSvcMain, Sid.eSvcLogRD, Sid.eSvcDisp])
    m = Main()
    dc = dict(m._SvcMainBase__dc)
    fwc = dc[int(Sid.eSvcDisp)] if fwc == "disp" else fwc
    assert m._SvcMainBase__AddFws(sid, fwc) is False
    assert reported() == codes(code)
    assert m._SvcMainBase__dc == dc


def test_hook_names():
    names = smbm._SvcMainBase._GetMCApiMNL()
    assert names == ["_PrepareCeasing", "_RunCeaseIteration", "_ProcFwcErrorHandlerCallback", "_OnRunProgressNotification"]
    names.append("x")
    assert len(smbm._SvcMainBase._GetMCApiMNL()) == 4


# ---- The start of the services.

@pytest.mark.parametrize("failing", OTHERS, ids=lambda s: s.name)
@pytest.mark.parametrize("how,code", [
    pytest.param("false", Code.VFE_00075, id="start-false"),
    pytest.param("not-running", Code.VFE_00076, id="not-running"),
])
def test_start_failing_stops_what_runs(failing, how, code, table, reported, codes):
    journal = table([Sid.eSvcMain] + OTHERS)
    journal.startFails[failing] = how
    m = Main()
    journal.events.clear()
    assert m._StartFWCs() is False
    assert reported() == codes(code)
    started = [s for s in OTHERS if s <= failing]
    assert [sid for what, sid in journal.events if what == "start"] == started
    stopped = [s for s in OTHERS if s < failing]
    assert [sid for what, sid in journal.events if what == "stop"] == stopped
    assert ("timer", Sid.eFwsTmrMgr) not in journal.events
    assert (m._isAwaitingCustomSetup, m._isCustomSetupDone, m._isCustomSetupFailed) == (False, False, True)


@pytest.mark.parametrize("failing,code", [
    pytest.param(Sid.eSvcLogRD, [Code.VFE_00075], id="first-raises"),
    pytest.param(Sid.eSvcDisp, [], id="later-raises-but-runs"),
])
def test_a_raising_start_never_leaves(failing, code, table, reported, codes):
    journal = table([Sid.eSvcMain, Sid.eSvcLogRD, Sid.eSvcDisp])
    journal.startFails[failing] = "raise"
    m = Main()
    dc = m._SvcMainBase__dc
    if failing == Sid.eSvcDisp:
        dc[int(failing)].running = True  # running already: its state decides
    res = m._StartFWCs()
    assert reported() == codes(*code)
    assert res is (failing == Sid.eSvcDisp)


def test_full_start_hands_the_timer_manager_over_once(table, reported):
    journal = table([Sid.eSvcMain] + OTHERS)
    m = Main()
    journal.events.clear()
    assert m._StartFWCs() is True
    assert reported() == []
    assert journal.events == [("start", s) for s in OTHERS[:3]] + [("start", Sid.eFwsTmrMgr), ("timer", Sid.eFwsTmrMgr)]
    assert (m._isAwaitingCustomSetup, m._isCustomSetupDone, m._isCustomSetupFailed) == (False, True, False)
    # A service that stops on its own turns the outcome.
    m._SvcMainBase__dc[int(Sid.eSvcDisp)].running = False
    assert (m._isCustomSetupDone, m._isCustomSetupFailed) == (False, True)


def test_clean_up_lets_the_services_go(table):
    journal = table([Sid.eSvcMain, Sid.eSvcLogRD])
    m = Main()
    assert m._StartFWCs() is True
    journal.events.clear()
    m.CleanUp()
    assert journal.events == []
    assert (m._md, m._SvcMainBase__bA, m._SvcMainBase__dc) == (None, None, None)
    assert (m._isAwaitingCustomSetup, m._isCustomSetupDone, m._isCustomSetupFailed) == (False, True, False)
    assert Table._GetFwsInstance(Sid.eSvcLogRD).isRunning
    m.CleanUp()


def test_real_timer_manager_stand_in(table, reported, monkeypatch):
    from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws import svctickerdirector
    table([Sid.eSvcMain, Sid.eFwsTmrMgr])
    monkeypatch.setattr(smbm, "_SvcTickerDirector", svctickerdirector._SvcTickerDirector)
    m = Main()
    assert reported() == []
    tmgr = m._SvcMainBase__dc[int(Sid.eFwsTmrMgr)]
    assert tmgr is svctickerdirector._SvcTickerDirector._GetInstance()
    assert tmgr._rblType == R.eFwTmrMgrRbl
    fwticker._FwTicker._SetTimerMgr(tmgr)
    assert fwticker._FwTicker._FwTicker__tmgr is tmgr
    fwticker._FwTicker._SetTimerMgr(None)


# ---- The timer switch.

TIMER_SCRIPT = """
import sys, threading
from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
_FwSSCommon._SetSubsysTmrDisabled({off})
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws import svcmainbase
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.afwfacility import _AbsFwService
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ssdlinkduty import _SSDeputyIPC
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _EFwsID
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcScope
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
ticker = "velmorrte._zoln._rfw.fwssys.fwcore.base.fwticker"
tmgr = "velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svctickerdirector"
if {off}:
    assert svcmainbase._SvcTickerDirector is object and svcmainbase._FwTicker is object
    assert tmgr not in sys.modules
else:
    assert svcmainbase._SvcTickerDirector is sys.modules[tmgr]._SvcTickerDirector
    assert svcmainbase._FwTicker is sys.modules[ticker]._FwTicker
results = []
def up():  # the guard thread runs the start-up
    results.append(_SSDeputyIPC(1)._ProcDeputyCmd(_ELcScope.ePreIPC, _EDepInjCmd.eInject, None))
guard = threading.Thread(target=up)
guard.start()
guard.join(30)
assert results == [True], results
assert _AbsFwService._CFwsTable._IsDefinedFws(_EFwsID.eFwsTmrMgr) is not {off}
assert _AbsFwService._CFwsTable._IsDefinedFws(_EFwsID.eSvcMain)
"""


@pytest.mark.parametrize("off", [pytest.param(True, id="timers-off"), pytest.param(False, id="timers-on")])
def test_timer_switch(run_fresh, off):
    run_fresh(TIMER_SCRIPT.format(off=off))


# ---- A real service on a real task.

from test_taskdirectorimpl_coretask import mgr  # noqa: E402,F401  (the task manager fixture)

TASK_WAIT_S = 10.0


def test_start_of_a_real_service_on_its_task(mgr, table, reported, monkeypatch):  # noqa: F811
    """isRunning right after Start() holds through the task's start handshake."""
    from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws import svctickerdirector
    tmgrClass = svctickerdirector._SvcTickerDirector
    table([Sid.eSvcMain, Sid.eFwsTmrMgr])
    monkeypatch.setattr(smbm, "_SvcTickerDirector", tmgrClass)
    handed = []
    monkeypatch.setattr(smbm, "_FwTicker", type("Ticker", (), {"_SetTimerMgr": staticmethod(handed.append)}))
    m = Main()
    tmgr = m._SvcMainBase__dc[int(Sid.eFwsTmrMgr)]
    try:
        # The service comes with its task profile: its start creates its task.
        assert m._StartFWCs() is True
        assert reported() == []
        assert handed == [tmgr] and m._isCustomSetupDone
    finally:
        task = tmgr._dTask
        assert task is not None
        assert mgr._StopTask(task.dtaskUID, bRemoveTask_=False) is True
        task.dHThrd.join(TASK_WAIT_S)
        assert not task.dHThrd.is_alive()
    assert (m._isCustomSetupDone, m._isCustomSetupFailed) == (False, True)
