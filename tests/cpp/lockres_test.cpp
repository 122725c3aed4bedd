// The lock resources as C++ callers use them: the mutex's ownership and re-entry rules,
// the semaphores' counts, bounds and releases, clean-up, string forms, the reports and
// their gate, the pending list and the lock-resource guard with a task manager stood in.
#include <nanobind/nanobind.h>

#include "lock_test_support.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nb = nanobind;
using namespace std::chrono_literals;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_BinarySemaphore;
using velmor::_BoundedSemaphore;
using velmor::_EDepInjCmd;
using velmor::_EFwErrorCode;
using velmor::_ELockResType;
using velmor::_LockResGuard;
using velmor::_LockResourceBase;
using velmor::_Mutex;
using velmor::_PySemaphore;
using velmor::_Semaphore;
using velmor::_SemaphoreBase;
using velmor::_TaskKit;
using velmor::_Timeout;
using velmor::test::ReportCapture;
using velmor::test::StepThread;
using velmor::test::TaskManagerScope;
using Reports = std::vector<std::string>;

// Gives the text a ReportCapture is expected to return for a fatal report: code 199 would become
// "FTL 199". The tests compare whole report lists, so a missing, extra or differently numbered
// report fails them.
std::string Fatal(_EFwErrorCode code_) {
    return "FTL " + std::to_string(velmor::toSInt(code_));
}
std::string Error(_EFwErrorCode code_) {
    return "ERR " + std::to_string(velmor::toSInt(code_));
}

// A timed take that has to fail waits these 20 ms out in full, so the value bounds how long each
// such table step costs.
const _Timeout kShortWait = *_Timeout::CreateTimeoutMS(std::int64_t{20});
const _Timeout kInfinite = _Timeout::CreateInfiniteTimeout();

// Every test starts without guard and task manager, with the guard reports switched on.
class LockRes : public testing::Test {
protected:
    // The import is done for its effect and the module object is dropped. The fixtures derived
    // from this class inherit the function, so it runs again for each suite; a repeated import
    // finds the module already loaded.
    static void SetUpTestSuite() { (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres"); }
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    // Runs both before and after a test, because the task director, the guard singleton and the
    // report switch are process-wide: what one test leaves behind, even after a failed ASSERT,
    // would otherwise change the next one.
    static void Reset() {
        velmor::_SetTTaskDirector(nullptr);
        (void)_LockResGuard::_ClsDepInjection(_EDepInjCmd::eDeInject);
        // The flag is the part that matters here: true switches the guard reports on again after a
        // test such as GuardSwitchedOffHearsNothing has passed false.
        _LockResourceBase::_DepInjection(_EDepInjCmd::eDontCare, true);
    }

    // Reads the unit count straight from the host semaphore, so a test can compare it with the
    // counter the resource keeps itself. The cast is unchecked: pass the host lock of a semaphore,
    // not that of a mutex.
    static long long HostValue(const std::shared_ptr<velmor::_HostLock>& host_) {
        return std::static_pointer_cast<_PySemaphore>(host_)->_value();
    }
};

// Whether the resource is in the pending list, once.
bool IsPending(const std::shared_ptr<_LockResourceBase>& sres_) {
    // The list is a local copy that is gone at return, so the check holds nothing afterwards.
    // Comparing with exactly 1 makes a resource listed twice count as not pending, which is how
    // the tests notice duplicates.
    const auto pending = _LockResourceBase::_PendingResources();
    return std::ranges::count(pending, sres_) == 1;
}

// ---- Mutex: ownership and re-entry

enum class Who { eA, eB };
enum class MOp { eTake, eTakeNowait, eTakeWaitShort, eTakeWaitInfinite, eGive };

// One operation by one of the two threads, with its return value and the state expected right
// after it. A refused operation repeats the counter and owner of the step before.
struct MutexStep {
    Who who;
    MOp op;
    bool result;
    long long counter;
    std::optional<Who> owner;  // none: free
};
struct MutexCase {
    const char* name;
    std::vector<MutexStep> steps;
};

using enum Who;
using enum MOp;
// Each case starts with a free mutex, and the steps build on each other. In the first, three takes
// count 1, 2, 3, three gives count back to 0 and free it, and a fourth give is refused. Do not let
// one thread use eTake or eTakeWaitInfinite while the other owns the mutex: nobody would give it
// back, Run would time out after 10 s, and the StepThread destructor would abort the process.
const MutexCase kMutexCases[] = {
    {"NestedTakesOfOneThread",
     {{eA, eTake, true, 1, eA}, {eA, eTake, true, 2, eA}, {eA, eTakeNowait, true, 3, eA}, {eA, eGive, true, 2, eA},
      {eA, eGive, true, 1, eA}, {eA, eGive, true, 0, std::nullopt}, {eA, eGive, false, 0, std::nullopt}}},
    {"OnlyTheOwnerGivesBack",
     {{eA, eTake, true, 1, eA}, {eB, eGive, false, 1, eA}, {eB, eTakeNowait, false, 1, eA},
      {eB, eTakeWaitShort, false, 1, eA}, {eA, eGive, true, 0, std::nullopt}, {eB, eTakeNowait, true, 1, eB},
      {eA, eGive, false, 1, eB}, {eB, eGive, true, 0, std::nullopt}}},
    {"GiveOnAFreeMutex", {{eA, eGive, false, 0, std::nullopt}, {eB, eGive, false, 0, std::nullopt}}},
    {"InfiniteTimedTakeIsATake",
     {{eA, eTakeWaitInfinite, true, 1, eA}, {eA, eTakeWaitInfinite, true, 2, eA}, {eA, eGive, true, 1, eA},
      {eA, eGive, true, 0, std::nullopt}}},
    {"TimedTakeOfTheOwnerNests", {{eA, eTake, true, 1, eA}, {eA, eTakeWaitShort, true, 2, eA}}},
};

class MutexRules : public LockRes, public testing::WithParamInterface<MutexCase> {};

TEST_P(MutexRules, StepByStep) {
    const std::shared_ptr<_Mutex> mutex = _Mutex::Create();
    // Ownership goes by thread, so the two parties must be real threads. Who serves as the index:
    // eA is 0 and eB is 1. Declared after the mutex, the threads are joined before the test lets
    // go of it.
    StepThread threads[2];
    long long ids[2] = {};
    // The id is that of the calling thread, so each thread has to fetch its own; asking here would
    // give the id of the test's thread.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(threads[i].Run([&ids, i] { ids[i] = _TaskKit::GetCurPyThreadRuntimeID(); }));
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const MutexStep& step = GetParam().steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        bool result = false;
        // Run waits until the step has ended, so result is written before it is compared, and no
        // two steps overlap. On a timeout the ASSERT leaves the test before result is read.
        ASSERT_TRUE(threads[static_cast<int>(step.who)].Run([&] {
            switch (step.op) {
            case eTake: result = mutex->Take(); break;
            case eTakeNowait: result = mutex->TakeNowait(); break;
            case eTakeWaitShort: result = mutex->TakeWait(kShortWait); break;
            case eTakeWaitInfinite: result = mutex->TakeWait(kInfinite); break;
            case eGive: result = mutex->Give(); break;
            }
        }));
        EXPECT_EQ(result, step.result);
        EXPECT_EQ(mutex->counter(), step.counter);
        // A free mutex reports the invalid task id as its owner. An empty owner means something
        // else, namely a mutex that has been cleaned up.
        EXPECT_EQ(mutex->_owner(), step.owner ? ids[static_cast<int>(*step.owner)] : _TaskKit::GetInvalidTaskID());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MutexRules, testing::ValuesIn(kMutexCases),
                         [](const testing::TestParamInfo<MutexCase>& p) { return std::string(p.param.name); });

// Whether a task manager exists and whether it is shutting down, with the reports a refused give
// must then cause. The refusal itself is the same in each case.
struct GateCase {
    const char* name;
    bool bManager;
    bool bShutdown;
    Reports reports;
};
// The gate is open in just one of these states: a manager is there and its shutdown flag is not
// set.
const GateCase kGateCases[] = {
    {"BeforeTheTaskManager", false, false, {}},
    {"WhileTheTaskManagerRuns", true, false, {Fatal(_EFwErrorCode::FE_00199)}},
    {"DuringShutdown", true, true, {}},
};

class MutexReportGate : public LockRes, public testing::WithParamInterface<GateCase> {};

TEST_P(MutexReportGate, GiveByAnotherThreadIsReportedOnlyWhileTheGateIsOpen) {
    // Optional because the first case has to run with no task manager at all, which a plain
    // TaskManagerScope could not express.
    std::optional<TaskManagerScope> manager;
    if (GetParam().bManager) {
        manager.emplace();
        manager->mgr->bShutdown = GetParam().bShutdown;
    }
    const std::shared_ptr<_Mutex> mutex = _Mutex::Create();
    ASSERT_TRUE(mutex->Take());
    StepThread other;
    // Starts as true so that the false expected below can only come from the step having run.
    bool given = true;
    ReportCapture capture;
    ASSERT_TRUE(other.Run([&] { given = mutex->Give(); }));
    EXPECT_FALSE(given);
    EXPECT_EQ(capture.Reports(), GetParam().reports);
    // The refused give must leave no trace: count and owner are unchanged, and the owner's own
    // give below still succeeds.
    EXPECT_EQ(mutex->counter(), 1);
    EXPECT_EQ(mutex->_owner(), _TaskKit::GetCurPyThreadRuntimeID());
    EXPECT_TRUE(mutex->Give());
}

INSTANTIATE_TEST_SUITE_P(Table, MutexReportGate, testing::ValuesIn(kGateCases),
                         [](const testing::TestParamInfo<GateCase>& p) { return std::string(p.param.name); });

TEST_F(LockRes, BlockedTakerGetsTheMutexOnlyAfterTheLastGive) {
    const std::shared_ptr<_Mutex> mutex = _Mutex::Create();
    StepThread holder, taker;
    // An ASSERT inside the lambda leaves just the lambda, not the test; the outer one checks that
    // the step ended in time.
    ASSERT_TRUE(holder.Run([&] { ASSERT_TRUE(mutex->Take() && mutex->Take() && mutex->Take()); }));
    // Posted, not run: this take blocks until the holder has given three times, and Run would sit
    // here until its timeout.
    taker.Post([&] { EXPECT_TRUE(mutex->Take()); });
    for (int give = 0; give < 2; ++give) {
        // Here a wait that runs out is the good outcome. Three takes need three gives, so the
        // taker must still be blocked after 0, 1 and 2 of them; the loop checks the first two, the
        // line after it the third.
        EXPECT_FALSE(taker.Wait(30ms)) << "taken after " << give << " gives";
        ASSERT_TRUE(holder.Run([&] { EXPECT_TRUE(mutex->Give()); }));
    }
    EXPECT_FALSE(taker.Wait(30ms));
    ASSERT_TRUE(holder.Run([&] { EXPECT_TRUE(mutex->Give()); }));
    ASSERT_TRUE(taker.Wait(velmor::test::kStepTimeout));
    EXPECT_EQ(mutex->counter(), 1);
    // The give has to run on the taker's thread, which is now the owner; from the test's thread it
    // would be refused.
    ASSERT_TRUE(taker.Run([&] { EXPECT_TRUE(mutex->Give()); }));
}

TEST_F(LockRes, MutexStringFormCarriesClassOwnerAndCounter) {
    const std::shared_ptr<_Mutex> mutex = _Mutex::Create();
    EXPECT_EQ(mutex->ToString(), "_Mutex[owner=" + std::to_string(_TaskKit::GetInvalidTaskID()) + ", takes=0]");
    ASSERT_TRUE(mutex->Take());
    EXPECT_EQ(mutex->ToString(), "_Mutex[owner=" + std::to_string(_TaskKit::GetCurPyThreadRuntimeID()) + ", takes=1]");
    // Clean-up empties the string form altogether; it does not go back to the text of a free mutex
    // with takes=0.
    mutex->CleanUp();
    EXPECT_EQ(mutex->ToString(), "");
}

TEST_F(LockRes, HolderCleanUpGivesBackEveryTakeThenInvalidates) {
    const std::shared_ptr<_Mutex> mutex = _Mutex::Create();
    ASSERT_TRUE(mutex->Take() && mutex->Take() && mutex->Take());
    // Fetched before the clean-up, so that the host lock can still be tried directly once the
    // mutex answers nothing any more.
    const std::shared_ptr<velmor::_HostLock> host = mutex->_resLock();
    mutex->CleanUp();
    EXPECT_FALSE(mutex->_isValid());
    EXPECT_FALSE(mutex->Take());
    EXPECT_FALSE(mutex->Give());
    EXPECT_EQ(mutex->counter(), std::nullopt);
    EXPECT_EQ(mutex->_owner(), std::nullopt);
    // The trial must come from another thread: a re-entrant lock would let the thread that holds
    // it in again and so hide a take that was not given back. The step releases what it acquires,
    // leaving the lock free.
    StepThread other;
    bool taken = false;
    ASSERT_TRUE(other.Run([&] { taken = host->Acquire(false, std::nullopt) && host->Release(); }));
    EXPECT_TRUE(taken) << "the host lock was not given back as often as it was taken";
    mutex->CleanUp();  // a second clean-up changes nothing
    EXPECT_FALSE(mutex->_isValid());
}

// Counterpart of the holder's clean-up: the mutex becomes invalid just the same, but the host lock
// stays with the thread that took it, since the cleaning thread does not own it.
TEST_F(LockRes, CleanUpByAnotherThreadGivesNothingBack) {
    const std::shared_ptr<_Mutex> mutex = _Mutex::Create();
    ASSERT_TRUE(mutex->Take());
    const std::shared_ptr<velmor::_HostLock> host = mutex->_resLock();
    StepThread other;
    ASSERT_TRUE(other.Run([&] { mutex->CleanUp(); }));
    EXPECT_FALSE(mutex->_isValid());
    EXPECT_FALSE(mutex->Give());
    bool taken = true;
    ASSERT_TRUE(other.Run([&] { taken = host->Acquire(false, std::nullopt); }));
    EXPECT_FALSE(taken);
    // The mutex is invalid and refuses the give, so the holder has to release the host lock
    // itself. That this succeeds shows the take was still in place.
    EXPECT_TRUE(host->Release());
}

// A mutex created with true counts 1 from the start, yet a give by this thread is refused, and
// without a report although a task manager runs. The take that follows adds to that count, 1 to 2,
// and does not start afresh.
TEST_F(LockRes, MutexMadeTakenRefusesGivesUntilTaken) {
    const std::shared_ptr<_Mutex> mutex = _Mutex::Create(true);
    TaskManagerScope manager;
    ReportCapture capture;
    EXPECT_EQ(mutex->counter(), 1);
    EXPECT_FALSE(mutex->Give());
    EXPECT_EQ(capture.Reports(), Reports{});
    EXPECT_TRUE(mutex->Take());
    EXPECT_EQ(mutex->counter(), 2);
}

TEST_F(LockRes, MutexTakesAndGivesNeverReachGuardOrPendingList) {
    ASSERT_TRUE(_LockResGuard::_ClsDepInjection(_EDepInjCmd::eInject));
    TaskManagerScope manager;
    // With a guard injected and a task bound to this thread, a semaphore's take would be recorded
    // for task 7. The mutex goes through all three kinds of take and the guard must still know no
    // resource.
    manager.mgr->BindTask(7);
    const std::shared_ptr<_Mutex> mutex = _Mutex::Create();
    ASSERT_TRUE(mutex->Take() && mutex->TakeNowait() && mutex->TakeWait(kShortWait));
    EXPECT_EQ(_LockResGuard::_GetInstance()->numResources(), 0);
    // From here on the thread has no task, the state in which a semaphore's take enters the
    // pending list. Two gives for three takes leave the mutex held, so the list is checked while a
    // take is still out.
    velmor::_SetTTaskDirector(nullptr);
    ASSERT_TRUE(mutex->Give() && mutex->Give());
    EXPECT_FALSE(IsPending(mutex));
}

// ---- Construction of any lock resource

class BareResource final : public _LockResourceBase {
public:
    // Passes type and count through unchanged, so that the base's own checks can be reached with
    // pairs such as a mutex with count 2 or a type outside the enumeration.
    BareResource(std::optional<_ELockResType> type_, std::optional<long long> count_) : _LockResourceBase(type_, count_) {}
    bool _Take() override { return true; }
    bool _TakeWait(const _Timeout&) override { return true; }
    bool _TakeNowait() override { return true; }
    std::optional<bool> _Give() override { return true; }
};

// The resource is described by a function, not an object, so that it is built inside the test,
// where the capture can see the report its constructor makes.
struct BuildCase {
    const char* name;
    std::function<std::shared_ptr<_LockResourceBase>()> make;
    bool bValid;
    std::optional<long long> counter;
    Reports reports;
};
// The permitted counts depend on the type: a mutex takes 1 but not 2, a bounded semaphore refuses
// 0, and an unbounded one accepts 0 but not -1. A negative or absent count is refused without a
// report. No task manager exists here, so these construction reports, unlike those of a refused
// give, do not wait for the gate.
const BuildCase kBuildCases[] = {
    {"MutexCountTwo", [] { return std::make_shared<BareResource>(_ELockResType::eMutex, 2); }, false, std::nullopt,
     {Fatal(_EFwErrorCode::FE_00109)}},
    {"MutexCountOne", [] { return std::make_shared<BareResource>(_ELockResType::eMutex, 1); }, true, 1, {}},
    {"BoundedCountZero", [] { return _BoundedSemaphore::Create(0); }, false, std::nullopt, {Fatal(_EFwErrorCode::FE_00111)}},
    {"SemaphoreCountZero", [] { return _Semaphore::Create(0); }, true, 0, {}},
    {"SemaphoreCountNegative", [] { return _Semaphore::Create(-1); }, false, std::nullopt, {}},
    {"RefusedByTheCallersCheck", [] { return std::make_shared<_BoundedSemaphore>(std::nullopt); }, false, std::nullopt, {}},
    {"UnknownType", [] { return std::make_shared<BareResource>(static_cast<_ELockResType>(9), 0); }, false,
     std::nullopt, {Fatal(_EFwErrorCode::VFE_00172)}},
};

class LockResBuild : public LockRes, public testing::WithParamInterface<BuildCase> {};

TEST_P(LockResBuild, ChecksTheCountForTheType) {
    ReportCapture capture;
    const std::shared_ptr<_LockResourceBase> sres = GetParam().make();
    EXPECT_EQ(capture.Reports(), GetParam().reports);
    EXPECT_EQ(sres->_isValid(), GetParam().bValid);
    EXPECT_EQ(sres->counter(), GetParam().counter);
    // The rest holds for refused resources: construction still yields an object, but one that
    // turns down takes and gives, has no counts and answers no to each type query.
    if (GetParam().bValid)
        return;
    EXPECT_FALSE(sres->Take());
    EXPECT_FALSE(sres->Give());
    EXPECT_EQ(sres->initialCount(), std::nullopt);
    EXPECT_FALSE(sres->isMutex() || sres->isSemaphore() || sres->isBoundedSemaphore());
}

INSTANTIATE_TEST_SUITE_P(Table, LockResBuild, testing::ValuesIn(kBuildCases),
                         [](const testing::TestParamInfo<BuildCase>& p) { return std::string(p.param.name); });

// A negative count causes no report, so this flag is how a caller can tell that refusal from the
// others. Zero is a permitted count and must not set it.
TEST_F(LockRes, NegativeSemaphoreCountIsTheHostsRefusal) {
    EXPECT_TRUE(_Semaphore::Create(-1)->_isNegativeCountRefused());
    EXPECT_FALSE(_Semaphore::Create(0)->_isNegativeCountRefused());
}

TEST_F(LockRes, TypeQueriesAndEquality) {
    const auto mutex = std::make_shared<BareResource>(_ELockResType::eMutex, 1);
    EXPECT_TRUE(mutex->isMutex());
    EXPECT_EQ(mutex->initialCount(), 0) << "a mutex's initial count is the base's whatever it was built with";
    // Binary means bounded with an initial count of 1. Both parts are needed: bounded with 2
    // fails, and so does an unbounded semaphore that starts at 1.
    EXPECT_TRUE(_BoundedSemaphore::Create(1)->isBinarySemaphore());
    EXPECT_FALSE(_BoundedSemaphore::Create(2)->isBinarySemaphore());
    EXPECT_FALSE(_Semaphore::Create(1)->isBinarySemaphore());
    EXPECT_TRUE(_BinarySemaphore::Create()->isBinarySemaphore());
    const auto sem = _Semaphore::Create(0);
    // The counter has no floor of its own: one decrement takes it from 0 to -1. After the clean-up
    // an increment is ignored and the counter stays empty.
    sem->_DecCounter();
    EXPECT_EQ(sem->_counter(), -1);
    sem->CleanUp();
    sem->_IncCounter();
    EXPECT_EQ(sem->_counter(), std::nullopt);
}

// ---- Semaphores

enum class SOp { eTake, eTakeNowait, eTakeWaitShort, eTakeWaitInfinite, eGive };
// The counter is the value expected after the step, for the resource and its host semaphore alike.
struct SemStep {
    SOp op;
    bool result;
    long long counter;
};
struct SemCase {
    const char* name;
    std::function<std::shared_ptr<_SemaphoreBase>()> make;
    long long startCounter;
    std::vector<SemStep> steps;
};

// The enumerators are written with SOp because the bare names, such as eTake, already mean those
// of MOp. All steps run on the test's own thread, so eTake and eTakeWaitInfinite may stand only
// where a unit is free; on a counter of 0 nobody would ever give and the test would hang. The
// bounded case runs 3, 2, 1, 2, 3 and then refuses the give that would make 4.
const SemCase kSemCases[] = {
    {"BinaryStartsTaken", [] { return _BinarySemaphore::Create(); }, 0,
     {{SOp::eTakeNowait, false, 0}, {SOp::eGive, true, 1}, {SOp::eTakeNowait, true, 0}}},
    {"BinaryBuiltFree", [] { return _BinarySemaphore::Create(false); }, 1, {{SOp::eTakeNowait, true, 0}}},
    {"GiveOnAFreeBinaryIsRefused", [] { return _BinarySemaphore::Create(false); }, 1, {{SOp::eGive, false, 1}}},
    {"SemaphoreHasNoBound", [] { return _Semaphore::Create(); }, 1,
     {{SOp::eGive, true, 2}, {SOp::eGive, true, 3}, {SOp::eGive, true, 4}}},
    {"BoundedUpToItsInitialCount", [] { return _BoundedSemaphore::Create(3); }, 3,
     {{SOp::eTake, true, 2}, {SOp::eTakeNowait, true, 1}, {SOp::eGive, true, 2}, {SOp::eGive, true, 3},
      {SOp::eGive, false, 3}}},
    {"TimedTakeRunsOut", [] { return _BinarySemaphore::Create(); }, 0, {{SOp::eTakeWaitShort, false, 0}}},
    {"InfiniteTimedTakeIsATake", [] { return _BinarySemaphore::Create(false); }, 1,
     {{SOp::eTakeWaitInfinite, true, 0}}},
};

class SemaphoreCounts : public LockRes, public testing::WithParamInterface<SemCase> {};

TEST_P(SemaphoreCounts, CounterAndHostMoveTogether) {
    const std::shared_ptr<_SemaphoreBase> sem = GetParam().make();
    // The same host semaphore is read after each step, so a change that moved just one of the two
    // counts shows up at the step that caused it.
    const std::shared_ptr<velmor::_HostLock> host = sem->_resLock();
    EXPECT_EQ(sem->counter(), GetParam().startCounter);
    EXPECT_EQ(HostValue(host), GetParam().startCounter);
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const SemStep& step = GetParam().steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        bool result = false;
        switch (step.op) {
        case SOp::eTake: result = sem->Take(); break;
        case SOp::eTakeNowait: result = sem->TakeNowait(); break;
        case SOp::eTakeWaitShort: result = sem->TakeWait(kShortWait); break;
        case SOp::eTakeWaitInfinite: result = sem->TakeWait(kInfinite); break;
        case SOp::eGive: result = sem->Give(); break;
        }
        EXPECT_EQ(result, step.result);
        EXPECT_EQ(sem->counter(), step.counter);
        EXPECT_EQ(HostValue(host), step.counter);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SemaphoreCounts, testing::ValuesIn(kSemCases),
                         [](const testing::TestParamInfo<SemCase>& p) { return std::string(p.param.name); });

// maxTryNum is what is asked for and released what _TryRelease must return; counter is the value
// afterwards. The reports apply only to the round with the gate open.
struct TryReleaseCase {
    const char* name;
    std::function<std::shared_ptr<_SemaphoreBase>()> make;
    long long maxTryNum;
    long long released;
    long long counter;
    Reports reportsWithGate;
};
// A bounded semaphore gives back no more than is out: a taken binary one has 1 - 0 = 1 unit out,
// so asking for 5 releases 1, while a free one releases 0. The unbounded one has no such limit and
// goes from 1 to 1 + 3 = 4. Asking for zero or less releases nothing and is reported.
const TryReleaseCase kTryReleaseCases[] = {
    {"TakenBinaryGivesOne", [] { return _BinarySemaphore::Create(); }, 5, 1, 1, {}},
    {"FreeBinaryGivesNone", [] { return _BinarySemaphore::Create(false); }, 5, 0, 1, {}},
    {"SemaphoreGivesAllAsked", [] { return _Semaphore::Create(); }, 3, 3, 4, {}},
    {"ZeroAsked", [] { return _BinarySemaphore::Create(); }, 0, 0, 0, {Fatal(_EFwErrorCode::FE_00634)}},
    {"NegativeAsked", [] { return _BinarySemaphore::Create(); }, -1, 0, 0, {Fatal(_EFwErrorCode::FE_00634)}},
};

class SemaphoreTryRelease : public LockRes, public testing::WithParamInterface<TryReleaseCase> {};

TEST_P(SemaphoreTryRelease, GivesBackAtMostWhatIsOut) {
    for (const bool bGate : {false, true}) {
        SCOPED_TRACE(bGate ? "gate open" : "gate closed");
        std::optional<TaskManagerScope> manager;
        if (bGate)
            manager.emplace();
        // Built anew in each round, since the release of the first round has already changed the
        // counter. The result must be the same with and without a manager; just the report
        // differs.
        const std::shared_ptr<_SemaphoreBase> sem = GetParam().make();
        ReportCapture capture;
        EXPECT_EQ(sem->_TryRelease(GetParam().maxTryNum), GetParam().released);
        EXPECT_EQ(capture.Reports(), bGate ? GetParam().reportsWithGate : Reports{});
        EXPECT_EQ(sem->counter(), GetParam().counter);
        EXPECT_EQ(HostValue(sem->_resLock()), GetParam().counter);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SemaphoreTryRelease, testing::ValuesIn(kTryReleaseCases),
                         [](const testing::TestParamInfo<TryReleaseCase>& p) { return std::string(p.param.name); });

TEST_F(LockRes, GiveAboveTheBoundIsReportedOnlyWhileTheGateIsOpen) {
    const std::shared_ptr<_BinarySemaphore> sem = _BinarySemaphore::Create(false);
    {
        // The block ends this capture before the manager is set up and the second capture begins,
        // so the silent give and the reported one are kept apart.
        ReportCapture capture;
        EXPECT_FALSE(sem->Give());
        EXPECT_EQ(capture.Reports(), Reports{});
    }
    TaskManagerScope manager;
    ReportCapture capture;
    EXPECT_FALSE(sem->Give());
    EXPECT_EQ(capture.Reports(), Reports{Fatal(_EFwErrorCode::FE_00200)});
    EXPECT_EQ(HostValue(sem->_resLock()), 1);
}

// Follows a give the bound lets through but the host does not. With the counter forced to 0 the
// give raises it to 1, then the host semaphore, already at its bound of 1, refuses. The give
// returns false and is reported as an error, not a fatal one, and the counter is not taken back.
TEST_F(LockRes, HostRefusalOfAGiveIsReportedAndCountedAsAGive) {
    TaskManagerScope manager;
    const std::shared_ptr<_BinarySemaphore> sem = _BinarySemaphore::Create(false);
    sem->_SetCounter(0);  // the counter says a unit is out, the host semaphore knows better
    ReportCapture capture;
    EXPECT_FALSE(sem->Give());
    EXPECT_EQ(capture.Reports(), Reports{Error(_EFwErrorCode::UE_00072)});
    EXPECT_EQ(sem->counter(), 1) << "the counter keeps its increment";
}

struct SemCleanUpCase {
    const char* name;
    std::function<std::shared_ptr<_SemaphoreBase>()> make;
    int takes;
    int gives;
    long long hostAfter;
};
// Clean-up gives back the gap between initial count and counter, if there is one. The unbounded
// semaphore stands at 1 + 3 = 4, above its start, so nothing is added. The bounded one stands at 3
// - 2 = 1 and gets 2 back. The binary one starts at 0 of 1, so one unit is out although the test
// took none.
const SemCleanUpCase kSemCleanUpCases[] = {
    {"SemaphoreAboveItsStartGivesNothing", [] { return _Semaphore::Create(); }, 0, 3, 4},
    {"BoundedTakenTwiceGivesTwo", [] { return _BoundedSemaphore::Create(3); }, 2, 0, 3},
    {"TakenBinaryGivesItsUnit", [] { return _BinarySemaphore::Create(); }, 0, 0, 1},
};

class SemaphoreCleanUp : public LockRes, public testing::WithParamInterface<SemCleanUpCase> {};

TEST_P(SemaphoreCleanUp, GivesBackWhatIsOutThenInvalidates) {
    const std::shared_ptr<_SemaphoreBase> sem = GetParam().make();
    for (int i = 0; i < GetParam().takes; ++i)
        ASSERT_TRUE(sem->Take());
    for (int i = 0; i < GetParam().gives; ++i)
        ASSERT_TRUE(sem->Give());
    // Kept from before the clean-up, because the semaphore's own counter is empty afterwards and
    // only the host can still show how much was given back.
    const std::shared_ptr<velmor::_HostLock> host = sem->_resLock();
    sem->CleanUp();
    EXPECT_EQ(HostValue(host), GetParam().hostAfter);
    EXPECT_FALSE(sem->_isValid());
    // All four must be refused at once; in particular the timed take may not succeed on the units
    // the clean-up has just given back to the host.
    EXPECT_FALSE(sem->Take() || sem->TakeNowait() || sem->TakeWait(kShortWait) || sem->Give());
    EXPECT_EQ(sem->counter(), std::nullopt);
    EXPECT_EQ(sem->initialCount(), std::nullopt);
    EXPECT_EQ(sem->_initialCount(), std::nullopt);
    EXPECT_EQ(sem->_Text("_Semaphore"), std::nullopt);
    EXPECT_EQ(sem->_TryRelease(1), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, SemaphoreCleanUp, testing::ValuesIn(kSemCleanUpCases),
                         [](const testing::TestParamInfo<SemCleanUpCase>& p) { return std::string(p.param.name); });

TEST_F(LockRes, SemaphoreStringFormsAndMaxCount) {
    // A binary semaphore is created taken, so its text shows an initial count of 1 next to a
    // counter of 0.
    EXPECT_EQ(_BinarySemaphore::Create()->ToString(), "_BinarySemaphore[bounded, initial=1, counter=0]");
    EXPECT_EQ(_Semaphore::Create(2)->ToString(), "_Semaphore[unbounded, initial=2, counter=2]");
    const std::shared_ptr<_BoundedSemaphore> bounded = _BoundedSemaphore::Create(4);
    EXPECT_EQ(bounded->maxCount(), 4);
    bounded->CleanUp();
    EXPECT_EQ(bounded->maxCount(), std::nullopt);
    EXPECT_EQ(bounded->ToString(), "");
}

// A binary hand-shake: the giver gives as soon as the host has handed the previous unit
// out. Counted apart from the host semaphore, that give could meet the taker between its
// host take and its count and be refused, and the taker would then wait for ever.
TEST_F(LockRes, HandShakeGiveIsNeverLost) {
    constexpr int kRounds = 3000;
    const std::shared_ptr<_BinarySemaphore> sem = _BinarySemaphore::Create();
    const std::shared_ptr<_PySemaphore> host = std::static_pointer_cast<_PySemaphore>(sem->_resLock());
    // Bounds each take, so that a lost give ends the taker instead of leaving the join below
    // waiting for ever.
    const _Timeout roundWait = *_Timeout::CreateTimeoutMS(std::int64_t{5000});
    std::atomic<int> taken{0};
    velmor::_DetachScope detached;  // the threads below never need the interpreter
    std::thread taker([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Leaving early keeps taken below kRounds, which the last check then reports.
            if (!sem->TakeWait(roundWait))
                return;
            taken.fetch_add(1);
        }
    });
    int refused = 0;
    for (int i = 0; i < kRounds; ++i) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // Watches the host's count and not the semaphore's counter, because the moment of interest
        // is right after the host take. In the first round the value is already 0, as the
        // semaphore starts taken, and the give follows at once.
        while (host->_value() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (!sem->Give())
            ++refused;
    }
    taker.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(taken.load(), kRounds);
}

// ---- Pending list and guard reports

TEST_F(LockRes, TakesWithoutATaskArePendingOnce) {
    // Two takes make a single entry, and the first give removes it although one unit is still out:
    // the list records the resource, not how many takes are open. The second give finds no entry
    // and must do no harm.
    const std::shared_ptr<_BoundedSemaphore> sem = _BoundedSemaphore::Create(2);
    ASSERT_TRUE(sem->Take() && sem->Take());
    EXPECT_TRUE(IsPending(sem));
    ASSERT_TRUE(sem->Give());
    EXPECT_FALSE(IsPending(sem));
    ASSERT_TRUE(sem->Give());
    EXPECT_FALSE(IsPending(sem));
}

TEST_F(LockRes, PendingListLetsGoOfSemaphoresNoOneHolds) {
    std::shared_ptr<_Semaphore> sem = _Semaphore::Create(1);
    ASSERT_TRUE(sem->Take());
    ASSERT_TRUE(IsPending(sem));
    // A weak pointer watches the semaphore without holding it. Once the test drops its own
    // reference, expiry shows that the pending list has none left either.
    const std::weak_ptr<_Semaphore> known = sem;
    sem->CleanUp();
    sem.reset();
    EXPECT_TRUE(known.expired()) << "the pending list kept a semaphore alive";
}

TEST_F(LockRes, GuardSwitchedOffHearsNothing) {
    // Taken while the reports are still on, so it is listed. After the switch its give no longer
    // reaches the list and the entry stays, whereas the take of the second semaphore never gets
    // in.
    const std::shared_ptr<_Semaphore> held = _Semaphore::Create(2);
    ASSERT_TRUE(held->Take());
    _LockResourceBase::_DepInjection(_EDepInjCmd::eInject, false);
    const std::shared_ptr<_Semaphore> sem = _Semaphore::Create(1);
    ASSERT_TRUE(sem->Take());
    EXPECT_FALSE(IsPending(sem));
    ASSERT_TRUE(held->Give());
    EXPECT_TRUE(IsPending(held)) << "entries already listed stay";
}

TEST_F(LockRes, TakeWithAForeignPeerIsReportedAndNotRecorded) {
    const std::shared_ptr<_Semaphore> sem = _Semaphore::Create(1);
    ReportCapture capture;
    // The take itself succeeds and the unit is gone; what the bad peer prevents is the record of
    // it. The report appears without a task manager, so it is not subject to the gate.
    EXPECT_TRUE(sem->Take({nullptr, true}));
    EXPECT_EQ(capture.Reports(), Reports{Fatal(_EFwErrorCode::VFE_00173)});
    EXPECT_FALSE(IsPending(sem));
}

// ---- The guard

// The lock counts of the resource's entry per task, and its lock total; empty when unrecorded.
struct Record {
    std::map<long long, long long> tasks;
    // Compared separately from the tasks because the guard's total need not be their sum, as
    // GiveThatDropsATaskEntryLeavesTheTotal shows.
    long long total = 0;
    bool operator==(const Record&) const = default;
};
// Needs an injected guard, since the instance is used without a check. A resource the guard does
// not know yields an empty Record, which is what the tests compare with to show that nothing was
// recorded.
Record RecordOf(const std::shared_ptr<_LockResourceBase>& sres_) {
    Record record;
    for (const auto& entry : _LockResGuard::_GetInstance()->_Table()) {
        if (entry->sres() != sres_)
            continue;
        for (const auto& task : entry->tasks())
            record.tasks[task->dtaskUID().value_or(-1)] = task->numLocks().value_or(0);
        record.total = entry->numLocks().value_or(0);
    }
    return record;
}

// A resource that counts what the guard asks of it.
class SpyResource final : public _LockResourceBase {
public:
    SpyResource() : _LockResourceBase(_ELockResType::eSemaphore, 1) {}
    bool _Take() override { return true; }
    bool _TakeWait(const _Timeout&) override { return true; }
    bool _TakeNowait() override { return true; }
    std::optional<bool> _Give() override { return true; }
    // Notes the amount asked for and claims to have released all of it. The list thus shows both
    // how often the guard called and with which amount.
    long long _TryRelease(long long maxTryNum_) override {
        releases.push_back(maxTryNum_);
        return maxTryNum_;
    }
    std::vector<long long> releases;
};

class Guard : public LockRes {
protected:
    void SetUp() override {
        // The base part must come first: its Reset removes any guard, so injecting before it would
        // leave the test without one.
        LockRes::SetUp();
        ASSERT_TRUE(_LockResGuard::_ClsDepInjection(_EDepInjCmd::eInject));
        guard = _LockResGuard::_GetInstance();
    }
    // This reference keeps the guard object alive after de-injection, so a test can still call it
    // and see that it has become inert.
    std::shared_ptr<_LockResGuard> guard;
    std::shared_ptr<SpyResource> sres = std::make_shared<SpyResource>();
};

TEST_F(Guard, TakesAndGivesOfOneTaskCountUpAndDown) {
    guard->GuardLockResource(sres, 1);
    EXPECT_EQ(RecordOf(sres), (Record{{{1, 1}}, 1}));
    guard->GuardLockResource(sres, 1);
    EXPECT_EQ(RecordOf(sres), (Record{{{1, 2}}, 2}));
    guard->DisregardLockResource(sres, 1);
    EXPECT_EQ(RecordOf(sres), (Record{{{1, 1}}, 1}));
    // With the last take given back the whole entry goes, so the guard's table does not keep
    // resources nobody holds.
    guard->DisregardLockResource(sres, 1);
    EXPECT_EQ(guard->numResources(), 0);
}

// A semaphore may be given by a task that did not take it. Task 2 has no entry, so its give is set
// against the hold of task 1, and the guard keeps nothing.
TEST_F(Guard, GiveOfATaskWithoutEntryConsumesTheEarliestHolder) {
    guard->GuardLockResource(sres, 1);
    guard->DisregardLockResource(sres, 2);
    EXPECT_EQ(guard->numResources(), 0);
}

TEST_F(Guard, EndingTaskGivesBackItsOwnTakesOnly) {
    guard->GuardLockResource(sres, 1);
    guard->GuardLockResource(sres, 2);
    guard->GuardLockResource(sres, 2);
    guard->ReleaseAcquiredLockResources(2);
    // One call with amount 2, not two calls with 1: the takes of a task are given back together.
    // Task 1 keeps its entry, and the total drops from 3 to 1.
    EXPECT_EQ(sres->releases, std::vector<long long>{2});
    EXPECT_EQ(RecordOf(sres), (Record{{{1, 1}}, 1}));
    guard->ReleaseAcquiredLockResources(3);
    EXPECT_EQ(sres->releases, std::vector<long long>{2});
    guard->ReleaseAcquiredLockResources(1);
    EXPECT_EQ(sres->releases, (std::vector<long long>{2, 1}));
    EXPECT_EQ(guard->numResources(), 0);
}

// The guard asks nothing of an invalid resource and leaves its entry as it was, so the record
// still shows the take of task 1 after that task's release.
TEST_F(Guard, CleanedUpResourceIsSkippedByTheRelease) {
    guard->GuardLockResource(sres, 1);
    sres->CleanUp();
    guard->ReleaseAcquiredLockResources(1);
    EXPECT_TRUE(sres->releases.empty());
    EXPECT_EQ(RecordOf(sres), (Record{{{1, 1}}, 1}));
    guard->GuardLockResource(sres, 1);  // an invalid resource records nothing
    EXPECT_EQ(RecordOf(sres), (Record{{{1, 1}}, 1}));
}

TEST_F(Guard, UnrecordedAndAbsentResourcesChangeNothing) {
    guard->DisregardLockResource(sres, 1);
    guard->GuardLockResource(nullptr, 1);
    EXPECT_EQ(guard->numResources(), 0);
}

TEST_F(Guard, TakeWithARecordedPeerCountsOneMoreTakeThere) {
    const auto peer = std::make_shared<SpyResource>();
    const auto unrecorded = std::make_shared<SpyResource>();
    guard->GuardLockResource(peer, 1);
    guard->GuardLockResource(sres, 1, peer);
    // The peer had one take by task 1. The take of task 1 with this peer makes it 2, and the one
    // of task 2 adds an entry of 1, in total 3. A peer the guard has not recorded gets no entry
    // this way.
    guard->GuardLockResource(sres, 2, peer);
    guard->GuardLockResource(sres, 1, unrecorded);
    EXPECT_EQ(RecordOf(peer), (Record{{{1, 2}, {2, 1}}, 3}));
    EXPECT_EQ(RecordOf(unrecorded), Record{});
}

// Two tasks with one take each make a total of 2. The give removes the entry of task 1, yet the
// total stays 2 and does not fall to 1, so it must not be read as the number of takes still open.
TEST_F(Guard, GiveThatDropsATaskEntryLeavesTheTotal) {
    guard->GuardLockResource(sres, 1);
    guard->GuardLockResource(sres, 2);
    guard->DisregardLockResource(sres, 1);
    EXPECT_EQ(RecordOf(sres), (Record{{{2, 1}}, 2}));
}

TEST_F(Guard, SecondGuardIsRefusedAndInvalid) {
    ReportCapture capture;
    const std::shared_ptr<_LockResGuard> second = _LockResGuard::_New();
    EXPECT_EQ(capture.Reports(), Reports{Fatal(_EFwErrorCode::VFE_00175)});
    EXPECT_FALSE(second->_isValid());
    EXPECT_EQ(_LockResGuard::_GetInstance(), guard);
    EXPECT_TRUE(_LockResGuard::_ClsDepInjection(_EDepInjCmd::eReInject)) << "the existing guard stays";
    // The refused guard can still be called, but records nothing, and the singleton remains the
    // first one.
    second->GuardLockResource(sres, 1);
    EXPECT_EQ(second->numResources(), 0);
}

TEST_F(Guard, DeInjectionCleansUpAndClearsTheSingleton) {
    guard->GuardLockResource(sres, 1);
    EXPECT_TRUE(_LockResGuard::_ClsDepInjection(_EDepInjCmd::eDeInject));
    EXPECT_EQ(_LockResGuard::_GetInstance(), nullptr);
    EXPECT_FALSE(guard->_isValid());
    EXPECT_EQ(guard->numResources(), 0);
    // Calls on the guard after de-injection must do nothing: no new record, and no release reaches
    // the resource, not even for the take recorded before.
    guard->GuardLockResource(sres, 1);
    guard->ReleaseAcquiredLockResources(1);
    EXPECT_TRUE(sres->releases.empty());
    EXPECT_TRUE(_LockResGuard::_ClsDepInjection(_EDepInjCmd::eDeInject)) << "no guard to clean is no failure";
}

TEST_F(Guard, SemaphoresOfAnEndingTaskAreGivenBack) {
    TaskManagerScope manager;
    manager.mgr->BindTask(7);
    const std::shared_ptr<_BinarySemaphore> handShake = _BinarySemaphore::Create();  // its take is task 7's
    const std::shared_ptr<_BoundedSemaphore> pool = _BoundedSemaphore::Create(3);
    ASSERT_TRUE(pool->Take() && pool->Take());
    EXPECT_EQ(RecordOf(handShake), (Record{{{7, 1}}, 1}));
    EXPECT_EQ(RecordOf(pool), (Record{{{7, 2}}, 2}));
    EXPECT_FALSE(IsPending(pool));
    // Each semaphore gets back what task 7 has recorded: one unit for the hand-shake, from 0 to 1,
    // and two for the pool, from 1 to 3.
    guard->ReleaseAcquiredLockResources(7);
    EXPECT_EQ(handShake->counter(), 1);
    EXPECT_EQ(pool->counter(), 3);
    EXPECT_EQ(guard->numResources(), 0);
}

// The take happens without a task and so goes to the pending list, while the give happens on a
// task thread and goes to the guard, which has no entry for it. Neither side clears the other's
// record, so the semaphore stays listed.
TEST_F(Guard, TakenWithoutTaskThenGivenOnATaskThreadStaysPending) {
    const std::shared_ptr<_Semaphore> sem = _Semaphore::Create(1);
    ASSERT_TRUE(sem->Take());
    TaskManagerScope manager;
    manager.mgr->BindTask(7);
    ASSERT_TRUE(sem->Give());
    EXPECT_TRUE(IsPending(sem));
    EXPECT_EQ(guard->numResources(), 0);
}

// The clean-up of a semaphore gives back through the guard while an ending task's release
// gives back through the semaphore: the two must not wait for each other.
TEST_F(Guard, CleanUpAndReleaseOfOneSemaphoreDoNotDeadlock) {
    TaskManagerScope manager;
    // Declared after the manager, so both threads are joined while it still stands.
    StepThread cleaner, ending;
    // The binding belongs to the thread that takes, so it is made on the cleaner's thread; the
    // guard then records the two takes of each round for task 1.
    ASSERT_TRUE(cleaner.Run([&] { manager.mgr->BindTask(1); }));
    for (int round = 0; round < 200; ++round) {
        std::shared_ptr<_BoundedSemaphore> sem;
        ASSERT_TRUE(cleaner.Run([&] {
            sem = _BoundedSemaphore::Create(4);
            ASSERT_TRUE(sem->Take() && sem->Take());
        }));
        // Both steps are posted without waiting so that they can overlap. How they meet is up to
        // the scheduler, hence the many rounds, each with a fresh semaphore that has two units
        // out.
        ending.Post([&] { guard->ReleaseAcquiredLockResources(1); });
        cleaner.Post([&] { sem->CleanUp(); });
        // Waiting for both before the round ends also matters for the lambdas, which refer to this
        // round's sem. A deadlock shows as a wait that runs out after 5 s.
        ASSERT_TRUE(ending.Wait(5000ms) && cleaner.Wait(5000ms)) << "round " << round;
        EXPECT_FALSE(sem->_isValid());
    }
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
