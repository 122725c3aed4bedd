// The lifecycle state from C++: the component-to-flag table, the reporter kinds through
// the task seam, and the apply step's all-or-nothing exits and further group failures.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "released_entries.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_AbsCoreTask;
using velmor::_EFrcRecTaskType;
using velmor::_ELcCompID;
using velmor::_ELcPhaseFlag;
using velmor::_LcPhase;
using velmor::_LcPhaseRequest;
using Reports = std::vector<std::string>;

// One value shared by the failure history, the phase under test and the owner's clean-up request,
// which has to present it.
constexpr long long kPass = 31;

// A framework task through the seam; its host thread is the calling thread unless told.
class FakeTask : public _AbsCoreTask {
public:
    // Together with core this decides the reporter kind: an invalid task counts as no task, and a
    // valid one is a task or a thread depending on core.
    bool valid = true;
    bool core = true;
    std::optional<long long> thread;
    bool driftingThread = false;  // a different thread at every question
    // Mutable because the question about the thread is a const method. With the start at 1 the
    // answers run 1, 2, 3, so no two agree.
    mutable std::atomic<long long> drift{1};

    std::optional<long long> dtaskUID() const override { return 1002; }
    std::optional<std::string> dtaskName() const override { return "Worker"; }
    bool isValid() const override { return valid; }
    bool isCoreTask() const override { return core; }
    // The drifting answer comes first, then a fixed thread UID, and only then the calling
    // thread's. Setting thread therefore has no effect while driftingThread is on.
    std::optional<long long> dHThrdUID() const override {
        if (driftingThread)
            return drift.fetch_add(1);
        return thread ? thread : velmor::_CurHostThreadRef().uid;
    }
    std::optional<std::string> dHThrdName() const override { return "WorkerThread"; }
};

// A fatal entry as the logging hands it on: with its impact.
std::shared_ptr<velmor::_LogItem> Fatal() {
    // The impact is set in a separate step after creation, and a clone made from this entry is
    // what the record manager accepts.
    auto entry = velmor::_FatalLog::Create({.ej = {.errLogType = velmor::_ELogType::FTL, .errCode = 123}});
    entry->_SetErrorImpact(velmor::_EErrorImpact::eByFatalError);
    return velmor::test::ReleasedAtTestEnd(entry);
}

class LcPhaseTest : public testing::Test {
protected:
    // Published failures mark a history; each test starts without a published one.
    void SetUp() override {
        (void)velmor::test::RunPython("pass");
        // A fresh history for each test, followed by dropping the published failure, so no test
        // sees what an earlier one left behind.
        velmor::_LcFailure::_SetLcXPhaseHistory(std::make_shared<velmor::_LcXPhaseHistory>(kPass));
        velmor::_LcFailure::_ClearInstance();
    }
    // Runs before the phase member is destroyed. Some tests have already cleaned up by then, so a
    // repeated request must be harmless.
    void TearDown() override { phase.CleanUpByOwnerRequest(kPass); }

    // Requests a failure: the empty second argument means failed, where true means started and
    // false stopped. The default entry is evaluated at each call, so two calls without an entry
    // never share one.
    [[nodiscard]] bool Fail(_ELcCompID cid_, std::shared_ptr<_AbsCoreTask> task_ = nullptr,
                            std::shared_ptr<velmor::_LogItem> entry_ = Fatal()) {
        return phase._SetLcPhase(_LcPhaseRequest::Of(cid_, std::nullopt, std::move(entry_), std::move(task_)));
    }

    _LcPhase phase{kPass};
};

// started is optional because a component may have no started flag, as the LcPxy row shows;
// stopped and failed exist for each row.
struct FlagsCase {
    const char* name;
    _ELcCompID cid;
    std::optional<_ELcPhaseFlag> started;
    _ELcPhaseFlag stopped, failed;
};
using enum _ELcPhaseFlag;
// Some components report through a flag of a wider group: FwDspr through the FwComp flags, FwThrd
// through the MiscComp ones. LcPxy shares the stopped and failed flags of LcDirector.
const FlagsCase kFlagsCases[] = {
    {"LcDirector", _ELcCompID::eLcDirector, ebfLcStarted, ebfLcStopped, ebfLcFailed},
    {"LcPxy", _ELcCompID::eLcPxy, std::nullopt, ebfLcStopped, ebfLcFailed},
    {"TMgr", _ELcCompID::eTMgr, ebfTMgrStarted, ebfTMgrStopped, ebfTMgrFailed},
    {"FwHub", _ELcCompID::eFwHub, ebfFwHubStarted, ebfFwHubStopped, ebfFwHubFailed},
    {"FwDspr", _ELcCompID::eFwDspr, ebfFwCompStarted, ebfFwCompStopped, ebfFwCompFailed},
    {"MainXTask", _ELcCompID::eMainXTask, ebfMainXTaskStarted, ebfMainXTaskStopped, ebfMainXTaskFailed},
    {"XTask", _ELcCompID::eXTask, ebfXTaskStarted, ebfXTaskStopped, ebfXTaskFailed},
    {"UThrd", _ELcCompID::eUThrd, ebfUThreadStarted, ebfUThreadStopped, ebfUThreadFailed},
    {"FwThrd", _ELcCompID::eFwThrd, ebfMiscCompStarted, ebfMiscCompStopped, ebfMiscCompFailed},
};
class LcCompFlagsTable : public testing::TestWithParam<FlagsCase> {};
TEST_P(LcCompFlagsTable, MapsTheComponent) {
    const FlagsCase& c = GetParam();
    const velmor::_LcCompFlags flags = velmor::LcCompFlags(c.cid);
    EXPECT_EQ(flags.started, c.started);
    EXPECT_EQ(flags.stopped, c.stopped);
    EXPECT_EQ(flags.failed, c.failed);
}
INSTANTIATE_TEST_SUITE_P(Table, LcCompFlagsTable, testing::ValuesIn(kFlagsCases),
                         [](const testing::TestParamInfo<FlagsCase>& p) { return std::string(p.param.name); });

TEST(LcPhaseFlags, CombinedFlagIsAnOverlapTest) {
    // One common bit is enough: ebfTMgrStarted against a combination of three started flags is a
    // hit, though the other two are missing.
    EXPECT_TRUE(velmor::IsLcBitFlagSet(ebfTMgrStarted, ebfLcStarted | ebfTMgrStarted | ebfFwHubStarted));
    // 65535 has the low 16 bits all set, so no failed flag may lie among them.
    EXPECT_FALSE(velmor::IsAnyFailedBitFlagSet(65535));
    EXPECT_TRUE(velmor::IsLcBitMaskExclusive(0));
    // 3 has two bits set and so is not exclusive, while an empty mask counts as exclusive.
    EXPECT_FALSE(velmor::IsLcBitMaskExclusive(3));
}

// given tells whether a task is passed at all; without one, valid and core play no part in the
// result.
struct KindCase {
    const char* name;
    bool given, valid, core;
    _EFrcRecTaskType kind;
};
constexpr KindCase kKindCases[] = {{"NoTask", false, true, true, _EFrcRecTaskType::eByHThrd},
                                   {"InvalidTask", true, false, true, _EFrcRecTaskType::eByHThrd},
                                   {"CoreThread", true, true, false, _EFrcRecTaskType::eByThrd},
                                   {"CoreTask", true, true, true, _EFrcRecTaskType::eByTsk}};
class FrcRecTaskKind : public testing::TestWithParam<KindCase> {};
TEST_P(FrcRecTaskKind, FollowsTheSeam) {
    const KindCase& c = GetParam();
    FakeTask task;
    task.valid = c.valid;
    task.core = c.core;
    // A null pointer and an invalid task must lead to the same kind, so callers need not check
    // validity first.
    EXPECT_EQ(velmor::_FrcRecTaskTypeOf(c.given ? &task : nullptr), c.kind);
}
INSTANTIATE_TEST_SUITE_P(Table, FrcRecTaskKind, testing::ValuesIn(kKindCases),
                         [](const testing::TestParamInfo<KindCase>& p) { return std::string(p.param.name); });

TEST_F(LcPhaseTest, CoreTaskRecordReportsByTask) {
    auto task = std::make_shared<FakeTask>();
    ASSERT_TRUE(Fail(_ELcCompID::eTMgr, task));
    const auto view = phase.lcFrcPanel();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isReportedByCoreTask());
    // The host thread's name comes from the task, not from the thread that runs the test.
    EXPECT_EQ(view->hostThreadName(), velmor::_LogValue("WorkerThread"));
}

// Both tasks answer with UID 1002, so only the host thread tells them apart. The second failure
// sets the same mask bit again, which leaves the mask unchanged, yet it must still add a second
// record.
TEST_F(LcPhaseTest, FurtherGroupMemberFailureGetsItsOwnRecord) {
    auto first = std::make_shared<FakeTask>();
    auto second = std::make_shared<FakeTask>();
    second->thread = -5;  // another host thread
    velmor::test::ReportCapture capture;
    ASSERT_TRUE(Fail(_ELcCompID::eXTask, first));
    EXPECT_TRUE(Fail(_ELcCompID::eXTask, second));
    EXPECT_EQ(phase._numFrcRecords(), 2U);
    EXPECT_EQ(phase._mask(), ebfXTaskFailed);
    EXPECT_EQ(capture.Reports(), Reports{});
}

TEST_F(LcPhaseTest, FailedAddLeavesNoRecordBehind) {
    auto task = std::make_shared<FakeTask>();
    task->driftingThread = true;  // the record cannot be found again right after its add
    const auto entry = Fatal();
    // Kept from before the attempt, because a failed step must also leave the caller's entry with
    // the impact it came with.
    const auto impact = entry->errorImpact();
    velmor::test::ReportCapture capture;
    // A started state comes first so that the undoing is visible: the mask must return to
    // ebfTMgrStarted, not merely to zero.
    ASSERT_TRUE(phase._SetLcPhase(_LcPhaseRequest::Of(_ELcCompID::eTMgr, true)));
    EXPECT_FALSE(Fail(_ELcCompID::eTMgr, task, entry));
    EXPECT_EQ(phase._mask(), ebfTMgrStarted);
    EXPECT_EQ(phase._numFrcRecords(), 0U);
    EXPECT_EQ(entry->errorImpact(), impact);
    // The refusal is reported exactly once, although the mask, the record and the entry's impact
    // are all taken back.
    EXPECT_EQ(capture.Reports(), Reports{"FTL -6413"});
    EXPECT_FALSE(phase.hasLcAnyFailureState());
}

// A task asked about its host thread in the middle of the apply step, while the mask
// holds the failure the step then takes back: it notes the lock-free failure answer.
class PeekingTask : public FakeTask {
public:
    // Drifting is switched on here so that the record is not found again and the step has to take
    // its failure back. The phase is held by reference and must outlive the task.
    explicit PeekingTask(const _LcPhase& phase_) : phase(phase_) { driftingThread = true; }
    // Notes the answer before the base class gives the next thread UID, so each question put to
    // the task leaves one sample.
    std::optional<long long> dHThrdUID() const override {
        seen.push_back(phase._hasLcAnyFailureStateNow());
        return FakeTask::dHThrdUID();
    }
    const _LcPhase& phase;
    mutable std::vector<bool> seen;
};

TEST_F(LcPhaseTest, LockFreeFailureTestSeesNoHalfAppliedFailure) {
    auto task = std::make_shared<PeekingTask>(phase);
    velmor::test::ReportCapture capture;
    ASSERT_TRUE(phase._SetLcPhase(_LcPhaseRequest::Of(_ELcCompID::eTMgr, true)));
    EXPECT_FALSE(Fail(_ELcCompID::eTMgr, task));
    // Without a sample the comparison below would hold for two empty vectors and prove nothing.
    ASSERT_FALSE(task->seen.empty());
    // Every sample must be false: a failure that is later taken back must not show in the
    // lock-free answer.
    EXPECT_EQ(task->seen, std::vector<bool>(task->seen.size(), false));
    EXPECT_FALSE(phase._hasLcAnyFailureStateNow());
}

// The same task noting the settled answer: in the middle of a step the mask it reads
// is not yet the one the step ends with, so the answer must send the caller to the lock.
class SettledPeekingTask : public FakeTask {
public:
    explicit SettledPeekingTask(const _LcPhase& phase_) : phase(phase_) { driftingThread = true; }
    std::optional<long long> dHThrdUID() const override {
        // Here true would allow a caller to do without the lock, so false is the cautious answer,
        // unlike in PeekingTask, where false means no failure.
        seen.push_back(phase._isSettledFailureFree());
        return FakeTask::dHThrdUID();
    }
    const _LcPhase& phase;
    mutable std::vector<bool> seen;
};

TEST_F(LcPhaseTest, SettledAnswerIsNeverGivenInTheMiddleOfAStep) {
    auto task = std::make_shared<SettledPeekingTask>(phase);
    velmor::test::ReportCapture capture;
    ASSERT_TRUE(phase._SetLcPhase(_LcPhaseRequest::Of(_ELcCompID::eTMgr, true)));
    // The settled answer is true before the step, false at every sample within it, and true again
    // once the failure is undone. The checks around the step rule out an answer that is simply
    // always false.
    EXPECT_TRUE(phase._isSettledFailureFree());
    EXPECT_FALSE(Fail(_ELcCompID::eTMgr, task));
    ASSERT_FALSE(task->seen.empty());
    EXPECT_EQ(task->seen, std::vector<bool>(task->seen.size(), false));
    EXPECT_TRUE(phase._isSettledFailureFree());
}

// The lock-free failure test answers as the locked one after each kind of change.
struct FailureTestCase {
    const char* name;
    // A plain function pointer suffices because the lambdas in the table capture nothing; they
    // work only on the phase handed in.
    void (*change)(_LcPhase&);
    bool failed;
};
// The last row is the surprising one: a phase cleaned up by its owner answers as failed although
// no failure was ever set, so code asking late does not take it for a healthy one.
const FailureTestCase kFailureTestCases[] = {
    {"Fresh", [](_LcPhase&) {}, false},
    {"Started", [](_LcPhase& p_) { (void)p_._SetLcPhase(_LcPhaseRequest::Of(_ELcCompID::eTMgr, true)); }, false},
    {"Failed", [](_LcPhase& p_) { (void)p_._SetLcPhase(_LcPhaseRequest::Of(_ELcCompID::eFwHub, std::nullopt, Fatal())); }, true},
    {"CleanedUp", [](_LcPhase& p_) { p_.CleanUpByOwnerRequest(kPass); }, true},
};
class LcPhaseFailureTest : public LcPhaseTest, public testing::WithParamInterface<FailureTestCase> {};
TEST_P(LcPhaseFailureTest, LockFreeAnswersAsTheLockedOne) {
    // The capture is in place before the change, so that reports raised by the change fall within
    // it.
    velmor::test::ReportCapture capture;
    GetParam().change(phase);
    EXPECT_EQ(phase._hasLcAnyFailureStateNow(), GetParam().failed);
    EXPECT_EQ(phase.hasLcAnyFailureState(), GetParam().failed);
}
TEST_P(LcPhaseFailureTest, SettledAnswerHoldsOnlyWhereTheLockedOneIsFalse) {
    velmor::test::ReportCapture capture;
    GetParam().change(phase);
    // Between steps the settled answer is the exact opposite of the locked one. During a step it
    // may be false without any failure, so the equality holds only because no step is running
    // here.
    EXPECT_EQ(phase._isSettledFailureFree(), !phase.hasLcAnyFailureState());
}
INSTANTIATE_TEST_SUITE_P(Table, LcPhaseFailureTest, testing::ValuesIn(kFailureTestCases),
                         [](const testing::TestParamInfo<FailureTestCase>& p) { return std::string(p.param.name); });

TEST_F(LcPhaseTest, QueriesWaitForATransitionOnAnotherThread) {
    // The manager has to be started first, so that thread 0 below makes a real move from started
    // to stopped.
    ASSERT_TRUE(phase._SetLcPhase(_LcPhaseRequest::Of(_ELcCompID::eTMgr, true)));
    velmor::test::RunOnAttachedThreads(4, [this](int i_) {
        // Only thread 0 writes; the other three just query the phase.
        if (i_ == 0)
            (void)phase._SetLcPhase(_LcPhaseRequest::Of(_ELcCompID::eTMgr, false));
        else
            EXPECT_NE(phase.isTaskManagerStarted(), phase.isTaskManagerStopped());
    });
    EXPECT_TRUE(phase.isTaskManagerStopped());
}

}  // namespace VELMOR_TEST_FILE
}  // namespace

namespace {
namespace VELMOR_TEST_FILE {

// Built on the phase fixture for its set-up, but the tests work on a manager of their own, apart
// from the one the phase uses.
class FrcRecMgrTest : public LcPhaseTest {
protected:
    // The manager takes clones only, so this is the shortest way to an entry it accepts.
    static std::shared_ptr<velmor::_LogItem> Clone() { return Fatal()->Clone(); }
    velmor::_FrcRecMgr mgr;
};

TEST_F(FrcRecMgrTest, EmptyManagerAnswersNothing) {
    EXPECT_EQ(mgr.size(), 0U);
    EXPECT_EQ(mgr.firstFrcRecord(), nullptr);
    EXPECT_EQ(mgr.FindFrcRecord(_ELcCompID::eTMgr, nullptr), nullptr);
    EXPECT_EQ(mgr.ToString(), std::nullopt);
    // A clean-up with no records must be harmless and leave the manager empty.
    mgr.CleanUp();
    EXPECT_EQ(mgr.size(), 0U);
}

TEST_F(FrcRecMgrTest, LaterRecordWinsTheSearch) {
    ASSERT_TRUE(mgr.AddFrcRecord(_ELcCompID::eTMgr, Clone(), nullptr));
    ASSERT_TRUE(mgr.AddFrcRecord(_ELcCompID::eTMgr, Clone(), nullptr));
    EXPECT_EQ(mgr.size(), 2U);
    // Both records match the same component and no task, so the search has to prefer the later
    // one, while firstFrcRecord() keeps giving the oldest.
    const auto found = mgr.FindFrcRecord(_ELcCompID::eTMgr, nullptr);
    EXPECT_NE(found, mgr.firstFrcRecord());
    EXPECT_TRUE(found->Hash().has_value());
    mgr.CleanUp();
    // The record found earlier is still held here, but the manager's clean-up has cleaned it too,
    // so it no longer has a hash.
    EXPECT_EQ(found->Hash(), std::nullopt);
    EXPECT_EQ(mgr.size(), 0U);
}

TEST_F(FrcRecMgrTest, RecordsRenderOldestFirst) {
    const auto source = Fatal();  // one entry: the three records' texts agree, time stamp included
    // Each record gets its own clone, as a clone handed to the manager is not shared between
    // records.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(mgr.AddFrcRecord(_ELcCompID::eXTask, source->Clone(), nullptr));
    const auto text = [](velmor::_EFwPhraseID id_) { return velmor::_FwTDbCore::GetText(id_); };
    const std::string one = mgr.firstFrcRecord()->ToString().value_or("");
    // The first phrase follows the oldest record once. The numbered phrase then precedes each
    // further record, counting from 1, so three records give the numbers 1 and 2.
    const std::string expected = one + text(velmor::_EFwPhraseID::eLcPhaseImpl_FrcList_ToString_001) +
                                 velmor::_FormatText(text(velmor::_EFwPhraseID::eLcPhaseImpl_FrcList_ToString_002), 1) +
                                 one + velmor::_FormatText(text(velmor::_EFwPhraseID::eLcPhaseImpl_FrcList_ToString_002), 2) +
                                 one;
    EXPECT_EQ(mgr.ToString(), expected);
}

TEST_F(FrcRecMgrTest, RefusesWhatIsNoFatalClone) {
    velmor::test::ReportCapture capture;
    // An original entry is refused although it is fatal; the next call has a proper clone but no
    // component.
    EXPECT_FALSE(mgr.AddFrcRecord(_ELcCompID::eTMgr, Fatal(), nullptr));
    EXPECT_FALSE(mgr.AddFrcRecord(std::nullopt, Clone(), nullptr));
    EXPECT_EQ(mgr.size(), 0U);
    // Each refusal gives two reports, -6408 and then -6413, so two refused calls leave four in
    // this order.
    EXPECT_EQ(capture.Reports(), (Reports{"FTL -6408", "FTL -6413", "FTL -6408", "FTL -6413"}));
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
