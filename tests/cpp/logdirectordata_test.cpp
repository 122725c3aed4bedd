// The log manager's data: construction against the start-up levels, the preset
// counters, the API lock's levels, the kept entries, the output, the log times, the
// history clear and the clean-up.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirectordata.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using namespace velmor;
using T = _ELogType;

// Swaps Python's sys.stdout for a buffer while body_ runs, so only what is written through that
// stream is returned. The dict keeps both the buffer and the original stream alive until the text
// has been read.
std::string Captured(const std::function<void()>& body_) {
    const nb::dict ns = test::RunPython("import io, sys\nbuf = io.StringIO()\nsaved = sys.stdout\nsys.stdout = buf\n");
    body_();
    nb::module_::import_("sys").attr("stdout") = ns["saved"];
    return nb::cast<std::string>(ns["buf"].attr("getvalue")());
}

class Data : public testing::Test {
protected:
    // Imported once for the whole suite and only for its effect; no test uses the module object.
    static void SetUpTestSuite() { (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.logging.vlogapi"); }
    void SetUp() override {
        // The levels are copied from the current configuration because the data object accepts
        // only start-up levels that agree with it; one differing level leaves it invalid.
        const _LogConfig::_Values cfg = _LogConfig::_Current();
        levels = {.fwLogLevel = cfg.eLL, .userLogLevel = cfg.eULL, .bReleaseMode = cfg.bRM};
        data = std::make_shared<_LogDirectorData>(levels);
    }
    // Runs after each test, including one that has already cleaned up, so a repeated CleanUp has
    // to be harmless.
    void TearDown() override { data->CleanUp(); }

    _LogStartupLevels levels;
    std::shared_ptr<_LogDirectorData> data;
};

TEST_F(Data, ANewObject) {
    ASSERT_TRUE(data->isValid());
    // These keys exist before anything is counted. Count also gives 0 for a key that is absent, as
    // after a history clear, so the key list has to be checked separately from the zeros.
    EXPECT_EQ(data->CounterKeys(), (std::vector<int>{0, 10, 20, 30, 40, 50, 51, 60, 61, 70, 71, 72, 73, 74, 75, 76}));
    for (const int key : data->CounterKeys())
        EXPECT_EQ(data->Count(key), 0);
    EXPECT_EQ(data->keptCount(), 0u);
    EXPECT_EQ(data->nestingCount(), 0);
    EXPECT_EQ(data->maxLogTime(), 0);
    EXPECT_EQ(data->pendingTaskID(), std::nullopt);
    EXPECT_TRUE(data->logConf().has_value());
}

TEST_F(Data, ADifferingStartupLevelLeavesItInvalid) {
    _LogStartupLevels other = levels;
    // Picks a level sure to differ: eInfo if the current one is eTrace, otherwise eTrace.
    other.fwLogLevel = levels.fwLogLevel == _ELogLevel::eTrace ? _ELogLevel::eInfo : _ELogLevel::eTrace;
    // The capture has to exist before the object does, because the report is made during
    // construction.
    test::ReportCapture capture;
    const _LogDirectorData refused(other);
    EXPECT_FALSE(refused.isValid());
    EXPECT_FALSE(refused.logConf().has_value());
    EXPECT_EQ(capture.Reports(), std::vector<std::string>{"FTL -6462"});
}

TEST_F(Data, LockLevelsAndAnotherThreadWaits) {
    // The same thread may take the lock again without blocking; each call adds one level.
    data->LockApi();
    data->LockApi();
    EXPECT_EQ(data->nestingCount(), 2);
    std::atomic<bool> got{false};
    std::thread other([&] {
        data->LockApi();
        got = true;
        data->UnlockApi();
    });
    {
        _DetachScope detached;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // A slow start of the other thread cannot fail this check, since got is false until that
        // thread holds the lock.
        EXPECT_FALSE(got);
        // Two levels were taken, so two must be given back before the other thread can enter; with
        // only one, the join would wait forever.
        data->UnlockApi();
        data->UnlockApi();
        other.join();
    }
    EXPECT_TRUE(got);
    EXPECT_EQ(data->nestingCount(), 0);
    for (int i = 0; i < 3; ++i)
        data->LockApi();
    // With true, one call drops all three levels at once.
    data->UnlockApi(true);
    EXPECT_EQ(data->nestingCount(), 0);
    data->LockApi(true, true);  // taking wins over the full unlock
    EXPECT_EQ(data->nestingCount(), 1);
    data->UnlockApi();
}

TEST_F(Data, KeepsOnlyErrorEntriesAndStampsThem) {
    auto warning = _LogItem::Create({.logType = T::WNG, .shortMsg = _LogValue("w")});
    const _LogValue before = warning->uniqueID();
    data->AddLogItem(warning);
    EXPECT_EQ(data->keptCount(), 0u);
    EXPECT_EQ(warning->uniqueID(), before);
    auto error = _ErrorJournal::Create({.errLogType = T::ERR, .shortMsg = _LogValue("e")});
    data->AddLogItem(error);
    EXPECT_EQ(data->keptCount(), 1u);
    const _LogValue stamped = error->uniqueID();
    // With true the entry keeps its stamp. The list does not filter duplicates, so the same entry
    // now counts twice.
    data->AddLogItem(error, true);
    EXPECT_EQ(error->uniqueID(), stamped);
    EXPECT_EQ(data->keptCount(), 2u);
    test::ReportCapture capture;
    data->AddLogItem(nullptr);
    EXPECT_EQ(capture.Reports(), std::vector<std::string>{"FTL -6466"});
    // The list never took the warning, so the test releases it; the error is left to the clean-up
    // in TearDown.
    warning->CleanUp();
}

// Entries released or let go by every other owner are dropped as the list grows; the
// ones still held elsewhere stay, in order, for the clean-up to release by force.
TEST_F(Data, LetsGoOfEntriesOnlyItHolds) {
    constexpr int kEntries = 2000;
    constexpr int kHeldEvery = 10;
    std::vector<std::shared_ptr<_ErrorJournal>> held;
    for (int i = 0; i < kEntries; ++i) {
        auto error = _ErrorJournal::Create({.errLogType = T::ERR, .shortMsg = _LogValue(std::to_string(i))});
        data->AddLogItem(error);
        // Of 2000 entries every tenth stays held, which makes 200; the other 1800 are released at
        // once.
        if (i % kHeldEvery == 0)
            held.push_back(std::move(error));
        else
            error->CleanUp();  // a cleared error: the list alone holds it now
    }
    // The bounds are loose on purpose of the check: at least the 200 held entries remain, and
    // fewer than 1000 in all, without fixing when the list drops the rest.
    EXPECT_GE(data->keptCount(), held.size());
    EXPECT_LT(data->keptCount(), static_cast<std::size_t>(kEntries / 2));
    data->CleanUp();
    for (const auto& error : held)
        EXPECT_FALSE(error->isValid()) << error->shortMessage().Formatted();
}

TEST_F(Data, PrintsTextsAndEntries) {
    EXPECT_EQ(Captured([&] { data->LMPrint(_LogValue("plain text"), _EColorCode::RED); }), "plain text\n");
    auto error = _ErrorJournal::Create({.errLogType = T::ERR, .shortMsg = _LogValue("entry text")});
    data->AddLogItem(error);
    // Searched rather than compared whole, because the output of an entry also carries its header.
    EXPECT_NE(Captured([&] { data->LMPrint(error); }).find("entry text"), std::string::npos);
    EXPECT_TRUE(error->isValid());  // kept: released with the data
    auto info = _LogItem::Create({.logType = T::INF, .shortMsg = _LogValue("info text")});
    EXPECT_NE(Captured([&] { data->LMPrint(info); }).find("info text"), std::string::npos);
    EXPECT_FALSE(info->isValid());  // never kept: released once put out
}

TEST_F(Data, KeepsTheLongestLogTime) {
    (void)data->UpdateMaxLogTime(false, true);
    {
        _DetachScope detached;
        // Sleeping 6 ms and asking for at least 5 leaves room for rounding to whole milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(6));
    }
    // Without arguments the call ends the measurement begun above and returns a value only if it
    // raised the maximum.
    const auto raised = data->UpdateMaxLogTime();
    ASSERT_TRUE(raised.has_value());
    EXPECT_GE(*raised, 5);
    EXPECT_EQ(data->maxLogTime(), *raised);
    (void)data->UpdateMaxLogTime(false, true);
    EXPECT_EQ(data->UpdateMaxLogTime(), std::nullopt);  // a shorter time keeps the maximum
    EXPECT_EQ(data->maxErrorLogTime(), 0);
}

TEST_F(Data, HistoryClearForgetsAndStaysValid) {
    data->AddCount(60);
    auto error = _ErrorJournal::Create({.errLogType = T::ERR, .shortMsg = _LogValue("e")});
    data->AddLogItem(error);
    auto fatal = _FatalLog::Create({.ej = {.errLogType = T::FTL, .shortMsg = _LogValue("f")}});
    data->SetFirstFatalLog(fatal);
    data->SetPendingTaskID(5);
    // One level is held across the clear to show that the clear leaves the lock alone.
    data->LockApi();
    data->_ClearLogHistory();
    EXPECT_TRUE(data->isValid());
    EXPECT_EQ(data->Count(60), 0);
    EXPECT_TRUE(data->CounterKeys().empty());
    EXPECT_EQ(data->keptCount(), 0u);
    EXPECT_FALSE(error->isValid());
    EXPECT_EQ(data->firstFatalLog(), nullptr);
    EXPECT_EQ(data->pendingTaskID(), std::nullopt);
    EXPECT_EQ(data->nestingCount(), 1);  // the lock stays as it is
    data->UnlockApi();
    // This entry was set as the first fatal log but never added to the list, so the test releases
    // it itself.
    fatal->_ForceCleanUp();
}

TEST_F(Data, CleanUpGivesBackTheCallersLevelsAndReleasesByForce) {
    auto fatal = _FatalLog::Create({.ej = {.errLogType = T::FTL, .shortMsg = _LogValue("f")}});
    data->AddLogItem(fatal);
    // The entry now refuses an ordinary release, so the clean-up below has to force it.
    fatal->_Adapt({.bCleanupPermitted = false});
    data->LockApi();
    data->LockApi();
    data->CleanUp();
    EXPECT_FALSE(data->isValid());
    EXPECT_FALSE(fatal->isValid());
    // No value at all, as opposed to 0, tells a cleaned-up object from one whose lock is merely
    // free.
    EXPECT_EQ(data->nestingCount(), std::nullopt);
    data->LockApi();  // returns at once
    EXPECT_EQ(Captured([&] { data->LMPrint(_LogValue("gone")); }), "");
    EXPECT_EQ(data->UpdateMaxLogTime(false, true), std::nullopt);
    data->CleanUp();
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
