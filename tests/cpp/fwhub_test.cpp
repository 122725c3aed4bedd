// The framework main on real host threads, with a main runnable written in Python over
// the main service base: each refused construction (and a good one after it), its
// emblem and rights, the start, the wait for the custom set-up with each way out, the
// forwarded shutdown requests, the stop and the clean-up; and driven by a real
// lifecycle delegate.
#include <gtest/gtest.h>

#include "lcdelegate_test_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/fwhub.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcmain.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"

#include <chrono>
#include <future>
#include <thread>

namespace velmor::test {
namespace {
namespace VELMOR_TEST_FILE {

using namespace std::chrono_literals;

// Every wait of a test ends at this bound; the operations end well within it.
constexpr auto kWait = 10s;

constexpr const char* kFwhubPeers = R"py(
import threading
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws import svcmainbase as smbm
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.afwfacility import _AbsFwService
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.fwhub import _FwHub
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _EFwsID as Sid, _ERunProgressID, _ERblType
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet import _TaskXSheet
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ILcDelegate
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd, _EExecutionCmdID as XC

Table = _AbsFwService._CFwsTable
RUN_PAUSE_MS = 5

class Lifecycle(_ILcDelegate):
    """Operable; in its normal mode while `normal` holds."""
    def __init__(self):
        super().__init__(1)
        self.normal = True
    def _PxyIsLcOperable(self):
        return True
    def _PxyIsLcDelegateModeNormal(self):
        return self.normal
    def _PxyIsLcDelegateModeShutdown(self):
        return False
    def _PxyGetCurProxyInfo(self):
        return None
    def _PxyHasLcAnyFailureState(self):
        return False

# What the next main runnables do: keep the monitor, start the services at ready-to-run,
# pass the pre-run checks, answer shutdown requests.
how = {}

class Main(smbm._SvcMainBase):
    def __init__(self, lcMon_):
        self.mon = None if how.get("refuse") else lcMon_
        self.actions, self.progress = [], []
        super().__init__()
        if how.get("keepInvalid"):
            self.mon = lcMon_
    _lcMonitorImpl = property(lambda self: self.mon)
    def _RunExecutable(self):
        return True
    def _PrepareCeasing(self):
        return True
    def _RunCeaseIteration(self):
        return True
    def _ProcFwcErrorHandlerCallback(self, *args, **kwargs):
        return True
    def _OnRunProgressNotification(self, eRunProgressID_, *args, **kwargs):
        self.progress.append(eRunProgressID_)
        if eRunProgressID_ == _ERunProgressID.eReadyToRun and not how.get("noStart"):
            return True if self._StartFWCs() else None
        return True
    def _OnProcShutdownAction(self, sdAction_, failedCompID_=None, frcError_=None, atask_=None):
        self.actions.append((sdAction_, failedCompID_, frcError_, atask_))
        return how.get("answer", True)
    def _HMPKMU(self):
        return XC.eContinueOrOK
    def _ProcErrors(self, bCheckForFEOnly_=False):
        return XC.eAbortOrFailed if how.get("preRunFails") else XC.eContinueOrOK
    def _PcHasLcAnyFailureState(self):
        return False

class NoTENotification(Main):
    _OnTENotification = None

made = []

def make_main(lcMon_):
    made.append((NoTENotification if how.get("noTENotification") else Main)(lcMon_))
    return made[-1]

class Service(_AbsFwService):
    """A framework service as the table asks it: its start as `how` says."""
    rblType, instance = None, None
    def __init__(self):
        super().__init__(self.rblType)
        self.running = False
    def _RunExecutable(self):
        return True
    def Start(self, *args, **kwargs):
        self.running = how.get("fails") is not type(self)
        return True
    isRunning = property(lambda self: self.running)
    def Stop(self, *args, **kwargs):
        self.running = False
        return True
    @classmethod
    def _GetInstance(cls, bCreate_=None):
        if cls.instance is None or cls.instance._rblType is None:
            cls.instance = cls()
        return cls.instance

class Dispatcher(Service):
    rblType = _ERblType.eFwDsprRbl

class Ticker(Service):
    rblType = _ERblType.eFwTmrMgrRbl

handed = []
class TimerClass:
    @staticmethod
    def _SetTimerMgr(tmgr_):
        handed.append(tmgr_)

saved = (smbm._SvcDispatcher, smbm._SvcTickerDirector, smbm._FwTicker)

def set_up(ids):
    how.clear()
    made.clear()
    handed.clear()
    Dispatcher.instance = Ticker.instance = None
    smbm._SvcDispatcher, smbm._SvcTickerDirector, smbm._FwTicker = Dispatcher, Ticker, TimerClass
    assert _TaskXSheet._DepInjection(_EDepInjCmd.eInject, RUN_PAUSE_MS)
    Table._CleanUpTable()
    Table._InitTable(lstFwcIDs_=ids)

def tear_down():
    for svc in Table._HMDivCC():
        if svc.isRunning:
            svc.Stop()
        svc.CleanUp()
    Table._CleanUpTable()
    _TaskXSheet._DepInjection(_EDepInjCmd.eDeInject, None)
    smbm._SvcDispatcher, smbm._SvcTickerDirector, smbm._FwTicker = saved

def timers_off():
    """The placeholders the module binds with the timer subsystem off."""
    smbm._SvcTickerDirector = smbm._FwTicker = object
    made.clear()

def started(hub):
    """Started with a taken semaphore, as the lifecycle starts it."""
    from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _BinarySemaphore
    sem = _BinarySemaphore()
    res = hub._StartFwHub(sem)
    sem.CleanUp()
    return res

def stopped(hub, waitS):
    hub._StopFwHub()
    thread = hub.dHThrd
    if thread is not None and thread.ident is not None and thread is not threading.current_thread():
        thread.join(waitS)
        return not thread.is_alive()
    return True
)py";

nb::object fwhubPeers;  // the peers' namespace while a test runs

nb::object FwhubTestMaker(nb::handle lcMon_) {
    return fwhubPeers["make_main"](lcMon_);
}

class FwHub : public LcDelegateTest {
protected:
    void SetUp() override {
        LcDelegateTest::SetUp();
        fwhubPeers = RunPython(kFwhubPeers);
        _SetSvcMainMaker(&FwhubTestMaker);
        Table({_EFwsID::eSvcMain});
        monFace = _FaceOf(mon, nb::module_::import_(modpath::lcwatchimpl).attr("_LcMonitorImpl"));
    }
    void TearDown() override {
        for (const nb::object& hub : hubs) {
            if (_CoreTaskOf(hub)) {
                EXPECT_TRUE(nb::cast<bool>(Peer("stopped")(hub, WaitS())));
            }
            (void)hub.attr("CleanUp")();
        }
        hubs.clear();
        Peer("tear_down")();
        _SetSvcMainMaker(nullptr);
        monFace.reset();
        fwhubPeers.reset();
        LcDelegateTest::TearDown();
    }
    static nb::object Peer(const char* name_) { return fwhubPeers[name_]; }
    static double WaitS() { return std::chrono::duration<double>(kWait).count(); }
    static void How(const char* knob_, nb::handle value_ = nb::bool_(true)) { Peer("how")[knob_] = value_; }
    static void Table(std::initializer_list<_EFwsID> ids_) {
        nb::list ids;
        for (const _EFwsID id : ids_)
            ids.append(nb::cast(id));
        Peer("set_up")(ids);
    }
    // A new framework main (kept for the clean-up) with the lifecycle double as its delegate.
    nb::object Hub(nb::handle lcMon_) {
        nb::object hub = _FwHubClass()(lcMon_);
        hubs.push_back(hub);
        if (!hub.attr("taskEmblem").is_none())
            (void)hub.attr("_PcSetLcDelegate")(Lifecycle());
        return hub;
    }
    nb::object Hub() { return Hub(monFace); }
    nb::object Lifecycle() {
        if (!lifecycle.is_valid())
            lifecycle = Peer("Lifecycle")();
        return lifecycle;
    }
    static nb::object Runnable(nb::handle hub_) { return hub_.attr("_FwHub__mr"); }
    static bool Started(nb::handle hub_) { return nb::cast<bool>(Peer("started")(hub_)); }
    static bool Registered(nb::handle hub_) { return !Runnable(hub_).is_none(); }
    // Runs f_ on a thread of its own, attached, and waits at most kWait for its answer.
    template <class F>
    static std::optional<bool> Within(F&& f_) {
        std::packaged_task<bool()> job([&] {
            const PyGILState_STATE gil = PyGILState_Ensure();
            bool res = false;
            try {
                res = f_();
            } catch (nb::python_error& e) {
                ADD_FAILURE() << e.what();
            }
            PyGILState_Release(gil);
            return res;
        });
        std::future<bool> answer = job.get_future();
        std::thread worker(std::move(job));
        std::future_status status;
        {
            _DetachScope detached;
            status = answer.wait_for(kWait);
        }
        if (status != std::future_status::ready) {
            worker.detach();  // stuck for good: the test fails
            return std::nullopt;
        }
        worker.join();
        return answer.get();
    }

    nb::object monFace;
    nb::object lifecycle;
    std::vector<nb::object> hubs;
};

// ---- Construction.

enum class Refusal { eSecond, eNone, eNotMonitor, eRefusedMonitor, eNoMaker, eInvalidRunnable, eNoEmblem };

struct RefusalCase {
    const char* id;
    Refusal refusal;
    _EFwErrorCode recorded;  // the set-up failure
    Reports reports;
    int runnablesMade;  // by this construction
};

class FwHubRefusal : public FwHub, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FwHubRefusal, RecordsTheFailureRegistersNothingAndLetsTheNextOneThrough) {
    const RefusalCase& c = GetParam();
    nb::object first;
    if (c.refusal == Refusal::eSecond)
        first = Hub();
    const std::size_t before = nb::len(Peer("made"));
    nb::object lcMon = monFace;
    switch (c.refusal) {
        case Refusal::eNone: lcMon = nb::none(); break;
        case Refusal::eNotMonitor: lcMon = nb::int_(7); break;
        case Refusal::eRefusedMonitor: How("refuse"); break;
        case Refusal::eNoMaker: _SetSvcMainMaker(nullptr); break;
        case Refusal::eInvalidRunnable:
            Table({_EFwsID::eSvcDisp});  // no main service: the runnable's construction stops early
            How("keepInvalid");
            break;
        case Refusal::eNoEmblem: How("noTENotification"); break;
        default: break;
    }
    ReportCapture capture;
    const nb::object hub = Hub(lcMon);
    EXPECT_EQ(capture.Reports(), c.reports);
    EXPECT_EQ(RecordedCode(), toSInt(c.recorded));
    EXPECT_EQ(nb::len(Peer("made")) - before, static_cast<std::size_t>(c.runnablesMade));
    EXPECT_TRUE(hub.attr("_FwHub__mp").is_none());
    EXPECT_FALSE(Registered(hub));
    EXPECT_TRUE(hub.attr("taskEmblem").is_none());
    EXPECT_FALSE(nb::cast<bool>(hub.attr("_ProcShutdownAction")(nb::int_(52))));
    if (c.runnablesMade > 0) {
        const nb::object rbl = Peer("made")[nb::int_(-1)];
        EXPECT_TRUE(rbl.attr("_rblType").is_none()) << "the runnable is released";
    }

    // What failed holds nothing: after the owner's clean-up of the registered one (the
    // second construction) a good one follows.
    (void)hub.attr("CleanUp")();
    if (first.is_valid()) {
        EXPECT_TRUE(Registered(first)) << "the registered framework main stays untouched";
        EXPECT_FALSE(first.attr("taskEmblem").is_none());
        (void)first.attr("CleanUp")();
        EXPECT_FALSE(Registered(first));
    }
    Peer("how").attr("clear")();
    if (c.refusal == Refusal::eInvalidRunnable)
        Table({_EFwsID::eSvcMain});
    _SetSvcMainMaker(&FwhubTestMaker);
    _LcFailure::_ClearInstance();
    ReportCapture next;
    const nb::object good = Hub();
    EXPECT_EQ(next.Reports(), Reports{});
    EXPECT_TRUE(Registered(good));
    EXPECT_FALSE(good.attr("taskEmblem").is_none());
    EXPECT_EQ(RecordedCode(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FwHubRefusal,
    ::testing::Values(
        RefusalCase{"second", Refusal::eSecond, _EFwErrorCode::FE_LCSF_010, {Ftl(_EFwErrorCode::VFE_00079)}, 0},
        RefusalCase{"no_monitor", Refusal::eNone, _EFwErrorCode::FE_LCSF_011, {Ftl(_EFwErrorCode::VFE_00080)}, 0},
        RefusalCase{"not_a_monitor", Refusal::eNotMonitor, _EFwErrorCode::FE_LCSF_011, {Ftl(_EFwErrorCode::VFE_00080)}, 0},
        RefusalCase{"monitor_refused", Refusal::eRefusedMonitor, _EFwErrorCode::FE_LCSF_012,
                    {Ftl(_EFwErrorCode::FE_LCSF_012)}, 1},
        RefusalCase{"no_runnable_maker", Refusal::eNoMaker, _EFwErrorCode::FE_LCSF_012, {Ftl(_EFwErrorCode::FE_LCSF_012)}, 0},
        RefusalCase{"profile_not_valid", Refusal::eInvalidRunnable, _EFwErrorCode::FE_LCSF_013,
                    {Ftl(_EFwErrorCode::VFE_00067), Ftl(_EFwErrorCode::FE_00291), Ftl(_EFwErrorCode::FE_LCSF_013)}, 1},
        RefusalCase{"no_task_emblem", Refusal::eNoEmblem, _EFwErrorCode::FE_LCSF_014, {Ftl(_EFwErrorCode::FE_LCSF_014)}, 1}),
    [](const ::testing::TestParamInfo<RefusalCase>& p_) { return std::string(p_.param.id); });

TEST_F(FwHub, IsAFrameworkMainTaskWithItsRights) {
    const nb::object bases = _FwHubClass().attr("__bases__");
    ASSERT_EQ(nb::len(bases), 2u);
    EXPECT_TRUE(bases[0].is(_CoreTaskClass()));
    EXPECT_TRUE(bases[1].is(nb::module_::import_(modpath::iffwhub).attr("_IFwHub")));
    const nb::object hub = Hub();
    const nb::object emblem = hub.attr("taskEmblem");
    ASSERT_FALSE(emblem.is_none());
    for (const char* holds : {"isFwHub", "isCoreTask", "hasDieXcpTargetTaskRight", "hasErrorObserverTaskRight",
                              "hasDieExceptionDelegateTargetTaskRight"})
        EXPECT_TRUE(nb::cast<bool>(emblem.attr(holds))) << holds;
    for (const char* holdsNot : {"isCoreThread", "isEnclosingPyThread"})
        EXPECT_FALSE(nb::cast<bool>(emblem.attr(holdsNot))) << holdsNot;
    const nb::object rights = nb::module_::import_(modpath::taskkit).attr("_ETaskRightFlag");
    const nb::object expected = rights.attr("eCoreTask") | rights.attr("eErrorObserver") | rights.attr("eDieXcpTarget") |
                                rights.attr("eDieXcpDelegateTarget");
    EXPECT_TRUE(emblem.attr("_TaskEmblem__rm").equal(expected));
    EXPECT_EQ(nb::cast<int>(emblem.attr("_TaskEmblem__t")), static_cast<int>(_ETaskType::eFwHubTask));
    const nb::object runnable = Runnable(hub);
    EXPECT_TRUE(hub.attr("_dxUnit").is(runnable));
    EXPECT_TRUE(hub.attr("_dtaskProfile").is(hub.attr("_FwHub__mp")));
    EXPECT_FALSE(nb::cast<bool>(hub.attr("_FwHub__mp").attr("isExternalQueueOnSizeBlocking")));
    EXPECT_FALSE(nb::cast<bool>(hub.attr("isRunning")));
}

// The maker the main service's module installs at its load.
TEST_F(FwHub, ItsRunnableIsAMainServiceOverItsMonitor) {
    _SetSvcMainMaker(&_CreateSvcMain);
    const nb::object runnable = Runnable(Hub());
    EXPECT_TRUE(nb::isinstance(runnable, nb::module_::import_(modpath::svcmain).attr("_SvcMain")));
    EXPECT_TRUE(runnable.attr("_lcMonitorImpl").is(monFace));
}

// ---- Start.

TEST_F(FwHub, StartWithoutSemaphoreIsRefused) {
    const nb::object hub = Hub();
    ReportCapture capture;
    EXPECT_FALSE(nb::cast<bool>(hub.attr("_StartFwHub")(nb::none())));
    EXPECT_EQ(capture.Reports(), (Reports{Ftl(_EFwErrorCode::VFE_00197), Err(_EFwErrorCode::VUE_00002)}));
    EXPECT_FALSE(nb::cast<bool>(hub.attr("isRunning")));
}

TEST_F(FwHub, StartReturnsOnceTheRunnableHasPassedItsPreRunChecks) {
    const nb::object hub = Hub();
    ReportCapture capture;
    EXPECT_TRUE(Started(hub));
    EXPECT_TRUE(nb::cast<bool>(hub.attr("isRunning")));
    EXPECT_EQ(capture.Reports(), Reports{});
}

TEST_F(FwHub, StartOfATaskThatDoesNotRunAnswersFalse) {
    How("preRunFails");
    const nb::object hub = Hub();
    ReportCapture capture;
    EXPECT_FALSE(Started(hub));
    const Reports reports = capture.Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), Err(_EFwErrorCode::VUE_00003));
    EXPECT_FALSE(nb::cast<bool>(hub.attr("isRunning")));
}

// ---- The wait for the custom set-up.

enum class Finish { eDone, eTimersOff, eServiceFails, eNotNormal, eNotAwaiting, eNeverStarted, eTaskEnds, eModeLeaves };

struct FinishCase {
    const char* id;
    Finish finish;
    bool bResult;
    Reports reports;
};

class FwHubFinalize : public FwHub, public ::testing::WithParamInterface<FinishCase> {};

TEST_P(FwHubFinalize, EndsWithTheOutcomeOfTheServicesStart) {
    const FinishCase& c = GetParam();
    if (c.finish == Finish::eTimersOff) {
        Table({_EFwsID::eSvcMain, _EFwsID::eSvcDisp});
        Peer("timers_off")();
    } else {
        Table({_EFwsID::eSvcMain, _EFwsID::eSvcDisp, _EFwsID::eFwsTmrMgr});
    }
    if (c.finish == Finish::eServiceFails)
        How("fails", Peer("Ticker"));
    if (c.finish == Finish::eNeverStarted || c.finish == Finish::eTaskEnds || c.finish == Finish::eModeLeaves)
        How("noStart");  // as when coordinated shutdown came first
    ReportCapture capture;
    const nb::object hub = Hub();
    const nb::object rbl = Runnable(hub);
    if (c.finish == Finish::eNotAwaiting) {
        ASSERT_TRUE(nb::cast<bool>(rbl.attr("_StartFWCs")()));
    }
    if (c.finish == Finish::eServiceFails) {
        (void)Started(hub);  // running or not, by whether its thread has failed the start of the services yet
    } else if (c.finish != Finish::eNotNormal && c.finish != Finish::eNotAwaiting && c.finish != Finish::eNeverStarted) {
        ASSERT_TRUE(Started(hub));
    }
    if (c.finish == Finish::eNotNormal)
        nb::setattr(Lifecycle(), "normal", nb::bool_(false));

    std::thread ender;
    if (c.finish == Finish::eTaskEnds || c.finish == Finish::eModeLeaves) {
        ender = std::thread([&, c] {
            std::this_thread::sleep_for(50ms);
            const PyGILState_STATE gil = PyGILState_Ensure();
            if (c.finish == Finish::eTaskEnds)
                (void)hub.attr("_StopFwHub")();
            else
                nb::setattr(Lifecycle(), "normal", nb::bool_(false));
            PyGILState_Release(gil);
        });
    }
    const std::optional<bool> res = Within([&] { return nb::cast<bool>(hub.attr("_FinalizeCustomSetup")()); });
    if (ender.joinable()) {
        _DetachScope detached;
        ender.join();
    }
    ASSERT_TRUE(res.has_value()) << "the wait did not end";
    EXPECT_EQ(*res, c.bResult);
    Reports reports = capture.Reports();
    std::erase(reports, Err(_EFwErrorCode::VUE_00003));
    EXPECT_EQ(reports, c.reports);
    if (c.bResult) {
        EXPECT_FALSE(nb::cast<bool>(rbl.attr("_isAwaitingCustomSetup")));
    }
    if (c.finish == Finish::eDone || c.finish == Finish::eTimersOff) {
        EXPECT_TRUE(nb::cast<bool>(Peer("Dispatcher").attr("instance").attr("isRunning")));
        const nb::list handed = nb::borrow<nb::list>(Peer("handed"));
        ASSERT_EQ(nb::len(handed), c.finish == Finish::eDone ? 1u : 0u);
        if (c.finish == Finish::eDone) {
            EXPECT_TRUE(handed[0].is(Peer("Ticker").attr("instance")));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FwHubFinalize,
    ::testing::Values(FinishCase{"services_run", Finish::eDone, true, {}},
                      FinishCase{"services_run_timers_off", Finish::eTimersOff, true, {}},
                      FinishCase{"a_service_does_not_run", Finish::eServiceFails, false,
                                 {Ftl(_EFwErrorCode::VFE_00076), Err(_EFwErrorCode::VUE_00005)}},
                      FinishCase{"lifecycle_not_normal", Finish::eNotNormal, false, {Ftl(_EFwErrorCode::VFE_00081)}},
                      FinishCase{"not_awaiting", Finish::eNotAwaiting, true, {}},
                      FinishCase{"task_never_started", Finish::eNeverStarted, false, {Err(_EFwErrorCode::VUE_00005)}},
                      FinishCase{"task_ends_while_waiting", Finish::eTaskEnds, false, {Err(_EFwErrorCode::VUE_00005)}},
                      FinishCase{"lifecycle_leaves_normal_mode", Finish::eModeLeaves, false,
                                 {Err(_EFwErrorCode::VUE_00005)}}),
    [](const ::testing::TestParamInfo<FinishCase>& p_) { return std::string(p_.param.id); });

// ---- Shutdown requests.

TEST_F(FwHub, ShutdownRequestsReachTheRunnableUnchanged) {
    const nb::object hub = Hub();
    const nb::object request = nb::module_::import_(modpath::lcdelegatedefines).attr("_ELcSDRequest").attr("eRLcFailure");
    const nb::object comp = nb::module_::import_(modpath::lcconsts).attr("_ELcCompID").attr("eFwHub");
    const nb::object entry = nb::str("the fatal entry");
    How("answer", nb::bool_(false));
    EXPECT_FALSE(nb::cast<bool>(hub.attr("_ProcShutdownAction")(request, nb::arg("failedCompID_") = comp,
                                                                 nb::arg("frcError_") = entry, nb::arg("atask_") = hub)));
    How("answer", nb::bool_(true));
    EXPECT_TRUE(nb::cast<bool>(hub.attr("_ProcShutdownAction")(request)));
    const nb::object actions = Runnable(hub).attr("actions");
    ASSERT_EQ(nb::len(actions), 2u);
    EXPECT_TRUE(actions[0].equal(nb::make_tuple(request, comp, entry, hub)));
    EXPECT_TRUE(actions[1].equal(nb::make_tuple(request, nb::none(), nb::none(), nb::none())));

    const nb::object rbl = Runnable(hub);
    (void)hub.attr("CleanUp")();
    EXPECT_FALSE(nb::cast<bool>(hub.attr("_ProcShutdownAction")(request)));
    EXPECT_EQ(nb::len(nb::object(rbl.attr("actions"))), 2u);
}

// ---- Stop and clean-up.

TEST_F(FwHub, StopEndsTheTaskAndCleanUpReleasesRunnableAndProfile) {
    const nb::object hub = Hub();
    ASSERT_TRUE(Started(hub));
    ReportCapture capture;
    EXPECT_TRUE(nb::cast<bool>(hub.attr("_StopFwHub")()));
    EXPECT_TRUE(nb::cast<bool>(hub.attr("JoinTask")()));
    EXPECT_FALSE(nb::cast<bool>(hub.attr("isRunning")));
    EXPECT_EQ(capture.Reports(), Reports{});

    const nb::object rbl = Runnable(hub);
    const nb::object prf = hub.attr("_FwHub__mp");
    (void)hub.attr("CleanUp")();
    EXPECT_TRUE(rbl.attr("_rblType").is_none());
    EXPECT_TRUE(nb::cast<bool>(prf.attr("_bCleanedUp")));
    EXPECT_TRUE(hub.attr("_FwHub__mp").is_none());
    EXPECT_FALSE(Registered(hub));
    EXPECT_TRUE(hub.attr("taskEmblem").is_none());
    (void)hub.attr("CleanUp")();  // changes nothing
    EXPECT_FALSE(nb::cast<bool>(hub.attr("_StopFwHub")()));
    EXPECT_EQ(capture.Reports(), Reports{Err(_EFwErrorCode::VUE_00004)});
    EXPECT_TRUE(Registered(Hub())) << "a new framework main can be made";
}

// ---- Driven by the lifecycle delegate.

TEST_F(FwHub, TheLifecycleDelegateDrivesItThroughItsLink) {
    _SetFwHubMaker(&_MakeFwHubLink);
    (void)Inject();
    ReportCapture capture;
    const std::shared_ptr<_LcDelegate> d = Make();
    for (const _ELcCompID cid : {_ELcCompID::eLcDirector, _ELcCompID::eTMgr, _ELcCompID::eFwHub})
        ASSERT_TRUE(guard->_GSetLcOperationalState(cid, true));
    ASSERT_FALSE(d->_isInvalid()) << ::testing::PrintToString(capture.Reports());
    const std::shared_ptr<_AbsCoreTask> task = d->_fwHubTask();
    ASSERT_TRUE(task);
    EXPECT_TRUE(d->_PxyStartFwHub());
    EXPECT_TRUE(task->isRunning());
    EXPECT_TRUE(d->_PxyFinalizeSetup());
    mon->_ActivateCsdsByMR(20);
    const std::shared_ptr<_FatalLog> entry = FatalEntry();
    EXPECT_TRUE(d->_PxyOnProcSDRequest(_ELcSDRequest::eRLcFailure, _ELcCompID::eFwHub, entry, task, false));
    const nb::object actions = Peer("made")[nb::int_(-1)].attr("actions");
    ASSERT_EQ(nb::len(actions), 1u);
    const nb::object action = actions[0];
    EXPECT_TRUE(action[0].equal(nb::cast(_ELcSDRequest::eRLcFailure)));
    EXPECT_TRUE(action[1].equal(nb::cast(_ELcCompID::eFwHub)));
    EXPECT_EQ(_FwObjectOf<_FatalLog>(action[2]), entry);
    EXPECT_EQ(_CoreTaskOf(action[3]), task);
    (void)d->_PxyJoinFwHub(std::nullopt);
    EXPECT_FALSE(task->isRunning());
    EXPECT_EQ(capture.Reports(), Reports{});
    d->CleanUpByOwnerRequest(kPass);
    EXPECT_EQ(d->_fwHubTask(), nullptr);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
}  // namespace velmor::test
