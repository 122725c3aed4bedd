// The run loop seen from C++: whatever ends the start checks, the starter's semaphore is
// given exactly once and no C++ exception leaves the run; a failure of the task's own
// exception handling leaves as the host's exception, after the semaphore was given.
#include <nanobind/nanobind.h>
#include <nanobind/eval.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_run.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;

constexpr const char* kRunPeers = R"py(
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet import _TaskXSheet
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as XC

class Sem:
    gives = 0
    def Give(self):
        self.gives += 1

class Error:
    isFatalError = isNoImpactFatalErrorByFrcLinkage = isUserError = False
    isErrorFree = True

class RaisingError(Error):
    @property
    def isFatalError(self):
        raise RuntimeError("error holder")

class Task:
    raiseInHandler = False
    def __init__(self, error):
        self.taskError, self.taskEmblem, self.lcDynamicTLB, self.lcCeaseTLB = error, None, None, None
        self.isRunning, self.isAborting, self.isTerminating, self.isTerminated = True, False, False, False
        self.isPendingStopRequest = self.isPendingCancelRequest = self.isCanceling = self.isFailed = False
        self.ceaseTLBState = type("NoCease", (), {"_isNone": True, "_isDeceased": False})()
        self.taskApiContext, self.handled, self.states = taskkit._ETaskApiContextID.eDontCare, [], []
        self._selfCheckResult = type("Scr", (), {"_isScrNOK": False})()
    def _SetTaskXPhase(self, xphaseID_): pass
    def _SetTaskApiContext(self, eACtxID_): self.taskApiContext = eACtxID_
    def _IncEuRNumber(self): pass
    def _CheckNotifyLcFailure(self): return False
    def _CheckSetTaskPhase(self, newState_, bSetOnly_=False):
        self.states.append(newState_)
        self.isRunning, self.isTerminating = False, True
        return newState_
    def _HandleXcp(self, xcp_, bCaughtByApiXtor_=True):
        self.handled.append(type(xcp_).__name__)
        if self.raiseInHandler:
            raise LookupError("handler")
        return XC.eAbortOrFailed

class Rbl(_AbsRunnable):
    def _RunExecutable(self, *args, **kwargs): return True
    def _HMPKMU(self): return XC.eContinueOrOK
    def _ProcErrors(self, bCheckForFEOnly_=False): return XC.eContinueOrOK

def make(error, withTask=True, raiseInHandler=False):
    rbl = Rbl(txCard_=_TaskXSheet(runPhaseFreqMS_=0))
    task = Task(error)
    task.raiseInHandler = raiseInHandler
    if withTask:
        rbl._AbsRunnable__ft = task
    return rbl, task, Sem()
)py";

// One way through the start of a run, with the outcome expected of it.
struct StartPath {
    const char* name;
    const char* make;
    bool raises;       // the task's handling fails: its exception leaves the run
    const char* handled;  // what the task's handling received, or empty
};
// The last two rows fail in the same check and differ only in whether the handler raises too. Both
// expect _VmoBaseException although the property raises RuntimeError: the handler is to receive
// the wrapped form.
const StartPath kStartPaths[] = {
    {"ChecksPass", "make(Error())", false, ""},
    {"NoTask", "make(Error(), withTask=False)", false, ""},
    {"ChecksRaise", "make(RaisingError())", false, "_VmoBaseException"},
    {"ChecksRaiseAndHandlingFails", "make(RaisingError(), raiseInHandler=True)", true, "_VmoBaseException"},
};

class AbsRunnerRunStart : public testing::TestWithParam<StartPath> {
protected:
    // A new namespace per test, so no class attribute changed by one case reaches the next.
    void SetUp() override { peers_ = velmor::test::RunPython(kRunPeers); }
    nb::dict peers_;
};

TEST_P(AbsRunnerRunStart, GivesTheSemaphoreExactlyOnce) {
    const StartPath& p = GetParam();
    // The namespace serves as the globals of the expression, which is how it finds make, Error and
    // RaisingError.
    const nb::tuple made = nb::cast<nb::tuple>(nb::eval(nb::str(p.make), peers_));
    const nb::object rbl = made[0], task = made[1], sem = made[2];
    velmor::test::ReportCapture capture;
    bool raised = false;
    try {
        velmor::_RblRun(rbl, sem);
    } catch (const nb::python_error&) {
        raised = true;
    }
    EXPECT_EQ(raised, p.raises);
    // Checked on every path, including the one that raised: zero would leave a starter waiting,
    // two would release it once too often.
    EXPECT_EQ(nb::cast<int>(sem.attr("gives")), 1);
    const nb::list handled = nb::cast<nb::list>(task.attr("handled"));
    // With no task attached, as in NoTask, the list is empty because the run cannot reach this
    // task object.
    if (*p.handled == '\0') {
        EXPECT_EQ(nb::len(handled), 0U);
    } else {
        // Asserted rather than expected, since the next line reads the first element and must not
        // run on an empty list.
        ASSERT_EQ(nb::len(handled), 1U);
        EXPECT_EQ(nb::cast<std::string>(handled[0]), p.handled);
    }
}

// Names each case after its row, so a failure shows which start path broke; the names must be
// unique and made of characters valid in a test name.
INSTANTIATE_TEST_SUITE_P(Table, AbsRunnerRunStart, testing::ValuesIn(kStartPaths),
                         [](const testing::TestParamInfo<StartPath>& i_) { return std::string(i_.param.name); });

}  // namespace VELMOR_TEST_FILE
}  // namespace
