// The task helpers as C++ callers use them: id kinds and their ranges up to the end of
// each bounded range, the start-up thread's own id, the sleep that detaches and lets a
// signal reach the main thread, and the bag of threads being enclosed.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_encl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_sthread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_AutoEnclosedThreadsBag;
using velmor::_CompoundTUID;
using velmor::_EDepInjCmd;
using velmor::_EFwErrorCode;
using velmor::_StartupThread;
using velmor::_TaskIDDefines;
using velmor::_TaskKit;
using velmor::test::ReportCapture;
using Reports = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

constexpr auto kSleepSlack = std::chrono::milliseconds(500);  // a sleep may overrun this much on a loaded machine

std::string Fatal(_EFwErrorCode code_) {
    return "FTL " + std::to_string(velmor::toSInt(code_));
}

class TaskKit : public testing::Test {
protected:
    static void SetUpTestSuite() { (void)nb::module_::import_(velmor::kTaskKitModule); }
    void SetUp() override { _TaskKit::_DepInjection(_EDepInjCmd::eDeInject); }
    void TearDown() override { _TaskKit::_DepInjection(_EDepInjCmd::eDeInject); }
};

// ---- Id ranges: (kind, allocation, first id, last id of the range or none).

struct RangeCase {
    const char* name;
    _CompoundTUID (*next)();
    _CompoundTUID first;
    std::optional<long long> last;
};
const RangeCase kRangeCases[] = {
    {"Framework", [] { return _TaskKit::GetNextTaskID(false); }, {1002, std::nullopt}, 101001},
    {"AutoEnclosed", [] { return _TaskKit::GetNextTaskID(false, false, true); }, {101003, std::nullopt}, 501002},
    {"Application", [] { return _TaskKit::GetNextTaskID(true); }, {501003, 1}, std::nullopt},
    {"Process", [] { return _TaskKit::GetNextProcessID(); }, {2001, 1}, std::nullopt},
};
class TaskKitRanges : public TaskKit, public testing::WithParamInterface<RangeCase> {};

// Mended: a used-up range reports and hands out the invalid id, never an id of the next range.
TEST_P(TaskKitRanges, HandOutTheirOwnIdsOnly) {
    const RangeCase& c = GetParam();
    ASSERT_EQ(c.next(), c.first);
    if (!c.last) {
        const _CompoundTUID second = c.next();
        EXPECT_EQ(second.id, c.first.id + 1);
        EXPECT_EQ(second.index, c.first.index ? std::optional<long long>(*c.first.index + 1) : std::nullopt);
        return;
    }
    _CompoundTUID tuid = c.first;
    while (tuid.id < *c.last)
        tuid = c.next();
    EXPECT_EQ(tuid.id, *c.last);
    ReportCapture capture;
    EXPECT_EQ(c.next(), (_CompoundTUID{_TaskKit::GetInvalidTaskID(), std::nullopt}));
    EXPECT_EQ(c.next(), (_CompoundTUID{_TaskKit::GetInvalidTaskID(), std::nullopt}));
    EXPECT_EQ(capture.Reports(), (Reports{Fatal(_EFwErrorCode::VFE_00321), Fatal(_EFwErrorCode::VFE_00321)}));
    _TaskKit::_DepInjection(_EDepInjCmd::eDeInject);
    EXPECT_EQ(c.next(), c.first);
}
INSTANTIATE_TEST_SUITE_P(Table, TaskKitRanges, testing::ValuesIn(kRangeCases),
                         [](const testing::TestParamInfo<RangeCase>& p) { return std::string(p.param.name); });

TEST_F(TaskKit, ValidityBoundsAreTheRangesOwn) {
    EXPECT_FALSE(_TaskKit::IsValidCoreTaskID(_TaskIDDefines::_STARTUP_THREAD_ID));
    EXPECT_TRUE(_TaskKit::IsValidCoreTaskID(_TaskIDDefines::_CORETASK_ID_LAST));
    EXPECT_FALSE(_TaskKit::IsValidCoreTaskID(_TaskIDDefines::_AENCL_TASK_ID_BASE));
    EXPECT_FALSE(_TaskKit::IsValidAppTaskID(_TaskIDDefines::_AENCL_TASK_ID_LAST));
    EXPECT_TRUE(_TaskKit::IsValidAppTaskID(_TaskIDDefines::_UTASK_ID_BASE + 1));
    EXPECT_FALSE(_TaskKit::IsValidCoreTaskID(_TaskKit::GetInvalidTaskID()) || _TaskKit::IsValidAppTaskID(_TaskKit::GetInvalidTaskID()));
}

TEST_F(TaskKit, StartupThreadIdTouchesNoCounter) {
    nb::gil_scoped_acquire attached;
    _StartupThread::_GetInstance()->CleanUp();
    EXPECT_EQ(_TaskKit::GetNextTaskID(true, true, true), (_CompoundTUID{1001, std::nullopt}));
    EXPECT_EQ(_TaskKit::GetNextTaskID(false), (_CompoundTUID{1002, std::nullopt}));
    EXPECT_TRUE(velmor::_PyIsStartupThread(velmor::_PyCurThread()));
    _StartupThread::_GetInstance()->CleanUp();
}

TEST_F(TaskKit, RuntimeIdIsTheNativeId) {
    EXPECT_TRUE(_TaskKit::IsNativeThreadIdSupported());
    EXPECT_EQ(_TaskKit::_NativeThreadIdSupportEval(), 1);
    EXPECT_EQ(_TaskKit::GetCurPyThreadRuntimeID(),
              nb::cast<long long>(nb::module_::import_("threading").attr("get_native_id")()));
}

// ---- The sleep.

TEST_F(TaskKit, SleepReachesItsDeadlineDetached) {
    std::atomic<int> ran{0};
    const Clock::time_point t0 = Clock::now();
    velmor::test::RunOnAttachedThreads(2, [&](int i) {
        if (i == 0) {
            _TaskKit::SleepMS(150);
            return;
        }
        // The other thread runs Python meanwhile: the sleeper is detached.
        (void)nb::module_::import_("time").attr("sleep")(0.01);
        ran.fetch_add(1);
    });
    EXPECT_EQ(ran.load(), 1);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(150));
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(150) + kSleepSlack);
}

TEST_F(TaskKit, SleepOnTheMainThreadEndsWithTheSignalHandlersException) {
    nb::gil_scoped_acquire attached;
    // The embedded interpreter installs no handler of its own: the host's default one for the test.
    nb::dict ns = velmor::test::RunPython(
        "import signal, threading, _thread\n"
        "old = signal.signal(signal.SIGINT, signal.default_int_handler)\n"
        "threading.Timer(0.2, _thread.interrupt_main).start()\n");
    // The timer may start late on a busy machine; ending far before the sleep's 5 s is what counts.
    const Clock::time_point t0 = Clock::now();
    try {
        _TaskKit::SleepMS(5000);
        ADD_FAILURE() << "the interrupt did not end the sleep";
    } catch (nb::python_error& xcp) {
        EXPECT_TRUE(xcp.matches(PyExc_KeyboardInterrupt));
    }
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(2500));
    (void)nb::module_::import_("signal").attr("signal")(ns["signal"].attr("SIGINT"), ns["old"]);
}

TEST_F(TaskKit, SleepOfNothingIsOneMillisecond) {
    const Clock::time_point t0 = Clock::now();
    _TaskKit::SleepMS(0);
    _TaskKit::SleepMS(-5);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(2));
}

// ---- The bag.

TEST_F(TaskKit, BagDropsItsThreadsOnInjection) {
    nb::gil_scoped_acquire attached;
    nb::object thread = velmor::test::RunPython("import threading\nt = threading.Thread(target=print)\n")["t"];
    const Py_ssize_t refs = Py_REFCNT(thread.ptr());
    _AutoEnclosedThreadsBag::_DepInjection(_EDepInjCmd::eInject);
    _AutoEnclosedThreadsBag::_AddPyThread(thread);
    _AutoEnclosedThreadsBag::_AddPyThread(thread);
    EXPECT_EQ(Py_REFCNT(thread.ptr()), refs + 1);
    EXPECT_TRUE(_AutoEnclosedThreadsBag::_IsProcessingCurPyThread(thread));
    EXPECT_FALSE(_AutoEnclosedThreadsBag::_IsProcessingCurPyThread());
    _AutoEnclosedThreadsBag::_DepInjection(_EDepInjCmd::eDeInject);
    EXPECT_EQ(Py_REFCNT(thread.ptr()), refs);
    EXPECT_FALSE(_AutoEnclosedThreadsBag::_IsProcessingCurPyThread(thread));
}

// ---- The vocabulary's derived values.

static_assert(velmor::AllInvalidTaskRightBits() == 0x3FE0);
static_assert(velmor::ToFwcID(velmor::_ERblType::eFwLogRDRbl) == velmor::_EFwsID::eSvcLogRD);
static_assert(!velmor::ToFwcID(velmor::_ERblType::eFwRbl));
static_assert(velmor::ToLcCompID(velmor::_ERblType::eMainXTaskRbl) == velmor::_ELcCompID::eMainXTask);
static_assert(static_cast<int>(velmor::_ETaskApiContextID::eProcExtQueue) ==
              static_cast<int>(velmor::_ETaskXPhaseID::eXTaskProcExtMsg));

}  // namespace VELMOR_TEST_FILE
}  // namespace
