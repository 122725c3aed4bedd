"""The process-manager service with link and agent doubles: the singleton, the
registration gates, the removal cycle and its run gate, the hand-out, the tear-down and
the clean-up."""
import threading
import time
import types

import pytest

from velmorrte._zoln._rfw.fwssys.assys.ifs.ifxprocs import _IXProcBroker, _IXProcConn
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws import svcprocdirector
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.afwfacility import _AbsFwService
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svcprocdirector import _SvcProcDirector as P
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import coretaskprf, taskdirector, taskdirectorimpl, taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _EFwsID as Sid
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcOperationModeID as O
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ILcDelegate
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

TDI = taskdirectorimpl._TaskDirectorImpl

THREAD_TIMEOUT = 30  # seconds
RACE_ROUNDS = 200


class Delegate(_ILcDelegate):
    """A lifecycle delegate in normal mode unless told otherwise."""

    def __init__(self):
        super().__init__(1)
        self.normal, self.failed, self.monShutdown = True, False, False

    def _PxyIsLcDelegateModeNormal(self):
        return self.normal

    def _PxyHasLcAnyFailureState(self):
        return self.failed

    def _PxyIsLcMonShutdownEnabled(self):
        return self.monShutdown

    def _PxyIsLcDelegateModeShutdown(self):
        return False

    def _PxyGetLcDelegateOperationMode(self):
        return O.eLcNormal


class OperableDelegate(Delegate):
    """Normal and operable, as the task manager's operations and a task's start need."""

    def _PxyIsLcOperable(self):
        return True

    def _PxyIsLcCoreOperable(self):
        return True

    def _PxyIsTaskDirectorAvailable(self):
        return True


class Agent(_IXProcBroker):
    """A process agent whose answers the test sets."""

    def __init__(self, pid=None, started=False, terminated=False, attached=True):
        super().__init__()
        self.pid, self.started, self.terminated, self.attached, self.detached = pid, started, terminated, attached, 0

    @property
    def _isAttachedToFW(self):
        return self.attached

    @property
    def _isStarted(self):
        return self.started

    @property
    def _isTerminated(self):
        return self.terminated

    @property
    def _xprocessPID(self):
        return self.pid

    def _DetachFromFW(self):
        self.detached += 1
        self.attached = False


class Link(_IXProcConn):
    """A child-process link holding its agent and its pre-assigned UID."""

    def __init__(self, agent, uid=-7):
        super().__init__()
        self.agent, self.uid, self.delegate = agent, uid, None

    @property
    def _xprocessAgent(self):
        return self.agent

    def _ConfirmPUID(self):
        self.uid = -self.uid

    def _PcSetLcDelegate(self, lcPxy_):
        self.delegate = lcPxy_


@pytest.fixture
def pm():
    """The installed service on a stand-in task with a normal delegate; released with the table."""
    _AbsFwService._CFwsTable._InitTable()
    p = P._GetInstance(bCreate_=True)
    assert p is not None
    p._AbsRunnable__ft = types.SimpleNamespace(isRunning=True, ceaseTLBState=types.SimpleNamespace(_isNone=True))
    p._PcSetLcDelegate(Delegate())
    yield p
    p._TearDownExecutable()
    p.CleanUp()
    _AbsFwService._CFwsTable._CleanUpTable()


def register(p, uid, **agent):
    link = Link(Agent(**agent), uid)
    assert p._AddProcess(link, uid)
    return link


# ---- Singleton.

def test_singleton(reported, codes):
    assert P._GetInstance() is None
    _AbsFwService._CFwsTable._InitTable()
    try:
        p = P._GetInstance(True)
        assert P._GetInstance(bCreate_=True) is p and _AbsFwService._GetFwsInstance(Sid.eSvcProcDirector) is p
        assert P._SvcProcDirector__tskPrf.isValid and p._fwSID is Sid.eSvcProcDirector
        reported()
        beside = P()
        assert reported() == codes(Code.VFE_00951)
        beside.CleanUp()
        assert beside._rblType is None and P._GetInstance() is p
        assert _AbsFwService._GetFwsInstance(Sid.eSvcProcDirector) is p
        p.CleanUp()
        assert P._GetInstance() is None and P._SvcProcDirector__tskPrf is None
        assert _AbsFwService._GetFwsInstance(Sid.eSvcProcDirector) is None
    finally:
        _AbsFwService._CFwsTable._CleanUpTable()


class RefusedProfile:
    """A task profile that is never valid."""
    _ATTR_KEY_RUNNABLE = coretaskprf._CoreTaskProfile._ATTR_KEY_RUNNABLE
    _ATTR_KEY_TASK_RIGHTS = coretaskprf._CoreTaskProfile._ATTR_KEY_TASK_RIGHTS
    isValid = False

    def __init__(self, tpAttrs_=None):
        self.cleanedUp = False

    def CleanUp(self):
        self.cleanedUp = True


def test_refused_profile_leaves_no_instance_in_the_service_table(monkeypatch, reported, codes):
    _AbsFwService._CFwsTable._InitTable()
    try:
        monkeypatch.setattr(coretaskprf, "_CoreTaskProfile", RefusedProfile)
        reported()
        assert P._GetInstance(True) is None
        assert codes(Code.VFE_00952)[0] in reported()
        assert _AbsFwService._GetFwsInstance(Sid.eSvcProcDirector) is None
        monkeypatch.undo()
        p = P._GetInstance(True)
        assert p is not None and _AbsFwService._GetFwsInstance(Sid.eSvcProcDirector) is p
        p.CleanUp()
    finally:
        _AbsFwService._CFwsTable._CleanUpTable()


# ---- Registration.

def _stop_task(p):
    p._AbsRunnable__ft.isRunning = False


def _engage(p):
    p._fwSSM._HMDrsBB(False)


def _expire(p):
    p._fwSSM._HMDrsBB(False)
    p._fwSSM._HMDrsBB(True)


def _fail(p):
    p._PcGetLcDelegate().failed = True


def _mon_shutdown(p):
    p._PcGetLcDelegate().monShutdown = True


def _not_normal(p):
    p._PcGetLcDelegate().normal = False


def _nothing(p):
    pass


REFUSALS = [
    pytest.param(_stop_task, "link", -7, None, id="not-running"),
    pytest.param(_engage, "link", -7, None, id="gate-engaged"),
    pytest.param(_expire, "link", -7, None, id="gate-expired"),
    pytest.param(_fail, "link", -7, Code.UE_00237, id="failure-state"),
    pytest.param(_mon_shutdown, "link", -7, Code.UE_00238, id="monitor-shutdown"),
    pytest.param(_not_normal, "link", -7, None, id="mode-not-normal"),
    pytest.param(_nothing, "no-link", -7, Code.VFE_00962, id="no-link"),
    pytest.param(_nothing, "no-agent", -7, Code.VFE_00962, id="no-agent"),
    pytest.param(_nothing, "link", 0, Code.VFE_00962, id="uid-0"),
    pytest.param(_nothing, "link", 5, Code.VFE_00962, id="uid-positive"),
    pytest.param(_nothing, "link", "-7", Code.VFE_00962, id="uid-text"),
    pytest.param(_nothing, "link", -(2 ** 70), Code.VFE_00962, id="uid-beyond-64-bits"),
]


@pytest.mark.parametrize("setup, kind, uid, code", REFUSALS)
def test_registration_refusals(pm, reported, codes, setup, kind, uid, code):
    setup(pm)
    link = Link(None if kind == "no-agent" else Agent(), uid)
    reported()
    assert pm._AddProcess(object() if kind == "no-link" else link, uid) is False
    assert reported() == (codes(code) if code else [])
    assert link.delegate is None and link.uid == uid and pm._SvcProcDirector__tbl == {}


def test_registration_confirms_uid_and_hands_over_the_delegate(pm):
    link = register(pm, -7)
    assert link.uid == 7 and link.delegate is pm._PcGetLcDelegate()
    table = pm._SvcProcDirector__tbl
    assert list(table) == [7] and table[7]._xpAgent is link.agent


def test_second_link_under_a_key_replaces_the_first_in_place(pm):
    register(pm, -3)
    register(pm, -7)
    second = register(pm, -3)
    table = pm._SvcProcDirector__tbl
    assert list(table) == [3, 7] and table[3]._xpAgent is second.agent


# ---- Cycle, hand-out and tear-down.

def test_cycle_removes_what_is_gone(pm):
    keep_waiting = register(pm, -1)
    keep_running = register(pm, -2, pid=102, started=True)
    register(pm, -3, pid=103, started=True, terminated=True)
    register(pm, -4, pid=104, started=True, attached=False)
    assert pm._RunExecutable() is True
    assert list(pm._SvcProcDirector__tbl) == [1, 2]
    assert keep_waiting.agent.detached == keep_running.agent.detached == 0


HANDOUTS = [
    pytest.param(None, [102, 104], id="all"),
    pytest.param([], [], id="empty-list"),
    pytest.param([104, 999], [104], id="by-pid"),
    pytest.param((104, 102), [102, 104], id="table-order"),
    pytest.param({101}, [], id="not-started"),
]


@pytest.mark.parametrize("pids, expected", HANDOUTS)
def test_hand_out_filters(pm, pids, expected):
    register(pm, -1, pid=101)
    register(pm, -2, pid=102, started=True)
    register(pm, -3, started=True)  # no process id yet
    register(pm, -4, pid=104, started=True)
    register(pm, -5, pid=105, started=True, terminated=True)
    assert [a.pid for a in pm._GetJoinableList(pids)] == expected


@pytest.mark.parametrize("setup", [_stop_task, _fail, _mon_shutdown], ids=["not-running", "failure", "monitor-shutdown"])
def test_hand_out_refused_answers_none(pm, setup):
    register(pm, -2, pid=102, started=True)
    setup(pm)
    assert pm._GetJoinableList() is None


def test_gate_engaged_then_expired(pm):
    _engage(pm)
    assert pm._AddProcess(Link(Agent()), -7) is False
    gate = pm._fwSSM
    before = gate._HCDRS__c
    assert pm._RunExecutable() is True and gate._HCDRS__c == before + 1
    gate._HMDrsBB(True)
    assert pm._RunExecutable() is False


def test_tear_down_detaches_each_agent_once(pm):
    links = [register(pm, -uid, pid=uid, started=True) for uid in (1, 2, 3)]
    entries = list(pm._SvcProcDirector__tbl.values())
    assert pm._TearDownExecutable() is True
    assert [link.agent.detached for link in links] == [1, 1, 1]
    assert pm._SvcProcDirector__tbl == {} and all(e._xpAgent is None for e in entries)
    register(pm, -9)
    assert list(pm._SvcProcDirector__tbl) == [9]


def test_text_form_counts_the_entries(pm):
    for uid in (1, 2, 3):
        register(pm, -uid)
    assert pm._ToString() == "SvcProcDirector: 3" == pm._ToString(True, "ignored")


def test_proc_entry_on_its_own():
    agent = Agent()
    entry = P._ProcEntry(agent)
    assert entry._xpAgent is agent and entry._ToString() is None
    entry.CleanUp()
    assert entry._xpAgent is None


# ---- Concurrency.

def test_hand_out_under_concurrent_registration(pm):
    count = 40
    barrier = threading.Barrier(2)
    seen, errors = [], []

    def registering():
        barrier.wait(THREAD_TIMEOUT)
        for uid in range(1, count + 1):
            register(pm, -uid, pid=uid, started=True)

    def handing_out():
        barrier.wait(THREAD_TIMEOUT)
        for _ in range(RACE_ROUNDS):
            try:
                seen.append([a.pid for a in pm._GetJoinableList()])
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append(e)

    threads = [threading.Thread(target=registering), threading.Thread(target=handing_out)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(THREAD_TIMEOUT)
    assert not any(t.is_alive() for t in threads) and errors == []
    assert all(pids == list(range(1, len(pids) + 1)) for pids in seen)
    assert [a.pid for a in pm._GetJoinableList()] == list(range(1, count + 1))


def test_tear_down_racing_a_hand_out_shows_all_or_nothing(pm):
    count = 20
    for uid in range(1, count + 1):
        register(pm, -uid, pid=uid, started=True)
    barrier = threading.Barrier(2)
    sizes = []

    def handing_out():
        barrier.wait(THREAD_TIMEOUT)
        for _ in range(RACE_ROUNDS):
            sizes.append(len(pm._GetJoinableList()))

    def tearing_down():
        barrier.wait(THREAD_TIMEOUT)
        pm._TearDownExecutable()

    threads = [threading.Thread(target=handing_out), threading.Thread(target=tearing_down)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(THREAD_TIMEOUT)
    assert not any(t.is_alive() for t in threads)
    assert set(sizes) <= {0, count}


def test_module_binds_its_neighbours():
    for name in ("_ISvcProcDirector", "_IXProcBroker", "_IXProcConn", "logapi", "vlogapi", "_AbsFwService", "_Mutex",
                 "_CoreTaskProfile", "_EFwErrorCode", "_FwTDbCore"):
        assert hasattr(svcprocdirector, name), name


# ---- As a framework service on its own task.

CYCLE_S = 0.04
CYCLE_SLACK_S = 0.2  # scheduling noise of a loaded machine on top of one cycle
RUN_WAIT_S = 5.0


def _wait_until(predicate, bound_s=RUN_WAIT_S):
    deadline = time.monotonic() + bound_s
    while not predicate() and time.monotonic() < deadline:
        time.sleep(0.005)
    return predicate()


@pytest.fixture
def running():
    """The service on a framework task of the task manager, with a normal operable delegate."""
    taskkit._AutoEnclosedThreadsBag._DepInjection(_EDepInjCmd.eInject)
    assert TDI._ClsDepInjection(_EDepInjCmd.eInject) is True
    mgr = taskdirector._TaskDirector()
    assert mgr._InjectLcDelegate(OperableDelegate()) is True
    _AbsFwService._CFwsTable._InitTable()
    p = P._GetInstance(bCreate_=True)
    p._PcSetLcDelegate(OperableDelegate())
    uid = mgr._CreateTask(fwtPrf_=P._SvcProcDirector__tskPrf, bStart_=True)
    assert isinstance(uid, int) and _wait_until(lambda: p.isRunning)
    yield p, mgr, uid
    mgr._StopTask(uid, bRemoveTask_=False)
    mgr._GetTask(uid).dHThrd.join(RUN_WAIT_S)
    p.CleanUp()
    _AbsFwService._CFwsTable._CleanUpTable()
    TDI._ClsDepInjection(_EDepInjCmd.eDeInject)


def test_running_service_removes_a_finished_process_within_a_cycle(running):
    p, _, _ = running
    link = register(p, -5, pid=105, started=True)
    assert [a.pid for a in p._GetJoinableList()] == [105]
    link.agent.terminated = True
    start = time.monotonic()
    assert _wait_until(lambda: p._SvcProcDirector__tbl == {})
    assert time.monotonic() - start < CYCLE_S + CYCLE_SLACK_S
    assert p._GetJoinableList() == []


def test_running_service_detaches_what_is_left_when_its_task_ends(running):
    p, mgr, uid = running
    links = [register(p, -uid_, pid=uid_, started=True) for uid_ in (1, 2)]
    mgr._StopTask(uid, bRemoveTask_=False)
    mgr._GetTask(uid).dHThrd.join(RUN_WAIT_S)
    assert [link.agent.detached for link in links] == [1, 1]
    assert p._SvcProcDirector__tbl == {}
