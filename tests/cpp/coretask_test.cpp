// The framework task seen from C++ as the task manager sees it: its operations through
// the manager's hooks, a start on its host thread with the hand-shake, and stop and
// join asked from several threads at once while the task runs.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/ataskact.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using namespace velmor;

// Peers the task needs, as Python classes. Cyclic answers eContinueOrOK and True from its hooks,
// so no hook of its own asks for an end and the task runs on until a stop is requested. new_task
// sets the delegate before it returns the task, so a test gets one that is ready to start.
constexpr const char* kCoreTaskPeers = R"py(
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.coretask import _CoreTask
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.coretaskprf import _CoreTaskProfile as P
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet import _TaskXSheet
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ILcDelegate
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as XC

class Operable(_ILcDelegate):
    def __init__(self):
        super().__init__(1)
    def _PxyIsLcOperable(self):
        return True
    def _PxyIsLcDelegateModeShutdown(self):
        return False
    def _PxyGetCurProxyInfo(self):
        return None
    def _PxyHasLcAnyFailureState(self):
        return False

class Cyclic(_AbsRunnable):
    def __init__(self):
        super().__init__(txCard_=_TaskXSheet(runPhaseFreqMS_=5))
    def _HMPKMU(self):
        return XC.eContinueOrOK
    def _ProcErrors(self, bCheckForFEOnly_=False):
        return XC.eContinueOrOK
    def _PcHasLcAnyFailureState(self):
        return False
    def _RunExecutable(self):
        return True

def new_task():
    task = _CoreTask(rbl_=Cyclic(), tpAttrs_={P._ATTR_KEY_TASK_RIGHTS: taskkit._ETaskRightFlag.eCoreTask})
    task._PcSetLcDelegate(Operable())
    return task
)py";

constexpr int kStoppers = 4;
// Upper bound of each wait here; a run that works ends its waits long before it.
constexpr long long kWaitMS = 5000;

// Each test gets a fresh task: face_ is the Python object, task_ the C++ object obtained from it.
class CoreTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        peers_ = velmor::test::RunPython(kCoreTaskPeers);
        face_ = peers_["new_task"]();
        task_ = _CoreTaskOf(face_);
        ASSERT_TRUE(task_ && task_->isValid());
    }
    // Runs even when SetUp fails half-way, hence the check for a task that was never obtained. A
    // test may have cleaned the task up already, so this can be a repeated clean-up.
    void TearDown() override {
        if (task_)
            task_->CleanUp();
        task_.reset();
        face_.reset();
    }
    // Starts the task through the manager's hook and waits for the hand-shake.
    void StartAndAwait() {
        _TaskInstHooks* hooks = _HooksOf(*task_);
        ASSERT_NE(hooks, nullptr);
        const auto sem = _BinarySemaphore::Create();
        ASSERT_TRUE(hooks->_StartTask(sem, nullptr, nullptr));
        // The start call alone does not show that the task is up; the semaphore handed to it does,
        // within 5000 ms.
        ASSERT_TRUE(sem->TakeWait(*_Timeout::CreateTimeoutMS(kWaitMS)));
    }
    nb::dict peers_;
    nb::object face_;
    std::shared_ptr<_CoreTask> task_;
};

TEST_F(CoreTaskTest, ManagerJudgesAStartAsAsynchronousOnANewHostThread) {
    _TaskInstHooks* hooks = _HooksOf(*task_);
    ASSERT_NE(hooks, nullptr);
    // Judging launches nothing: a start would be asynchronous, a stop has nothing to act on yet,
    // and the host thread is still not alive afterwards.
    EXPECT_EQ(hooks->_JudgeTaskOp(_EATaskActID::eStart, nullptr), _EATaskActCTID::eASyncOP);
    EXPECT_EQ(hooks->_JudgeTaskOp(_EATaskActID::eStop, nullptr), _EATaskActCTID::eIgnore);
    EXPECT_FALSE(hooks->_isHostAlive());
}

TEST_F(CoreTaskTest, StartThroughTheManagerRunsOnTheHostThreadUntilStopped) {
    StartAndAwait();
    EXPECT_TRUE(_HooksOf(*task_)->_isHostAlive());
    EXPECT_TRUE(task_->StopTask());
    const auto tout = std::make_shared<_Timeout>(*_Timeout::CreateTimeoutMS(kWaitMS));
    EXPECT_TRUE(task_->JoinTask(tout));
    // A stop without cancel ends in eDone, never in eCanceled.
    EXPECT_EQ(task_->dtaskPhaseID(), _ETaskState::eDone);
}

TEST_F(CoreTaskTest, StopsAndJoinsFromSeveralThreadsAtOnceAllSeeTheEnd) {
    StartAndAwait();
    // Atomic, since the joining threads add to it at the same time.
    std::atomic<int> joined{0};
    velmor::test::RunOnAttachedThreads(kStoppers, [&](int i_) {
        // Of the indices 0 to 3 only thread 0 asks for a cancel; the others ask for a plain stop.
        const bool cancel = i_ == 0;  // the first request stands, whichever it is
        EXPECT_TRUE(task_->StopTask(cancel));
        const auto tout = std::make_shared<_Timeout>(*_Timeout::CreateTimeoutMS(kWaitMS));
        if (task_->JoinTask(tout))
            joined.fetch_add(1);
    });
    EXPECT_EQ(joined.load(), kStoppers);
    const std::optional<_ETaskState> phase = task_->dtaskPhaseID();
    // The end phase depends on which request came first, a cancel or a plain stop, so both are
    // right.
    EXPECT_TRUE(phase == _ETaskState::eDone || phase == _ETaskState::eCanceled);
}

TEST_F(CoreTaskTest, CleanUpTwiceReleasesOnce) {
    task_->CleanUp();
    // The first clean-up already makes the task invalid: the number call answers -1, and after the
    // second clean-up a stop is refused rather than failing.
    EXPECT_TRUE(task_->_isInvalid());
    EXPECT_EQ(task_->_IncEuRNumber(), -1);
    task_->CleanUp();
    EXPECT_FALSE(task_->StopTask());
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
