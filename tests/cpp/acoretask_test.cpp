// The abstract framework task over a real emblem, error holder and phase object: the
// fields after construction, the API context with its memory, the phase predicates over
// every phase, the kind and identity queries, the neutral answers of a cleaned-up task,
// the life-sign blocks, the templates, the self check, the run values, the phase
// changes and the failure report that reaches the lifecycle.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_xids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcifs.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using namespace velmor;
using S = _ETaskState;
using Ctx = _ETaskApiContextID;
using Scr = _ETaskSelfCheckResultID;

// Checked at compile time: the concrete task must convert to the abstract one, and deleting it
// through a base pointer must run its own destructor.
static_assert(std::is_base_of_v<_AbsCoreTask, _CoreTask>);
static_assert(std::has_virtual_destructor_v<_CoreTask>);

// A lifecycle delegate that notes for which task it was asked about a failure.
class NotedDelegate final : public _ILcDelegate {
public:
    NotedDelegate() : _ILcDelegate(1) {}
    // A shared reference, so it keeps the noted task alive until it is reset or overwritten by the
    // next question.
    std::shared_ptr<_AbsCoreTask> askedFor;
    bool _PxyHasLcCompAnyFailureState(_ELcCompID, std::shared_ptr<_AbsCoreTask> atask_) override {
        askedFor = std::move(atask_);
        return true;  // already failed: the report stops here
    }
};

// A task whose concrete part is a few switches; it reaches the lifecycle through a
// client of its own and counts the hooks the templates call.
class ProbeTask final : public _AbsCoreTask {
public:
    // Tests flip this switch by hand. It is independent of CleanUp, so a cleaned-up probe does not
    // count as invalid until a test says so. It is atomic because phase queries may run on several
    // threads.
    std::atomic<bool> invalid{false};
    // Counts the start, stop, join and self-check hooks together. Passing on the delegate has a
    // counter of its own, so the two do not mix.
    std::atomic<int> hookCalls{0};
    std::atomic<int> propagated{0};
    Scr ownCheck = Scr::eScrOK;
    _LcDelegateClient client;

    // Cleans up the client even in tests that build a bare probe on the stack and never call
    // CleanUp.
    ~ProbeTask() override { client.CleanUp(); }
    bool _isInvalid() override { return invalid.load(); }
    // Points into the task itself, so the pointer is valid only as long as the probe lives.
    _LcDelegateClient* _lcClient() noexcept override { return &client; }
    bool _StartTask(std::shared_ptr<_SemaphoreBase>, std::shared_ptr<_ATaskActPreCheck>,
                    std::shared_ptr<_AbsCoreTask>) override {
        // Counts the call and answers true in one expression, since the incremented counter is
        // above zero.
        return ++hookCalls > 0;
    }
    bool _StopTask(bool, std::shared_ptr<_SemaphoreBase>, std::shared_ptr<_ATaskActPreCheck>,
                   std::shared_ptr<_AbsCoreTask>) override {
        return ++hookCalls > 0;
    }
    bool _JoinTask(std::shared_ptr<_Timeout>, std::shared_ptr<_ATaskActPreCheck>, std::shared_ptr<_AbsCoreTask>) override {
        return ++hookCalls > 0;
    }
    void _PropagateLcDelegate() override { ++propagated; }
    Scr _PcSelfCheck() override {
        ++hookCalls;
        return ownCheck;
    }
    std::shared_ptr<_TaskXSheet> _xcard() override { return sheet; }
    std::shared_ptr<_TaskXSheet> sheet = _TaskXSheet::Create({});
};

// Both names are pasted into Python source by MakeTask, so they must match the enum members'
// spelling. A wrong name raises there instead of giving a wrong kind.
struct TaskKind {
    const char* type;   // member of _ETaskType
    const char* right;  // member of _ETaskRightFlag
    bool autoEnclosed = false;
};
constexpr TaskKind kCoreTask{"eCoreTask", "eCoreTask"};

// A task completed as a concrete constructor completes it, in its order: state mutex,
// host thread, app-task link, emblem, error holder, phase object.
std::shared_ptr<ProbeTask> MakeTask(S phase_, TaskKind kind_ = kCoreTask, nb::handle thread_ = nb::none()) {
    // Builds the emblem and the error holder in Python. The one autoEnclosed switch sets both
    // enclosing flags, and the holder gets a mutex of its own, separate from the state mutex made
    // below.
    const std::string src = std::string(R"(
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.coretaskerror import _CoreTaskError
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskemblem import _TaskEmblem
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _ETaskRightFlag as R, _ETaskType as T
encl = )") + (kind_.autoEnclosed ? "True" : "False") + R"(
emblem = _TaskEmblem(taskName_="Probe", taskID_=1005, threadUID_=1, threadNID_=5, taskType_=T.)" + kind_.type +
                            R"(, trMask_=R.)" + kind_.right + R"(, bEnclHThrd_=encl, bAEnclHThrd_=encl)
holder = _CoreTaskError(_Mutex(), emblem)
)";
    const nb::dict ns = test::RunPython(src.c_str());
    auto task = std::make_shared<ProbeTask>();
    const std::shared_ptr<_Mutex> mtx = _Mutex::Create();
    task->_tstMtx(mtx);
    auto ph = std::make_shared<_TaskPhase>();
    // Constructs the phase object directly in the wanted phase, so a test can begin in any phase
    // without walking through the changes that lead to it. It has no owner. The test of an ended
    // host thread needs one and therefore swaps in another phase object.
    ph->_Construct({}, nullptr, mtx, phase_);
    // With the default None the task has no host thread, so it is neither the current task nor
    // alive, whatever its phase.
    task->_dHThrd(_HostThreadOfPy(thread_));
    task->_utConn(nullptr);
    task->_tskBadge(_FwObjectOf<_TaskEmblem>(ns["emblem"]));
    task->_tskError(_FwObjectOf<_CoreTaskError>(ns["holder"]));
    task->_tskState(ph);
    return task;
}

// ---- Construction and the protected accessors.

TEST(AbsCoreTask, BaseConstructorLeavesNeutralFields) {
    // A bare probe that skips MakeTask, so the values seen are those of the base constructor.
    ProbeTask task;
    EXPECT_EQ(task._tskState(), nullptr);
    EXPECT_EQ(task._tskBadge(), nullptr);
    EXPECT_EQ(task._tskError(), nullptr);
    EXPECT_EQ(task._dHThrd(), nullptr);
    EXPECT_EQ(task._utConn(), nullptr);
    EXPECT_EQ(task._tstMtx(), nullptr);
    EXPECT_EQ(task._lcDynTLB(), nullptr);
    EXPECT_EQ(task._lcCeaseTLB(), nullptr);
    // -1 stands for no run yet, so the first increment gives 0. A cleaned-up task answers with an
    // empty optional instead.
    EXPECT_EQ(task._xrNum(), -1);
    EXPECT_EQ(task._selfCheckResult(), Scr::eScrNA);
    EXPECT_EQ(task._fwapiBM(), _EFwApiBookmarkID::eNA);
    EXPECT_EQ(task._tskXPhase(), _ETaskXPhaseID::eNA);
    EXPECT_EQ(task._tskApiCtx(), Ctx::eDontCare);
}

TEST(AbsCoreTask, AccessorsTakeNoneSilently) {
    ProbeTask task;
    // An empty optional is a value of its own here. It replaces the constructor's -1 and eNA, and
    // readers must keep "no value" apart from "not applicable".
    task._xrNum(std::nullopt);
    task._fwapiBM(std::nullopt);
    task._tskXPhase(std::nullopt);
    task._tskApiCtx(std::nullopt);
    EXPECT_EQ(task._xrNum(), std::nullopt);
    EXPECT_EQ(task._fwapiBM(), std::nullopt);
    EXPECT_EQ(task._tskXPhase(), std::nullopt);
}

// The contexts in writes are set one after another on a new task, and reads is what the task must
// answer after the last of them.
struct CtxCase {
    const char* name;
    std::vector<Ctx> writes;
    Ctx reads;
};
// The task remembers the current context and the one before it, and shows the earlier one while
// the current is eDontCare. Setup then DontCare leaves DontCare current and Setup before it, so
// Setup is read. A second DontCare pushes Setup out of this one-step memory, and DontCare is read.
const CtxCase kCtxCases[] = {
    {"SetupThenDontCareKeepsSetup", {Ctx::eSetup, Ctx::eDontCare}, Ctx::eSetup},
    {"SetupThenRunReadsRun", {Ctx::eSetup, Ctx::eRun}, Ctx::eRun},
    {"DontCareOnNewTask", {Ctx::eDontCare}, Ctx::eDontCare},
    {"RunTwiceThenDontCareKeepsRun", {Ctx::eRun, Ctx::eRun, Ctx::eDontCare}, Ctx::eRun},
    {"MemoryReachesOneChangeBack", {Ctx::eSetup, Ctx::eDontCare, Ctx::eDontCare}, Ctx::eDontCare},
};
class AbsCoreTaskApiContext : public testing::TestWithParam<CtxCase> {};
TEST_P(AbsCoreTaskApiContext, ReadsCurrentOrPreviousWhileDontCare) {
    const CtxCase& c = GetParam();
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning);
    for (const Ctx w : c.writes)
        task->_SetTaskApiContext(w);
    // The protected accessor and the public query must both apply the fallback to the previous
    // context.
    EXPECT_EQ(task->_tskApiCtx(), c.reads);
    EXPECT_EQ(task->taskApiContext(), c.reads);
    task->CleanUp();
}
INSTANTIATE_TEST_SUITE_P(Table, AbsCoreTaskApiContext, testing::ValuesIn(kCtxCases),
                         [](const testing::TestParamInfo<CtxCase>& p) { return std::string(p.param.name); });

// ---- The phase predicates over every phase.

enum Pred { kStarted, kPendingRun, kRunning, kDone, kCanceled, kFailed, kTerminated, kTerminating,
            kPendingStop, kPendingCancel, kStopping, kCanceling, kAborting, kPredCount };

// Per predicate, the phases for which it holds (bit v for phase v).
constexpr unsigned Phases(std::initializer_list<int> vs_) {
    // Packs the phase numbers into one word: Phases({3, 4, 5}) sets bits 3, 4 and 5 and gives 8 +
    // 16 + 32 = 56. Each number must be smaller than the width of unsigned; the highest one used
    // is 16.
    unsigned m = 0;
    for (const int v : vs_)
        m |= 1u << v;
    return m;
}
// The rows follow the order of Pred, and a new predicate needs its place in the enum, here and in
// PredicatesOf. Phase 0 stands in no row, so a task in it answers false to everything. Phase 7
// stands in five: started, terminating, pending cancel, stopping and canceling.
constexpr std::array<unsigned, kPredCount> kTrueFor = {
    Phases({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),  // isStarted
    Phases({1}), Phases({2}), Phases({3}), Phases({4}), Phases({5}),  // isPendingRun .. isFailed
    Phases({3, 4, 5}),                                                 // isTerminated
    Phases({6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),                  // isTerminating
    Phases({6}), Phases({7}),                                          // isPendingStopRequest, isPendingCancelRequest
    Phases({6, 7, 8, 9}),                                              // isStopping
    Phases({7, 8}),                                                    // isCanceling
    Phases({10, 11, 12, 13, 14, 15, 16}),                              // isAborting
};

// The order must match Pred, because the results are compared with kTrueFor by index alone.
std::array<bool, kPredCount> PredicatesOf(ProbeTask& t_) {
    return {t_.isStarted(), t_.isPendingRun(), t_.isRunning(), t_.isDone(), t_.isCanceled(), t_.isFailed(),
            t_.isTerminated(), t_.isTerminating(), t_.isPendingStopRequest(), t_.isPendingCancelRequest(),
            t_.isStopping(), t_.isCanceling(), t_.isAborting()};
}

TEST(AbsCoreTask, PhaseQueryFollowsAReplacedPhase) {
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning);
    EXPECT_EQ(task->dtaskPhaseID(), S::eRunning);
    {
        auto ph = std::make_shared<_TaskPhase>();
        // The new phase object shares the task's state mutex, as the one from MakeTask does.
        ph->_Construct({}, nullptr, task->_tstMtx(), S::eDone);
        task->_tskState(std::move(ph));  // the task holds the only reference now
    }
    EXPECT_EQ(task->dtaskPhaseID(), S::eDone);
    // A task without a phase object has no phase to report and answers with an empty optional,
    // although it is still valid.
    task->_tskState(nullptr);
    EXPECT_EQ(task->dtaskPhaseID(), std::nullopt);
    task->CleanUp();
}

// Phase queries on several threads while another replaces the phase and then cleans
// the task up: each query answers from a phase the task held, and none reads a freed
// one (an address-checking build reports that).
TEST(AbsCoreTask, PhaseQueriesRacingReplacementAndCleanUpReadLivePhases) {
    constexpr int kRounds = 200;
    // Each round uses a new task, because a task can race against its clean-up only once.
    for (int round = 0; round < 4; ++round) {
        const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning);
        // Fetched before the threads start, since a cleaned-up task no longer hands out its mutex
        // and thread 0 needs it for every new phase.
        const std::shared_ptr<_Mutex> mtx = task->_tstMtx();
        // Thread 0 does all the replacing and then the clean-up, so no phase is stored after the
        // clean-up. The other three threads only ask.
        test::RunOnAttachedThreads(4, [&](int i_) {
            if (i_ == 0) {
                for (int k = 0; k < kRounds; ++k) {
                    auto ph = std::make_shared<_TaskPhase>();
                    // Alternates between the two phases that the readers accept: even rounds store
                    // eDone, odd ones eRunning.
                    ph->_Construct({}, nullptr, mtx, k % 2 == 0 ? S::eDone : S::eRunning);
                    task->_tskState(std::move(ph));
                }
                task->CleanUp();
                return;
            }
            for (int k = 0; k < kRounds; ++k) {
                // The answer is taken once and then examined. Two separate queries could see
                // different phases, or a phase first and none after the clean-up.
                const std::optional<S> phase = task->dtaskPhaseID();
                EXPECT_TRUE(!phase || *phase == S::eRunning || *phase == S::eDone);
            }
        });
        EXPECT_EQ(task->dtaskPhaseID(), std::nullopt);
    }
}

class AbsCoreTaskPhase : public testing::TestWithParam<int> {};
// Builds a task directly in the phase and compares all predicates with the table, first for a
// valid task and then for the same task made invalid.
TEST_P(AbsCoreTaskPhase, PredicatesFollowThePhase) {
    const int v = GetParam();
    const std::shared_ptr<ProbeTask> task = MakeTask(static_cast<S>(v));
    const std::array<bool, kPredCount> got = PredicatesOf(*task);
    // Shifting the row right by v brings the phase's bit to the lowest place. For phase 4 the
    // isCanceled row is 16, and 16 >> 4 & 1 gives 1; the isDone row is 8 and gives 0.
    for (int p = 0; p < kPredCount; ++p)
        EXPECT_EQ(got[p], (kTrueFor[p] >> v & 1u) != 0) << "predicate " << p << " in phase " << v;
    EXPECT_EQ(task->dtaskPhaseID(), static_cast<S>(v));
    task->invalid = true;  // an invalid task answers false whatever its phase
    for (const bool b : PredicatesOf(*task))
        EXPECT_FALSE(b);
    EXPECT_EQ(task->dtaskPhaseID(), std::nullopt);
    task->CleanUp();
}
// The upper bound is exclusive, so the phases run from 0 to 16.
INSTANTIATE_TEST_SUITE_P(AllPhases, AbsCoreTaskPhase, testing::Range(0, 17),
                         [](const testing::TestParamInfo<int>& p) { return "Phase" + std::to_string(p.param); });

// ---- Kind and identity.

struct KindCase {
    // The flags after kind are the answers expected from the task, in the order in which the test
    // asks for them.
    const char* name;
    TaskKind kind;
    bool fwHub, cCoreThread, coreThread, errorHandling, autoEnclosed;
};
// The right is the same in each row, so the differences come from the type and the enclosing
// switch. eCCoreThread is the only row without error handling. eFwHubThread counts both as hub and
// as core thread, while eFwHubTask is a hub only.
const KindCase kKindCases[] = {
    {"CoreTask", kCoreTask, false, false, false, true, false},
    {"CCoreThread", {"eCCoreThread", "eCoreTask"}, false, true, false, false, false},
    {"FwHubTask", {"eFwHubTask", "eCoreTask"}, true, false, false, true, false},
    {"FwHubThread", {"eFwHubThread", "eCoreTask"}, true, false, true, true, false},
    {"AutoEnclosedThread", {"eCoreThread", "eCoreTask", true}, false, false, true, true, true},
};
class AbsCoreTaskKind : public testing::TestWithParam<KindCase> {};
TEST_P(AbsCoreTaskKind, KindComesFromTheEmblem) {
    const KindCase& c = GetParam();
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning, c.kind);
    EXPECT_EQ(task->isFwHub(), c.fwHub);
    EXPECT_EQ(task->isCCoreThread(), c.cCoreThread);
    EXPECT_EQ(task->_isCoreThread(), c.coreThread);
    EXPECT_EQ(task->isErrorHandlingAvailable(), c.errorHandling);
    EXPECT_EQ(task->isAutoEnclosed(), c.autoEnclosed);
    // Compared with autoEnclosed because MakeTask sets the two enclosing flags together. A task
    // that encloses its thread without being auto-enclosed is not built here.
    EXPECT_EQ(task->isEnclosingPyThread(), c.autoEnclosed);
    // The number and the name are the ones that MakeTask wrote into the emblem.
    EXPECT_EQ(task->dtaskUID(), 1005);
    EXPECT_EQ(task->dtaskName(), "Probe");
    EXPECT_TRUE(task->isErrorFree());
    task->CleanUp();
}
INSTANTIATE_TEST_SUITE_P(Table, AbsCoreTaskKind, testing::ValuesIn(kKindCases),
                         [](const testing::TestParamInfo<KindCase>& p) { return std::string(p.param.name); });

TEST(AbsCoreTask, CurrentTaskIsTheHostThreadOnly) {
    // The test's own thread becomes the host thread, so the question asked here must be true and
    // the same question from another thread false.
    const nb::object current = nb::module_::import_("threading").attr("current_thread")();
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning, kCoreTask, current);
    EXPECT_TRUE(task->isCurrentTask());
    EXPECT_TRUE(task->isAlive());
    // Starts as true, so the check below fails if the other thread never stored its answer.
    std::atomic<bool> elsewhere{true};
    {
        // The other thread has to attach to the interpreter before it can ask. Joining it while
        // this thread stays attached would deadlock on a build with an interpreter lock.
        _DetachScope detached;
        std::thread other([&] {
            // A thread started from C++ has no Python thread state until it attaches, and the
            // query compares Python thread objects.
            _AttachScope attached;
            elsewhere = task->isCurrentTask();
        });
        other.join();
    }
    EXPECT_FALSE(elsewhere.load());
    // Without a host thread the task is neither current nor alive, even though its phase is
    // running.
    const std::shared_ptr<ProbeTask> threadless = MakeTask(S::eRunning);
    EXPECT_FALSE(threadless->isCurrentTask());
    EXPECT_FALSE(threadless->isAlive());
    task->CleanUp();
    threadless->CleanUp();
}

// ---- A cleaned-up task.

TEST(AbsCoreTask, CleanedUpTaskAnswersNeutrally) {
    // The host thread is the running test thread, so the later answers "not alive" and "not
    // current" come from the clean-up and not from a thread that has ended.
    const nb::object current = nb::module_::import_("threading").attr("current_thread")();
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning, kCoreTask, current);
    // Moves the context and the execution phase away from their neutral values first. Otherwise
    // the neutral answers below would show nothing.
    task->_SetTaskApiContext(Ctx::eRun);
    task->_SetTaskXPhase(_ETaskXPhaseID::eFwHandling);
    task->CleanUp();
    task->invalid = true;  // what a concrete task's clean-up makes of its hook

    for (const bool b : PredicatesOf(*task))
        EXPECT_FALSE(b);
    EXPECT_FALSE(task->isValid());
    EXPECT_FALSE(task->isErrorFree());
    EXPECT_FALSE(task->isCurrentTask());
    EXPECT_FALSE(task->isAlive());
    EXPECT_FALSE(task->isInLcCeaseMode());
    EXPECT_EQ(task->ceaseTLBState(), _ELcCeaseTLBState::eNone);
    EXPECT_EQ(task->dtaskUID(), std::nullopt);
    EXPECT_EQ(task->dtaskName(), std::nullopt);
    EXPECT_EQ(task->dtaskPhaseID(), std::nullopt);
    EXPECT_EQ(task->taskXPhase(), _ETaskXPhaseID::eNA);
    EXPECT_EQ(task->taskApiContext(), Ctx::eDontCare);
    // With the emblem gone, the text form falls back to the bare class name.
    EXPECT_EQ(task->_ToString(), "_AbsCoreTask");
    EXPECT_EQ(task->taskEmblem(), nullptr);
    EXPECT_EQ(task->taskError(), nullptr);
    EXPECT_EQ(task->_tstMtx(), nullptr);
    // Empty, not the -1 of a new task, so "cleaned up" can be told from "not run yet".
    EXPECT_EQ(task->_xrNum(), std::nullopt);
    EXPECT_TRUE(task->xrNumber().isNone());
    EXPECT_EQ(task->fwApiBookmarkID(), std::nullopt);
    EXPECT_EQ(task->_selfCheckResult(), Scr::eScrNA);  // kept
}

TEST(AbsCoreTask, TextFormNamesClassEmblemRunningAndPhase) {
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning);
    // Looks for the parts and not for an exact text, so the layout may change as long as the
    // class, the task name, the running flag and the phase's name remain.
    const std::string text = task->_ToString();
    EXPECT_NE(text.find("_AbsCoreTask"), std::string::npos) << text;
    EXPECT_NE(text.find("Probe"), std::string::npos) << text;
    EXPECT_NE(text.find("True"), std::string::npos) << text;
    EXPECT_NE(text.find("Running"), std::string::npos) << text;
    task->CleanUp();
}

// ---- Templates and self check.

TEST(AbsCoreTask, TemplatesOfAnInvalidTaskRefuseWithoutTheHooks) {
    // The probe is completed and running, so the refusals below can come only from the invalid
    // switch.
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning);
    task->invalid = true;
    EXPECT_FALSE(task->StartTask());
    EXPECT_FALSE(task->StopTask(true));
    EXPECT_FALSE(task->JoinTask());
    EXPECT_EQ(task->_SelfCheckTask(), Scr::eScrStop);
    // Never a result that reads as "not checked": an invalid task is a stop.
    EXPECT_EQ(task->SelfCheckTask(), Scr::eScrStop);
    EXPECT_TRUE(IsScrNOK(task->SelfCheckTask()));
    // The templates must check validity before they call a hook, so the counter stays at zero
    // after all the calls above.
    EXPECT_EQ(task->hookCalls.load(), 0);
    EXPECT_EQ(task->_selfCheckResult(), Scr::eScrNA);  // not stored
    // A refusal leaves nothing behind: once the task is valid again, the three operations reach
    // their hooks, once each.
    task->invalid = false;
    EXPECT_TRUE(task->StartTask());
    EXPECT_TRUE(task->StopTask());
    EXPECT_TRUE(task->JoinTask());
    EXPECT_EQ(task->hookCalls.load(), 3);
    task->CleanUp();
}

// expected is both the answer and the stored result. ownAsked tells whether the task's own check
// was reached.
struct CheckCase {
    const char* name;
    bool delegate;
    bool onHostThread;
    S phase;
    Scr own;
    Scr expected;
    bool ownAsked;
};
// The rows follow the decision step by step. Without a delegate the answer is a stop, even on the
// host thread of a running task. On another thread, or before the start, the stored result is
// returned, which on a new task is eScrNA. Only past all three conditions is the own check asked
// and its result stored.
const CheckCase kCheckCases[] = {
    {"NoDelegateStops", false, true, S::eRunning, Scr::eScrOK, Scr::eScrStop, false},
    {"OtherThreadKeepsStored", true, false, S::eRunning, Scr::eScrOK, Scr::eScrNA, false},
    {"NotStartedKeepsStored", true, true, S::eInitialized, Scr::eScrOK, Scr::eScrNA, false},
    {"HostThreadAsksOwnCheck", true, true, S::eRunning, Scr::eScrOK, Scr::eScrOK, true},
    {"OwnAbortIsStored", true, true, S::eRunning, Scr::eScrAbort, Scr::eScrAbort, true},
};
class AbsCoreTaskSelfCheck : public testing::TestWithParam<CheckCase> {};
TEST_P(AbsCoreTaskSelfCheck, AnswersAndStores) {
    const CheckCase& c = GetParam();
    // The thread for the other case is created but never started, so it is certainly not the
    // current one.
    const nb::object thread = c.onHostThread ? nb::module_::import_("threading").attr("current_thread")()
                                             : test::RunPython("import threading\nt = threading.Thread()\n")["t"];
    const std::shared_ptr<ProbeTask> task = MakeTask(c.phase, kCoreTask, thread);
    auto delegate = std::make_shared<NotedDelegate>();
    if (c.delegate)
        task->_PcSetLcDelegate(delegate);
    task->ownCheck = c.own;
    EXPECT_EQ(task->_SelfCheckTask(), c.expected);
    // Start, stop and join are not called here, so a count above zero can come only from the own
    // check.
    EXPECT_EQ(task->hookCalls.load() > 0, c.ownAsked);
    EXPECT_EQ(task->_selfCheckResult(), c.expected);
    task->CleanUp();
}
INSTANTIATE_TEST_SUITE_P(Table, AbsCoreTaskSelfCheck, testing::ValuesIn(kCheckCases),
                         [](const testing::TestParamInfo<CheckCase>& p) { return std::string(p.param.name); });

TEST(AbsCoreTask, StopOfTheSelfCheckSticksAfterADelegateIsSet) {
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning);
    // The check without a delegate answers a stop and stores it as well.
    EXPECT_EQ(task->_SelfCheckTask(), Scr::eScrStop);
    auto delegate = std::make_shared<NotedDelegate>();
    task->_PcSetLcDelegate(delegate);
    // The task has no host thread, so the check now returns the stored result. That is the earlier
    // stop, not the eScrNA that a task never checked before gives in the same situation. Setting a
    // delegate later does not clear it.
    EXPECT_EQ(task->_SelfCheckTask(), Scr::eScrStop);
    task->CleanUp();
}

// ---- Run values.

TEST(AbsCoreTask, RunNumberCountsFromZeroAndRefusesWhenInvalid) {
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning);
    // The count starts at -1, so the first run is number 0 and the second number 1.
    EXPECT_EQ(task->_IncEuRNumber(), 0);
    EXPECT_EQ(task->_IncEuRNumber(), 1);
    // The number is read through a pointer that may be null. In that case -99 makes the comparison
    // fail instead of dereferencing null.
    EXPECT_EQ(task->xrNumber().integer() != nullptr ? *task->xrNumber().integer() : -99, 1);
    task->invalid = true;
    // -1 is the refusal, not a new count. The stored number stays at 1.
    EXPECT_EQ(task->_IncEuRNumber(), -1);
    EXPECT_EQ(task->_xrNum(), 1);
    // On an invalid task these setters do nothing, so the three fields still hold the values of
    // the constructor.
    task->_SetTaskXPhase(_ETaskXPhaseID::eFwHandling);
    task->_SetFwApiBookmark(_EFwApiBookmarkID::eXTaskApiRequestStart);
    task->_SetTaskApiContext(Ctx::eRun);
    EXPECT_EQ(task->_tskXPhase(), _ETaskXPhaseID::eNA);
    EXPECT_EQ(task->_fwapiBM(), _EFwApiBookmarkID::eNA);
    EXPECT_EQ(task->_tskApiCtx(), Ctx::eDontCare);
    task->CleanUp();
}

// ---- Life-sign blocks.

// A monitor that makes the blocks the task asks for and counts them.
class BlockMonitor final : public _ILcTLBMonitor {
public:
    // The block made last. _CreateCeaseTLB dereferences it, so a dynamic block must have been made
    // first.
    std::shared_ptr<_LcTLB> made;
    int tlbs = 0;
    int ceases = 0;
    std::shared_ptr<_LcTLB> _CreateTLB(std::shared_ptr<_ILcTLBTask> tskInst_, const std::optional<_LcTLBEmblem>& tskBadg_,
                                       std::shared_ptr<_TaskXSheet> xcard_, bool bUTask_) override {
        ++tlbs;
        made = std::make_shared<_LcTLB>(std::move(tskInst_), tskBadg_, std::move(xcard_), bUTask_);
        return made;
    }
    std::shared_ptr<_LcCeaseTLB> _CreateCeaseTLB(std::optional<long long>, std::shared_ptr<_Mutex> md_,
                                                 bool bEnding_) override {
        ++ceases;
        auto cease = std::make_shared<_LcCeaseTLB>(made->lcStaticTLB(), std::move(md_), bEnding_);
        // Links the new block to the dynamic one it belongs to, so that both sides know of it.
        made->_SetCeaseTLB(cease);
        return cease;
    }
    bool _isCsdsEnabled() const override { return false; }
    bool _isCsdsRunning() const override { return false; }
    bool _isCsdsShutdownGateOpened() const override { return false; }
};

// The monitor is installed through static functions and is therefore shared by all tasks in the
// process. The tests that count blocks need this fixture, which gives each test a new monitor with
// its counters at zero.
class AbsCoreTaskBlocks : public testing::Test {
protected:
    void SetUp() override {
        _LcDynamicTLB::_SetLcMonitorImpl(monitor);
        _LcCeaseTLB::_SetLcMonitorImpl(monitor);
    }
    // Both block classes must forget the monitor again, or a later test would still reach the one
    // from this test.
    void TearDown() override {
        _LcDynamicTLB::_SetLcMonitorImpl(nullptr);
        _LcCeaseTLB::_SetLcMonitorImpl(nullptr);
    }
    std::shared_ptr<BlockMonitor> monitor = std::make_shared<BlockMonitor>();
};

TEST_F(AbsCoreTaskBlocks, RealBlockOnlyOnceRunningAndUpdatedOnce) {
    const std::shared_ptr<ProbeTask> task = MakeTask(S::ePendingRun);
    // A task that is only about to run gets no block, and the refusal stores nothing that a later
    // call could return.
    EXPECT_EQ(task->CreateLcTLB(), nullptr);
    EXPECT_EQ(task->lcDynamicTLB(), nullptr);
    ASSERT_EQ(task->_SetGetTaskPhase(S::eRunning), S::eRunning);
    const std::shared_ptr<_LcDynamicTLB> block = task->CreateLcTLB();
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(block->_isDummyTLB());
    _LcDynTLBRecord rec = block->_lastUpdate();
    // Making the block already sends one update, with no run counted (-1), no execution phase and
    // the running state.
    EXPECT_EQ(rec.updateCount, 1);
    EXPECT_EQ(rec.euRNumber, -1);
    EXPECT_EQ(rec.xphaseID, _ETaskXPhaseID::eNA);
    EXPECT_EQ(rec.tskState, S::eRunning);
    // Asking again returns the same block, sends no further update and does not go back to the
    // monitor.
    EXPECT_EQ(task->CreateLcTLB(), block);
    EXPECT_EQ(block->_lastUpdate().updateCount, 1);
    EXPECT_EQ(monitor->tlbs, 1);

    // The run number and the execution phase each send one update, which takes the count from 1 to
    // 3.
    EXPECT_EQ(task->_IncEuRNumber(), 0);
    task->_SetTaskXPhase(_ETaskXPhaseID::eFwHandling);
    rec = block->_lastUpdate();
    EXPECT_EQ(rec.euRNumber, 0);
    EXPECT_EQ(rec.xphaseID, _ETaskXPhaseID::eFwHandling);
    EXPECT_EQ(rec.updateCount, 3);
    task->CleanUp();
}

TEST_F(AbsCoreTaskBlocks, CeaseBlockOnceBesideARealBlock) {
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning);
    EXPECT_EQ(task->CreateLcCeaseTLB(_Mutex::Create(), false), nullptr);  // no dynamic block yet
    ASSERT_NE(task->CreateLcTLB(), nullptr);
    const std::shared_ptr<_LcCeaseTLB> cease = task->CreateLcCeaseTLB(_Mutex::Create(), false);
    ASSERT_NE(cease, nullptr);
    // The second request brings another mutex and another ending flag, yet the first block comes
    // back and the new arguments have no effect.
    EXPECT_EQ(task->CreateLcCeaseTLB(_Mutex::Create(), true), cease);
    EXPECT_EQ(monitor->ceases, 1);
    EXPECT_TRUE(task->isInLcCeaseMode());
    EXPECT_EQ(task->ceaseTLBState(), _ELcCeaseTLBState::eRFTPrepareCeasing);
    task->CleanUp();
    // Clean-up drops the block, and the cease mode ends with it.
    EXPECT_EQ(task->lcCeaseTLB(), nullptr);
    EXPECT_FALSE(task->isInLcCeaseMode());
}

TEST_F(AbsCoreTaskBlocks, CeaseBlockStoredThroughTheFieldIsSeen) {
    // A second task makes the cease block here, so that the task under test can receive one it did
    // not create.
    const std::shared_ptr<ProbeTask> maker = MakeTask(S::eRunning);
    ASSERT_NE(maker->CreateLcTLB(), nullptr);
    const std::shared_ptr<_LcCeaseTLB> cease = maker->CreateLcCeaseTLB(_Mutex::Create(), false);
    ASSERT_NE(cease, nullptr);
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning);
    EXPECT_EQ(task->ceaseTLBState(), _ELcCeaseTLBState::eNone);
    task->_lcCeaseTLB(cease);  // never made by this task: only the field's setter saw it
    EXPECT_EQ(task->ceaseTLBState(), _ELcCeaseTLBState::eRFTPrepareCeasing);
    // Clearing the field must also reset the state that the task reports, which therefore follows
    // the field in both directions.
    task->_lcCeaseTLB(nullptr);
    EXPECT_EQ(task->ceaseTLBState(), _ELcCeaseTLBState::eNone);
    task->CleanUp();
    maker->CleanUp();
}

TEST_F(AbsCoreTaskBlocks, AutoEnclosedTaskGetsTheSharedDummyAndSendsNothing) {
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning, {"eCoreThread", "eCoreTask", true});
    // This one is not auto-enclosed but of the kind eCCoreThread. Both kinds are given the same
    // dummy block.
    const std::shared_ptr<ProbeTask> other = MakeTask(S::eRunning, {"eCCoreThread", "eCoreTask"});
    const std::shared_ptr<_LcDynamicTLB> dummy = task->CreateLcTLB();
    ASSERT_NE(dummy, nullptr);
    EXPECT_TRUE(dummy->_isDummyTLB());
    EXPECT_EQ(other->CreateLcTLB(), dummy);
    // The run number still counts in the task itself; only the sending is left out.
    EXPECT_EQ(task->_IncEuRNumber(), 0);
    task->_SetTaskXPhase(_ETaskXPhaseID::eFwHandling);
    (void)task->_SetGetTaskPhase(S::eDone);
    EXPECT_EQ(dummy->_lastUpdate().updateCount, 0);
    // A dummy does not count as a dynamic block, so no cease block can be made beside it.
    EXPECT_EQ(task->CreateLcCeaseTLB(_Mutex::Create(), false), nullptr);
    EXPECT_EQ(monitor->tlbs, 0);
    task->CleanUp();
    other->CleanUp();
    // The clean-up must not send its final update either. The dummy is shared, so one task's end
    // would otherwise show in the block of the others.
    EXPECT_EQ(dummy->_lastUpdate().updateCount, 0);
}

TEST_F(AbsCoreTaskBlocks, RefusedPhaseChangeIsSentAsTheHeldPhase) {
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning);
    const std::shared_ptr<_LcDynamicTLB> block = task->CreateLcTLB();
    ASSERT_NE(block, nullptr);
    // Moves on to a phase from which the pending stop request that follows is refused.
    ASSERT_EQ(task->_SetGetTaskPhase(S::eProcessingStopped), S::eProcessingStopped);
    // A refused change answers with the phase still held, so the caller must compare the answer
    // with its request to learn whether it took effect.
    EXPECT_EQ(task->_SetGetTaskPhase(S::ePendingStopRequest), S::eProcessingStopped);
    // The block must show the held phase too. Sending the requested one would report a state that
    // the task never entered.
    EXPECT_EQ(block->_lastUpdate().tskState, S::eProcessingStopped);
    task->invalid = true;
    // An invalid task answers eInitialized whatever phase it holds, and the phase stays untouched,
    // as the query below confirms once the task is valid again.
    EXPECT_EQ(task->_SetGetTaskPhase(S::eDone), S::eInitialized);
    task->invalid = false;
    EXPECT_EQ(task->dtaskPhaseID(), S::eProcessingStopped);
    task->CleanUp();
}

TEST_F(AbsCoreTaskBlocks, CleanUpSendsOneFinalUpdateUnlessThePhaseIsGone) {
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning);
    const std::shared_ptr<_LcDynamicTLB> block = task->CreateLcTLB();
    ASSERT_NE(block, nullptr);
    // Taken after the block's first update, so the one further update allowed is the clean-up's
    // own.
    const long long before = block->_lastUpdate().updateCount;
    task->CleanUp();
    // The repeated clean-up must find nothing left to send, so the count rises by one and not by
    // two.
    task->CleanUp();
    EXPECT_EQ(block->_lastUpdate().updateCount, before + 1);
    EXPECT_TRUE(block->_lastUpdate().bCleanedUp);
    EXPECT_TRUE(block->isTerminated());
    EXPECT_EQ(task->lcDynamicTLB(), nullptr);

    const std::shared_ptr<ProbeTask> phaseless = MakeTask(S::eRunning);
    const std::shared_ptr<_LcDynamicTLB> other = phaseless->CreateLcTLB();
    ASSERT_NE(other, nullptr);
    const long long kept = other->_lastUpdate().updateCount;
    // Clearing the field drops the task's reference. The test keeps its own, because the task can
    // no longer clean up this phase object and the test does so itself.
    const std::shared_ptr<_TaskPhase> ph = phaseless->_tskState();
    phaseless->_tskState(nullptr);
    phaseless->CleanUp();
    ph->CleanUp();
    // Without a phase there is no final state to report, so no update is sent. The remaining
    // fields are released all the same, as the next two checks show.
    EXPECT_EQ(other->_lastUpdate().updateCount, kept);
    EXPECT_EQ(phaseless->_tskBadge(), nullptr);
    EXPECT_EQ(phaseless->_tstMtx(), nullptr);
}

// ---- Phase changes and the failure report through the lifecycle.

TEST(AbsCoreTask, CheckedChangeOfTheCurrentPhaseChangesNothing) {
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning);
    // Asking for the phase already held answers with that phase, and the change to eDone still
    // works afterwards.
    EXPECT_EQ(task->_CheckSetTaskPhase(S::eRunning), S::eRunning);
    EXPECT_EQ(task->_CheckSetTaskPhase(S::eDone), S::eDone);
    EXPECT_TRUE(task->isDone());
    task->CleanUp();
}

// The report names the failed component by the task that drives it: the task itself.
TEST(AbsCoreTask, FailureReportAsksTheLifecycleAboutTheTaskItself) {
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eFailed);
    auto delegate = std::make_shared<NotedDelegate>();
    task->_PcSetLcDelegate(delegate);
    EXPECT_EQ(task->_dTask(), task);
    // The delegate answers that the failure is already known, so there is nothing to report and
    // the result is false. What matters is which task it was asked about.
    EXPECT_FALSE(task->_CheckNotifyLcFailure());
    EXPECT_EQ(delegate->askedFor, task);
    // Clears the note so that a second question could be seen, and gives back the delegate's
    // reference to the task.
    delegate->askedFor.reset();
    task->invalid = true;
    // The answer is false again, but this time the lifecycle is not asked at all.
    EXPECT_FALSE(task->_CheckNotifyLcFailure());
    EXPECT_EQ(delegate->askedFor, nullptr);
    task->invalid = false;
    task->CleanUp();
}

// byApiXtor tells whether the executor of the API calls caught the exception or some other code.
// The remaining fields are the command answered and the two phases left behind.
struct XcpCase {
    const char* name;
    bool invalid;
    bool byApiXtor;
    S phaseAfter;
    _EExecutionCmdID answer;
    _ETaskXPhaseID xphaseAfter;
};
// An invalid task answers with an abort and changes nothing. For a valid one, an exception caught
// by the executor sets eFailed and answers a stop. The same exception from another catcher leaves
// the decision to the pending errors. Both valid rows end in the framework handling phase.
const XcpCase kXcpCases[] = {
    {"InvalidTaskAborts", true, true, S::eRunning, _EExecutionCmdID::eAbortOrFailed, _ETaskXPhaseID::eNA},
    {"TaskXcpOfTheExecutorFails", false, true, S::eFailed, _EExecutionCmdID::eStopOrNOK, _ETaskXPhaseID::eFwHandling},
    // Without an error handler the pending errors call for nothing: the task runs on.
    {"OtherCatcherAsksTheErrors", false, false, S::eRunning, _EExecutionCmdID::eContinueOrOK, _ETaskXPhaseID::eFwHandling},
};
class AbsCoreTaskXcp : public testing::TestWithParam<XcpCase> {};
TEST_P(AbsCoreTaskXcp, EndPhaseAndCommandFollowTheHandling) {
    const XcpCase& c = GetParam();
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning);
    task->invalid = c.invalid;
    EXPECT_EQ(task->_HandleXcp({.bXTaskXcp = true, .wrapped = nullptr}, c.byApiXtor), c.answer);
    // Must be undone before the phase is read, because an invalid task gives no phase at all and
    // the first row expects eRunning.
    task->invalid = false;
    EXPECT_EQ(task->dtaskPhaseID(), c.phaseAfter);
    EXPECT_EQ(task->_GetTaskXPhase(), c.xphaseAfter);
    task->CleanUp();
}
INSTANTIATE_TEST_SUITE_P(Table, AbsCoreTaskXcp, testing::ValuesIn(kXcpCases),
                         [](const testing::TestParamInfo<XcpCase>& p) { return std::string(p.param.name); });

// The phase's owner as a concrete task that encloses a host thread and drives no unit.
class EnclosingOwner final : public _ITaskPhaseOwner {
public:
    // Takes over the thread reference, so the phase object can still ask for the thread after the
    // caller's copy is gone.
    explicit EnclosingOwner(nb::object thread_) : thread(std::move(thread_)) {}
    nb::object thread;
    nb::object dHThrd() override { return thread; }
    std::shared_ptr<_TaskEmblem> taskEmblem() override { return nullptr; }
    // Says that the thread belongs to the task, which lets the phase draw a conclusion from the
    // thread's end.
    bool isEnclosingPyThread() override { return true; }
    bool hasDXUnit() override { return false; }
};

TEST(AbsCoreTask, EndedHostThreadIsNotAliveAndThePhaseCatchesUp) {
    // The thread is started and joined, so it has run and ended. A thread that was never started
    // would be a different case.
    const nb::object ended =
        test::RunPython("import threading\nt = threading.Thread(target=lambda: None)\nt.start()\nt.join(5)\n")["t"];
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning, kCoreTask, ended);
    auto owner = std::make_shared<EnclosingOwner>(ended);
    auto phase = std::make_shared<_TaskPhase>();
    // MakeTask's phase has no owner and so no way to the thread. This one starts as running
    // although the thread has already ended, which is the gap to be closed.
    phase->_Construct(owner, nullptr, task->_tstMtx(), S::eRunning);
    // Held so that the replaced phase object can be cleaned up here after the task has let go of
    // it.
    const std::shared_ptr<_TaskPhase> built = task->_tskState();
    task->_tskState(phase);
    built->CleanUp();
    // The question has an effect: it compares the phase with the thread, and the phase moves from
    // running to done. The checks below depend on this order.
    EXPECT_FALSE(task->isAlive());
    EXPECT_EQ(phase->_GetStateID(), S::eDone);  // brought up to date by the question
    EXPECT_TRUE(task->isDone());
    task->CleanUp();
}

TEST(AbsCoreTask, HookDefaultsAnswerNeutrally) {
    // The probe overrides none of the hooks asked first, so their answers are the defaults of the
    // abstract task.
    ProbeTask task;
    EXPECT_EQ(task.GetLcCompID(), _ELcCompID::eMiscComp);
    EXPECT_FALSE(task.isAutoStartEnclHThrdEnabled());
    EXPECT_EQ(task.daprofile(), nullptr);
    EXPECT_EQ(task.dxUnit(), nullptr);
    EXPECT_EQ(task._ProcErrors(), _EExecutionCmdID::eContinueOrOK);
    EXPECT_EQ(task.dtaskPhaseID(), std::nullopt);  // no phase object
    EXPECT_FALSE(task.isStarted());
    // No phase object gives an empty optional, unlike an invalid task, which answers eInitialized.
    EXPECT_EQ(task._SetGetTaskPhase(S::eRunning), std::nullopt);
    EXPECT_EQ(task.CreateLcTLB(), nullptr);
}

// A delegate that is set is passed on; clearing it is not.
TEST(AbsCoreTask, DelegateIsPassedOnOnlyWhileSet) {
    const std::shared_ptr<ProbeTask> task = MakeTask(S::eRunning);
    // Setting no delegate on a task that has none passes nothing on.
    task->_PcSetLcDelegate(nullptr);
    EXPECT_EQ(task->propagated.load(), 0);
    auto delegate = std::make_shared<NotedDelegate>();
    task->_PcSetLcDelegate(delegate);
    EXPECT_TRUE(task->client._PcIsLcDelegateSet());
    // The delegate reaches the task's own client first, and the hook that passes it on runs once.
    EXPECT_EQ(task->propagated.load(), 1);
    task->_PcSetLcDelegate(nullptr, true);
    // The client has lost the delegate, yet the counter below stays at 1: clearing stops at this
    // task.
    EXPECT_FALSE(task->client._PcIsLcDelegateSet());
    EXPECT_EQ(task->propagated.load(), 1);
    task->CleanUp();
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
