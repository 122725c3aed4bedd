// The lifecycle manager's joins of application tasks and child processes and its
// termination of processes, in a running framework whose task manager and
// process-manager service the test stands in for with host objects.
#include <nanobind/nanobind.h>

#include "lcdirector_run_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/afwfacility.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/alogdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/support/text_format.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {
namespace VELMOR_TEST_FILE {

using namespace velmor;
using namespace velmor::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr long long kUid = 501010;
constexpr long long kPollMS = 100;
// The lower bound proves the rounding and this margin only caps the upper one: a wait of 3 polls
// must take at least 300 ms and less than 550 ms.
constexpr long long kLateMS = 250;  // scheduling noise allowed past the polls a wait must take

// A unit carries the attributes of both a task and a process agent under one number, so the same
// class serves both joins. End sets both termination flags for that reason. A unit made with
// ok=False refuses _Terminate and keeps its flags, and the joinable list leaves out agents that
// have already ended.
constexpr const char* kUnitsSource = R"(
import threading
class Unit:
    def __init__(self, uid, ok=True):
        self.taskUID = uid
        self._xprocessPID = uid
        self.isDetachedFromFW = False
        self.isTerminated = False
        self._isAttachedToFW = True
        self._isTerminated = False
        self.ok = ok
    def End(self):
        self.isTerminated = True
        self._isTerminated = True
    def EndIn(self, sec):
        t = threading.Timer(sec, self.End)
        t.daemon = True
        t.start()
    def _Terminate(self):
        if self.ok:
            self.End()
        return self.ok
class ProcDirector:
    isRunning = True
    def __init__(self, agents):
        self.agents = agents
    def _GetJoinableList(self, lstPIDs_=None):
        return [a for a in self.agents if not a._isTerminated and (lstPIDs_ is None or a._xprocessPID in lstPIDs_)]
import enum
class Ids(enum.IntEnum):
    First = 501010
)";

// The task manager as the task join asks it: the units it holds, filtered by the ids.
class XUnitsTMgr final : public _ITTMgr {
public:
    nb::list units;
    nb::object notJoinable = nb::none();
    // The outer optional is empty until the first query. The inner one records the filter as
    // passed, where no value means that all tasks were asked for.
    std::optional<std::optional<std::vector<long long>>> asked;
    // Units that have ended are still returned, and an id without a unit is simply absent from the
    // list. The second element is whatever the test put in notJoinable, whatever ids were asked
    // for.
    nb::object _GetXTasks(bool, bool, bool, std::optional<std::vector<long long>> lstUIDs_) override {
        asked = lstUIDs_;
        nb::list res;
        for (nb::handle u : units)
            if (!lstUIDs_ || std::find(lstUIDs_->begin(), lstUIDs_->end(), nb::cast<long long>(u.attr("taskUID"))) !=
                                 lstUIDs_->end())
                res.append(u);
        return nb::make_tuple(res, notJoinable);
    }
};

// The process-manager service as the service table holds it.
class XUnitsProcSvc final : public _IFwsMember {
public:
    explicit XUnitsProcSvc(nb::object face_) : face_(std::move(face_)) {}
    std::shared_ptr<_HCDRS> _fwsGate() const noexcept override { return nullptr; }
    // The pointer goes out with a reference of its own, so face_ keeps its reference when the
    // receiver drops the one it got.
    _object* _fwsFace() const noexcept override { return face_.inc_ref().ptr(); }

private:
    nb::object face_;
};

// The log manager's slot, which only the log manager writes otherwise.
struct LogSlot : _AbsLogDirector {
    using _AbsLogDirector::_PublishInstance;
    using _AbsLogDirector::_WithdrawInstance;
};

class LcManagerXUnits : public LcManagerRun {
protected:
    void SetUp() override {
        LcManagerRun::SetUp();
        mgr = Start();
        ASSERT_TRUE(mgr) << _LcFailure::AsStr();
        py = RunPython(kUnitsSource);
        // Read before the slot is overwritten, since tear-down restores the task manager from this
        // copy.
        realTMgr = _TTaskDirector();
        _SetTTaskDirector(tmgr);
        // Reports print plainly while the log manager is out of its slot: the capture reads them.
        logDirector = _AbsLogDirector::GetInstance();
        if (logDirector)
            (void)LogSlot::_WithdrawInstance(logDirector.get());
    }
    // The slots are restored while the framework is still up, and the Python namespace and the
    // manager are let go before the base class tears down. The multiprocessing switch is reset for
    // every test, so a test that turns it on need not clean up.
    void TearDown() override {
        if (logDirector)
            (void)LogSlot::_PublishInstance(logDirector);
        _SetTTaskDirector(realTMgr);
        if (procSvc)
            _CFwsTable::_SetFwsInst(_EFwsID::eSvcProcDirector, nullptr);
        _FwSSCommon::_SetSubsysMPDisabled(false);
        py = nb::dict();
        mgr.reset();
        LcManagerRun::TearDown();
    }
    nb::object Unit(long long uid_, bool bOk_ = true) { return py["Unit"](uid_, bOk_); }
    // The list and the caller share one Python object, so ending the returned unit is seen by a
    // join already waiting on it.
    nb::object Held(long long uid_) {
        nb::object u = Unit(uid_);
        tmgr->units.append(u);
        return u;
    }
    // Registers a process-manager service over agents_.
    void ProcDirector(nb::list agents_) {
        if (!_CFwsTable::_IsDefinedFws(_EFwsID::eSvcProcDirector))
            _CFwsTable::_InitTable();
        procSvc = std::make_shared<XUnitsProcSvc>(py["ProcDirector"](agents_));
        _CFwsTable::_SetFwsInst(_EFwsID::eSvcProcDirector, procSvc);
        ASSERT_EQ(_CFwsTable::_GetFwsInstance(_EFwsID::eSvcProcDirector), procSvc);
    }
    // Evaluating text keeps the Python type, which the timeouts depend on: 0.25 arrives as a float
    // and counts as seconds, 250 as an int and counts as milliseconds.
    static nb::object Eval(const char* expr_) { return RunPython(("r = " + std::string(expr_)).c_str())["r"]; }
    static long long Ms(Clock::time_point since_) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since_).count();
    }
    // The pair as (number joined, text of the units left).
    static std::pair<long long, std::string> Pair(nb::handle res_) {
        // The text is Python's own, so nothing left reads "None" and one task left reads
        // "[501010]".
        const nb::object left = res_[1];
        return {nb::cast<long long>(res_[0]), nb::str(nb::handle(left)).c_str()};
    }

    std::shared_ptr<_LcManager> mgr;
    nb::dict py;
    std::shared_ptr<XUnitsTMgr> tmgr = std::make_shared<XUnitsTMgr>();
    std::shared_ptr<_ITTMgr> realTMgr;
    // Null unless the test registered a service; tear-down clears the table entry only when it is
    // set.
    std::shared_ptr<XUnitsProcSvc> procSvc;
    std::shared_ptr<_AbsLogDirector> logDirector;
};

// ---- Waiting: polls of 100 ms, the elapsed time counted in whole polls.

struct WaitCase {
    const char* name;
    const char* timeout;  // a Python expression
    std::optional<double> endAfterSec;
    long long joined;
    const char* left;
    long long polls;
};
// A limit of 250 ms is no multiple of 100 and so takes 3 polls, 300 ms. A task ending after 350 ms
// is noticed at the fourth poll, at 400 ms, well before its limit of 1000 ms.
constexpr WaitCase kWaitCases[] = {
    {"SecondsRoundUpToWholePolls", "0.25", std::nullopt, 0, "[501010]", 3},
    {"MillisecondsRoundUpToWholePolls", "250", std::nullopt, 0, "[501010]", 3},
    {"TaskEndingWithinTheLimitCounts", "1000", 0.35, 1, "None", 4},
};

TEST_F(LcManagerXUnits, TaskJoinWaitsInWholePollsUntilTheLimitOrTheEnd) {
    for (const WaitCase& c : kWaitCases) {
        SCOPED_TRACE(c.name);
        // A unit from an earlier case never ends and has the same id, so leaving it in the list
        // would keep the third case from joining.
        tmgr->units = nb::list();
        nb::object u = Held(kUid);
        if (c.endAfterSec)
            (void)u.attr("EndIn")(*c.endAfterSec);
        nb::list ids;
        ids.append(kUid);
        const auto t0 = Clock::now();
        const nb::object res = mgr->_JoinTasks(ids, Eval(c.timeout));
        const long long ms = Ms(t0);
        EXPECT_EQ(Pair(res), std::make_pair(c.joined, std::string(c.left)));
        EXPECT_GE(ms, c.polls * kPollMS);
        EXPECT_LT(ms, c.polls * kPollMS + kLateMS);
    }
}

TEST_F(LcManagerXUnits, AStopRequestEndsAnUnlimitedTaskJoinAtTheNextPoll) {
    (void)Held(kUid);
    std::optional<std::pair<long long, std::string>> res;
    long long ms = 0;
    // One thread joins with timeout 0, which sets no limit, while the other requests the stop
    // after about 200 ms. The bound of 650 ms leaves room for the poll that notices it.
    RunOnAttachedThreads(2, [&](int i_) {
        if (i_ == 0) {
            const auto t0 = Clock::now();
            res = Pair(mgr->_JoinTasks(nb::none(), nb::int_(0)));
            ms = Ms(t0);
            return;
        }
        {
            // The scope covers the sleep alone, so the joining thread can run Python meanwhile and
            // the stop request is made attached again.
            _DetachScope detached;
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * kPollMS));
        }
        (void)mgr->_StopFW();
    });
    EXPECT_EQ(res, std::make_pair(0LL, std::string("[501010]")));
    EXPECT_LT(ms, 4 * kPollMS + kLateMS);
}

struct BadCase {
    const char* name;
    const char* ids;
    const char* timeout;
    bool bReported;  // UE_00242
};
// One bad id spoils the whole list, as GoodThenZero shows. A bad timeout gives the same neutral
// pair but without UE_00242.
constexpr BadCase kBadCases[] = {
    {"Zero", "[0]", "None", true},
    {"Negative", "[-1]", "None", true},
    {"Text", "['501010']", "None", true},
    {"Float", "[1.5]", "None", true},
    {"GoodThenZero", "[501010, 0]", "None", true},
    {"BadTimeout", "[501010]", "'x'", false},
    {"NegativeTimeout", "[501010]", "-5", false},
};

TEST_F(LcManagerXUnits, ABadIdOrTimeoutAnswersNeutrallyWithoutWaiting) {
    (void)Held(kUid);
    for (const BadCase& c : kBadCases) {
        SCOPED_TRACE(c.name);
        ReportCapture capture;
        const auto t0 = Clock::now();
        EXPECT_EQ(Pair(mgr->_JoinTasks(Eval(c.ids), Eval(c.timeout))), std::make_pair(0LL, std::string("None")));
        // The held unit is still running, so a join that accepted the arguments would have spent
        // at least one poll.
        EXPECT_LT(Ms(t0), kPollMS);
        EXPECT_EQ(Has(capture.Reports(), Err(_EFwErrorCode::UE_00242)), c.bReported) << capture.Text();
    }
}

TEST_F(LcManagerXUnits, TasksThatCannotBeJoinedAreNamedAndHandedBack) {
    // No unit is held, so the pair can only come from this list: the count stays 0 and the ids
    // come back as the second element.
    tmgr->notJoinable = Eval("[7, 8]");
    for (const char* ids : {"[7, 8]", "None"}) {
        SCOPED_TRACE(ids);
        ReportCapture capture;
        EXPECT_EQ(Pair(mgr->_JoinTasks(Eval(ids), nb::none())), std::make_pair(0LL, std::string("[7, 8]")));
        EXPECT_TRUE(Has(capture.Reports(), Err(_EFwErrorCode::UE_00245)));
        EXPECT_NE(capture.Text().find("7, 8"), std::string::npos) << capture.Text();
    }
}

TEST_F(LcManagerXUnits, IdsOfNoJoinableTaskCountAsJoinedAtOnce) {
    const auto t0 = Clock::now();
    // The count follows the ids as given, duplicates included: 5, 6 and 6 make 3.
    EXPECT_EQ(Pair(mgr->_JoinTasks(Eval("[5, 6, 6]"), nb::none())), std::make_pair(3LL, std::string("None")));
    EXPECT_LT(Ms(t0), kPollMS);
}

TEST_F(LcManagerXUnits, EnumerationMembersStandForTheirValueAndTheMainTaskAlonePicksAll) {
    nb::object u = Held(kUid);
    // Ended beforehand, so the join finds it finished and counts 1 without needing a limit.
    u.attr("End")();
    nb::list ids;
    ids.append(py["Ids"].attr("First"));
    EXPECT_EQ(Pair(mgr->_JoinTasks(ids, nb::none())), std::make_pair(1LL, std::string("None")));
    ASSERT_TRUE(tmgr->asked);
    // The enumeration member must reach the task manager as the plain number 501010.
    EXPECT_EQ(*tmgr->asked, std::optional(std::vector<long long>{kUid}));

    // No main task is published: asking for it alone asks for all tasks.
    EXPECT_EQ(Pair(mgr->_JoinTasks(Eval("[__import__('velmorrte.api').api.EXmsgPredefinedID.MainTask]"), nb::none())),
              std::make_pair(1LL, std::string("None")));
    EXPECT_EQ(*tmgr->asked, std::nullopt);
}

TEST_F(LcManagerXUnits, WithMultiprocessingOffProcessesAreNeitherJoinedNorTerminated) {
    _FwSSCommon::_SetSubsysMPDisabled(true);
    // No process service is registered here, yet the answers are neutral and not the -1 of a
    // missing service, so the switch is consulted before the service.
    EXPECT_EQ(Pair(mgr->_JoinProcesses(nb::none(), nb::none())), std::make_pair(0LL, std::string("None")));
    EXPECT_EQ(nb::cast<long long>(mgr->_TerminateProcesses(nb::none())), 0);
}

struct TerminateCase {
    const char* name;
    const char* pids;
    bool bService;
    long long result;
    std::optional<_EFwErrorCode> report;
};
// A bad pid or a missing service gives -1 with a report, while a valid pid that matches no agent
// gives 0 and no fault.
const TerminateCase kTerminateCases[] = {
    {"ZeroAfterAGoodPid", "[501010, 0]", true, -1, _EFwErrorCode::UE_00256},
    {"TextPid", "['11']", true, -1, _EFwErrorCode::UE_00256},
    {"NoService", "None", false, -1, _EFwErrorCode::VFE_00971},
    {"UnknownPid", "[99]", true, 0, std::nullopt},
};

TEST_F(LcManagerXUnits, TerminationChecksThePidsAndTheServiceFirst) {
    for (const TerminateCase& c : kTerminateCases) {
        SCOPED_TRACE(c.name);
        nb::list agents;
        agents.append(Unit(kUid));
        if (c.bService)
            ProcDirector(agents);
        ReportCapture capture;
        EXPECT_EQ(nb::cast<long long>(mgr->_TerminateProcesses(Eval(c.pids))), c.result);
        // The missing service is looked for in its Ftl form, the bad pids in their Err form.
        if (c.report)
            EXPECT_TRUE(Has(capture.Reports(), c.report == _EFwErrorCode::VFE_00971 ? Ftl(*c.report) : Err(*c.report)))
                << capture.Text();
        else
            EXPECT_EQ(Faults(capture.Reports()), std::vector<std::string>{});
        // In ZeroAfterAGoodPid the first pid does match this agent, so its untouched flag shows
        // that the whole list is checked before anything is terminated.
        EXPECT_FALSE(nb::cast<bool>(agents[0].attr("_isTerminated")));
        if (procSvc) {
            // Clears the entry between cases, because NoService follows cases that registered one.
            _CFwsTable::_SetFwsInst(_EFwsID::eSvcProcDirector, nullptr);
            procSvc.reset();
        }
    }
}

TEST_F(LcManagerXUnits, TerminationCountsAndNamesOnlyTheProcessesItTerminated) {
    nb::list agents;
    agents.append(Unit(11));
    agents.append(Unit(12, false));  // refuses to terminate
    agents.append(Unit(13));
    ProcDirector(agents);
    ReportCapture capture;
    // Saved so that the mode can be put back once the termination has printed its line.
    const bool bRelMode = _LogConfig::_Current().bRM;
    _LogConfig::_DepInjection(_EDepInjCmd::eInject, false);  // information lines print outside release mode
    // Three agents are asked and 12 refuses, so the count is 2 and the line below names 11 and 13
    // only.
    EXPECT_EQ(nb::cast<long long>(mgr->_TerminateProcesses(nb::none())), 2);
    _LogConfig::_DepInjection(_EDepInjCmd::eInject, bRelMode);
    const std::string line = _FormatText(Txt(_EFwPhraseID::eLogMsg_LcManager_TID_074), 2, "11, 13");
    EXPECT_EQ(Count(capture.Text(), line), 1U) << capture.Text();
    // Agents 11 and 13 are no longer in the joinable list, and a refusal alone yields 0, not the
    // -1 of an error.
    EXPECT_EQ(nb::cast<long long>(mgr->_TerminateProcesses(nb::none())), 0);  // the one left refuses again
}

TEST_F(LcManagerXUnits, AProcessEndingWithinTheLimitCountsAsJoined) {
    nb::list agents;
    agents.append(Unit(21));
    agents.append(Unit(22));
    ProcDirector(agents);
    (void)agents[0].attr("EndIn")(0.35);
    const auto t0 = Clock::now();
    // Agent 22 never ends, so returning after about 400 ms also shows that the pid filter keeps it
    // out of the wait.
    const nb::object res = mgr->_JoinProcesses(Eval("[21]"), nb::int_(1000));
    const long long ms = Ms(t0);
    EXPECT_EQ(Pair(res), std::make_pair(1LL, std::string("None")));
    EXPECT_GE(ms, 4 * kPollMS);
    EXPECT_LT(ms, 4 * kPollMS + kLateMS);

    // One that keeps running is handed back as its agent.
    const nb::object left = mgr->_JoinProcesses(Eval("[22]"), Eval("0.1"));
    EXPECT_EQ(nb::cast<long long>(left[0]), 0);
    // The process join hands back the agent object itself, where the task join hands back ids.
    EXPECT_TRUE(nb::object(left[1][0]).is(agents[1]));
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
