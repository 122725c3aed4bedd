// The start call over a replaced host and lifecycle manager: its refusals, what it
// hands the lifecycle manager, one start at a time, and the wait on the start record's
// semaphore.
#include <gtest/gtest.h>
#include <nanobind/nanobind.h>
#include <nanobind/eval.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zolna/_rfwa/fwrtesetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/hostlocks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapicore.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapicore_seam.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"

#include <csignal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nb = nanobind;

namespace velmor::test {
namespace {
namespace VELMOR_TEST_FILE {

using namespace std::chrono_literals;
using E = _EFwErrorCode;

// The pass of the replaced start-up policy and of the test's own director, which must be cleaned
// up with the same value it was made with.
constexpr long long kPolicyPass = 77;
constexpr auto kWaitLimit = 10s;        // only a hang reaches it
constexpr auto kReleaseDelay = 150ms;   // the semaphore's giver waits this long first
constexpr auto kReleaseSlack = 100ms;   // a start may return this much before the delay ends (clock noise)

// The start call reports as the API does.
std::string Err(E code_) { return "XERR " + std::to_string(toSInt(code_)); }

// What the replaced lifecycle manager saw, and what it answers.
struct Creations {
    // Guards passes and options, which starts on different threads may append to. The other
    // members are set by the test while no creation is running.
    std::mutex mtx;
    std::vector<long long> passes;
    std::vector<nb::object> options;
    bool bPolicy = true;  // false: no start-up policy
    // Null stands for a failed creation, which the start reports as UE_00162.
    std::shared_ptr<_LcManager::_FwApiReturnRecord> record;
    std::function<void()> whileCreating;  // runs inside the creation, no lock held
};

class FwApiCoreStart : public testing::Test {
protected:
    void SetUp() override {
        _FwApiStartSeam seam;
        seam.createStartupPolicy = [this](nb::handle ppass_) -> std::shared_ptr<_FwStartupRules> {
            std::lock_guard lock(made.mtx);
            made.passes.push_back(nb::cast<long long>(ppass_));
            return made.bPolicy ? std::make_shared<_FwStartupRules>(kPolicyPass) : nullptr;
        };
        // The options are recorded before whileCreating runs, so a creation that is held there
        // already counts. The lock is released first, or a held creation would block CreationCount
        // and any other recording.
        seam.createLcDirector = [this](std::shared_ptr<_FwStartupRules>, nb::handle startOptions_) {
            {
                std::lock_guard lock(made.mtx);
                made.options.push_back(nb::borrow(startOptions_));
            }
            if (made.whileCreating)
                made.whileCreating();
            return made.record;
        };
        // The hooks capture this fixture, so the seam kept here must be put back in TearDown
        // before the fixture is destroyed.
        saved = _SetFwApiStartSeam(std::move(seam));
    }
    void TearDown() override { (void)_SetFwApiStartSeam(std::move(saved)); }

    // Replaces the host queries of the seam in place.
    void Host(std::function<bool()> versionOK_, std::function<bool()> gilOff_, std::function<bool()> ftOK_) {
        // Setting a seam returns the one in force, so an empty one is swapped in to get hold of
        // the current one. Only the three host queries change; the creation hooks from SetUp go
        // back in with them. Call it before the start, as the empty seam is in force meanwhile.
        _FwApiStartSeam seam = _SetFwApiStartSeam({});
        seam.isPyVersionSupported = std::move(versionOK_);
        seam.isGilDisabled = std::move(gilOff_);
        seam.isPyVersionSupportedFTPython = std::move(ftOK_);
        (void)_SetFwApiStartSeam(std::move(seam));
    }
    // Without a semaphore the start has nothing to wait for and returns as soon as the creation
    // has answered.
    static std::shared_ptr<_LcManager::_FwApiReturnRecord> Record(std::shared_ptr<_PySemaphore> sem_ = nullptr) {
        return std::make_shared<_LcManager::_FwApiReturnRecord>(_LogValue{}, std::move(sem_));
    }
    // Counts calls of the lifecycle manager's creation, one options entry for each, failed
    // creations included.
    [[nodiscard]] size_t CreationCount() {
        std::lock_guard lock(made.mtx);
        return made.options.size();
    }

    Creations made;
    _FwApiStartSeam saved;
};

// Runs first: the configuration is frozen by any start that passes the version check.
TEST_F(FwApiCoreStart, AnUnsupportedInterpreterIsRefusedBeforeTheConfigurationIsTouched) {
    // The configuration is a single instance for the process, so its state is compared with the
    // one before the start and not assumed to be unfrozen.
    const bool bFrozenBefore = _FwRteSetup::_GetInstance()->_isFrozen();
    Host([] { return false; }, {}, {});
    ReportCapture capture;
    EXPECT_FALSE(_FwApiCore::FwApiStartVmoFW(nb::none()));
    EXPECT_EQ(capture.Reports(), std::vector<std::string>{Err(E::UE_00160)});
    EXPECT_NE(capture.Text().find(_FwApiCore::FwApiGetVelmorRteVer()), std::string::npos) << capture.Text();
    EXPECT_EQ(_FwRteSetup::_GetInstance()->_isFrozen(), bFrozenBefore);
    EXPECT_EQ(CreationCount(), 0U);
}

// One host: what it answers to the queries, and what the start must make of it.
struct HostCase {
    const char* name;
    bool bGilOff;
    bool bFTOK;
    bool bExpectRefusal;  // UE_00161
    int ftQueries;        // how often the free-threading version was asked
};
constexpr HostCase kHostCases[] = {
    {"GilOffUnsupportedVersion", true, false, true, 1},
    {"GilOffSupportedVersion", true, true, false, 1},
    {"GilInForceAsksNoFurther", false, false, false, 0},
};

class FwApiCoreHost : public FwApiCoreStart, public testing::WithParamInterface<HostCase> {};

TEST_P(FwApiCoreHost, FreeThreadingRefusesOnlyAnUnsupportedVersion) {
    const HostCase& c = GetParam();
    int ftQueries = 0;
    Host([] { return true; }, [&c] { return c.bGilOff; }, [&] { ++ftQueries; return c.bFTOK; });
    // With no record, a start that passes the host checks still fails, but in the creation. The
    // error code then tells the two ends apart: UE_00161 with no creation, or UE_00162 after one.
    made.record = nullptr;
    ReportCapture capture;
    EXPECT_FALSE(_FwApiCore::FwApiStartVmoFW(nb::none()));
    EXPECT_EQ(ftQueries, c.ftQueries);
    EXPECT_EQ(capture.Reports(), std::vector<std::string>{Err(c.bExpectRefusal ? E::UE_00161 : E::UE_00162)});
    EXPECT_EQ(CreationCount(), c.bExpectRefusal ? 0U : 1U);
    // Holds for the refused row too: the configuration is frozen before the free-threading check
    // has its say.
    EXPECT_TRUE(_FwRteSetup::_GetInstance()->_isFrozen());
}
// The row's name becomes the end of the test's name, so it must be unique in the table and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, FwApiCoreHost, testing::ValuesIn(kHostCases),
                         [](const testing::TestParamInfo<HostCase>& p) { return std::string(p.param.name); });

TEST_F(FwApiCoreStart, NoStartupPolicyRefusesWithoutAnEntryOfItsOwn) {
    made.bPolicy = false;
    ReportCapture capture;
    EXPECT_FALSE(_FwApiCore::FwApiStartVmoFW(nb::none()));
    // The start answers false but adds no report; the policy was asked for once and the creation
    // was never reached.
    EXPECT_EQ(capture.Reports(), std::vector<std::string>{});
    EXPECT_EQ(made.passes.size(), 1U);
    EXPECT_EQ(CreationCount(), 0U);
}

struct OptionsCase {
    const char* name;
    const char* given;     // Python expression
    const char* expected;  // Python expression of what the lifecycle manager gets
};
// The doubled backslashes leave the escapes to Python, so Blanks holds a real tab and newline.
// Text is split at white space, and text with no word in it counts as no options, while an empty
// list stays an empty list.
constexpr OptionsCase kOptionsCases[] = {
    {"Nothing", "None", "None"},
    {"Blanks", "'  \\t \\n '", "None"},
    {"TwoWords", "'  --log-level   info  '", "['--log-level', 'info']"},
    {"EmptyList", "[]", "[]"},
};

// A literal of the table as a Python object.
nb::object Eval(const char* literal_) { return nb::eval(nb::str(literal_), nb::dict()); }

class FwApiCoreOptions : public FwApiCoreStart, public testing::WithParamInterface<OptionsCase> {};

TEST_P(FwApiCoreOptions, ReachTheLifecycleManagerNormalised) {
    const OptionsCase& c = GetParam();
    made.record = Record();
    EXPECT_TRUE(_FwApiCore::FwApiStartVmoFW(Eval(c.given)));
    ASSERT_EQ(CreationCount(), 1U);
    // Compared by value, as the list made from a text is a new object.
    EXPECT_TRUE(_PyEquals(made.options[0], Eval(c.expected))) << nb::repr(made.options[0]).c_str();
}
INSTANTIATE_TEST_SUITE_P(Table, FwApiCoreOptions, testing::ValuesIn(kOptionsCases),
                         [](const testing::TestParamInfo<OptionsCase>& p) { return std::string(p.param.name); });

TEST_F(FwApiCoreStart, OptionsOfAnotherKindAreRefusedWithTheApplicationsReasonBeforeAnythingIsCreated) {
    // A record is ready, so only the kind of the options can make these starts fail. Even a tuple
    // of strings is refused: of the containers tried here, only a list gets through.
    made.record = Record();
    for (const char* given : {"42", "('--fw-log-level', 'info')", "b'--fw-log-level'"}) {
        SCOPED_TRACE(given);
        ReportCapture capture;
        EXPECT_FALSE(_FwApiCore::FwApiStartVmoFW(Eval(given)));
        EXPECT_EQ(capture.Reports(), std::vector<std::string>{Err(E::UE_00188)});
    }
    EXPECT_TRUE(made.passes.empty());
    EXPECT_EQ(CreationCount(), 0U);
}

TEST_F(FwApiCoreStart, AListGoesOnAsTheSameObjectUnchangedAndTheOwnerPassDiffersPerCall) {
    made.record = Record();
    nb::list options;
    options.append("--fw-log-level");
    options.append("info");
    EXPECT_TRUE(_FwApiCore::FwApiStartVmoFW(options));
    // The replaced creation publishes no director, so a second start straight after a successful
    // one is not refused.
    EXPECT_TRUE(_FwApiCore::FwApiStartVmoFW(options));
    ASSERT_EQ(CreationCount(), 2U);
    // Identity, not equality: the caller's own list must arrive, and its length shows that nothing
    // was added or removed.
    EXPECT_TRUE(made.options[0].is(options));
    EXPECT_EQ(nb::len(options), 2U);
    ASSERT_EQ(made.passes.size(), 2U);
    EXPECT_NE(made.passes[0], made.passes[1]);
}

TEST_F(FwApiCoreStart, APublishedDirectorRefusesBeforeAnythingIsCreated) {
    auto director = std::make_shared<_FwApiDirector>(kPolicyPass);
    // The director gets its API lock before it is published, when other callers can reach it.
    director->_FwCNSetFwApiLock(std::make_shared<_LcRecLock>());
    director->_FwCNPublishFwApiDirector();
    ASSERT_TRUE(_FwApiCore::FwApiIsFwAvailable());
    ReportCapture capture;
    EXPECT_FALSE(_FwApiCore::FwApiStartVmoFW(nb::none()));
    // Withdrawn right after the start, before the checks, so that the published director does not
    // make the starts of later tests fail.
    director->CleanUpByOwnerRequest(kPolicyPass);
    EXPECT_EQ(capture.Reports(), std::vector<std::string>{Err(E::UE_00001)});
    EXPECT_TRUE(made.passes.empty());
    EXPECT_FALSE(_FwApiCore::FwApiIsFwAvailable());
}

// A second start while the first one is still creating the framework is refused as if
// the framework had started; once the first has failed, a later start tries again.
TEST_F(FwApiCoreStart, OneStartAtATimeAndAFailedStartLetsTheNextTry) {
    std::promise<void> entered;
    std::promise<void> proceed;
    // Shared, because the hook is kept in a std::function, which needs a copyable callable, and a
    // plain future can only be moved.
    std::shared_future<void> proceedF = proceed.get_future().share();
    std::atomic<int> creations{0};
    made.whileCreating = [&entered, &creations, proceedF] {
        // The counter reads 0 for the first creation only. The later start at the end of the test
        // must leave here, as setting the promise a second time would throw.
        if (creations++ != 0)
            return;  // only the first creation is held
        entered.set_value();
        // The creation runs attached to the interpreter; waiting that way would keep the test
        // thread from making its own start.
        _DetachScope detached;
        (void)proceedF.wait_for(kWaitLimit);
    };
    made.record = nullptr;  // the first start fails in its creation
    ReportCapture capture;
    // A new thread is not attached to the interpreter, so it attaches before it calls the start.
    std::future<bool> first = std::async(std::launch::async, [] {
        nb::gil_scoped_acquire attached;
        return _FwApiCore::FwApiStartVmoFW(nb::none());
    });
    {
        // The test thread lets go of the interpreter, or the first start could never attach and
        // reach its creation. Once the wait ends, that creation is known to be under way.
        _DetachScope detached;
        ASSERT_EQ(entered.get_future().wait_for(kWaitLimit), std::future_status::ready);
    }
    EXPECT_FALSE(_FwApiCore::FwApiStartVmoFW(nb::none()));
    proceed.set_value();
    bool bFirst = true;
    {
        // Detached again, since the first start needs the interpreter back to finish.
        _DetachScope detached;
        bFirst = first.get();
    }
    EXPECT_FALSE(bFirst);
    // The refusal comes first in the reports, because the first start is still held when the
    // second is turned away. Only one creation ran, so the second start never got that far.
    EXPECT_EQ(capture.Reports(), (std::vector<std::string>{Err(E::UE_00001), Err(E::UE_00162)}));
    EXPECT_EQ(CreationCount(), 1U);

    made.record = Record();
    EXPECT_TRUE(_FwApiCore::FwApiStartVmoFW(nb::none()));
    EXPECT_EQ(CreationCount(), 2U);
}

TEST_F(FwApiCoreStart, TheStartReturnsOnlyOnceTheSemaphoreIsGiven) {
    // Starts at 0, so the start's wait can end only through the giver's release.
    auto sem = std::make_shared<_PySemaphore>(0);
    made.record = Record(sem);
    // Taken before the giver exists, so its whole delay lies inside the measured time.
    const auto t0 = std::chrono::steady_clock::now();
    std::jthread giver([sem] {
        std::this_thread::sleep_for(kReleaseDelay);
        (void)sem->Release();
    });
    const bool bStarted = _FwApiCore::FwApiStartVmoFW(nb::none());
    const auto waited = std::chrono::steady_clock::now() - t0;
    {
        _DetachScope detached;
        giver.join();
    }
    EXPECT_TRUE(bStarted);
    // The bound is 150 ms less 100 ms: a start that did not wait would return well below 50 ms.
    EXPECT_GE(waited, kReleaseDelay - kReleaseSlack);
}

TEST_F(FwApiCoreStart, ACtrlCWhileWaitingForTheSemaphoreIsBookedAndTheStartAnswersFalseOnceSetUp) {
    auto sem = std::make_shared<_PySemaphore>(0);
    made.record = Record(sem);
    // The embedded interpreter handles no signal of its own: Ctrl-C's handler for the test.
    (void)RunPython("import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n");
    const auto t0 = std::chrono::steady_clock::now();
    // Two steps on one thread: the simulated Ctrl-C arrives after about 75 ms, while the start is
    // waiting, and the semaphore is given about 75 ms after that.
    std::jthread interrupter([sem] {
        std::this_thread::sleep_for(kReleaseDelay / 2);
        (void)PyErr_SetInterruptEx(SIGINT);
        std::this_thread::sleep_for(kReleaseDelay / 2);
        (void)sem->Release();
    });
    const bool bStarted = _FwApiCore::FwApiStartVmoFW(nb::none());
    const auto waited = std::chrono::steady_clock::now() - t0;
    {
        // The interpreter stays free for other threads while this one waits for the interrupter to
        // end.
        _DetachScope detached;
        interrupter.join();
    }
    // The Ctrl-C was the start's: none is given back to the host after it.
    EXPECT_NO_THROW((void)RunPython("import signal\nsignal.signal(signal.SIGINT, signal.SIG_DFL)\n"));
    // The answer is false although the semaphore was given and no error was thrown: the interrupt
    // alone decides it.
    EXPECT_FALSE(bStarted);
    EXPECT_GE(waited, kReleaseDelay - kReleaseSlack);  // nothing of the start is cut short
    // The interrupt is not lost: it is kept as a text that names the call it arrived in.
    const std::optional<std::string> booked = _FwSSCommon::_LastBookedKBI();
    ASSERT_TRUE(booked.has_value());
    EXPECT_NE(booked->find("FwApiStartVmoFW"), std::string::npos) << *booked;
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
}  // namespace velmor::test
