// The runnable core seen from C++: which hook sets construction refuses and with which
// code, what an executor makes of each kind of hook result and exception, the clean-up
// that releases everything when one release raises, the order of back-log items and the
// reactions that C++ callers reach through the runnable's virtual hooks.
#include <nanobind/nanobind.h>
#include <nanobind/eval.h>
#include <nanobind/stl/string.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_msg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_queues.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_xids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using velmor::_AbsRunnable;
using velmor::_ARBackLogItem;
using velmor::_EExecutionCmdID;
using Code = velmor::_EFwErrorCode;

// Runnable classes made from hook names, and doubles of a driving task and a connection.
constexpr const char* kRunnerPeers = R"py(
from velmorrte._zoln._rfw.fwssys.assys.ifs.ifxtasks import _IUTAgent, _IUTaskConn
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as XC
from velmorrte._zoln._rfw.fwssys.fwerrh.logs.vmoexception import _VmoException

def runnable_class(*hooks):
    return type("Rbl", (_AbsRunnable,), {"_" + h: (lambda self, *a, **k: True) for h in hooks})

class Agent(_IUTAgent):
    isAttachedToFW = True

class Conn(_IUTaskConn):
    def __init__(self, raising=False):
        self.agent, self.raising, self.calls = Agent(), raising, []
    @property
    def _utAgent(self):
        return self.agent
    def _DisconnectUTask(self, bDetachApiRequest_=False):
        self.calls.append("disconnect")
        if self.raising:
            raise RuntimeError("disconnect")
    def CleanUp(self):
        self.calls.append("cleanup")

class Card:
    args, kwargs = (), {}

class Task:
    def __init__(self):
        self.handled, self.phases = [], []
        self._selfCheckResult = type("Scr", (), {"_isScrNOK": False})()
        self.isRunning, self.isAborting, self.isFailed, self.isCanceling = True, False, False, False
        self.taskEmblem, self.taskApiContext = None, taskkit._ETaskApiContextID.eRun
    def _HandleXcp(self, xcp_, bCaughtByApiXtor_=True):
        self.handled.append(type(xcp_).__name__)
        return XC.eAbortOrFailed
    def _SetTaskXPhase(self, xphaseID_):
        self.phases.append(xphaseID_)
    def _SetTaskApiContext(self, eACtxID_):
        self.taskApiContext = eACtxID_
    def _CheckNotifyLcFailure(self):
        return True

class Hooked(_AbsRunnable):
    result = True
    def _RunExecutable(self, *args, **kwargs):
        if isinstance(self.result, BaseException):
            raise self.result
        return self.result
    def _OnTimeoutExpired(self, *args, **kwargs):
        self.timeoutCall = (args, kwargs)
        return True

def hooked_with_task():
    rbl = Hooked()
    task = Task()
    rbl._AbsRunnable__ft = task
    return rbl, task
)py";

// Test bodies bind names such as rbl and task in peers_ with nb::exec, and later Eval calls read
// them from the same dictionary. SetUp runs the peers' source for each test.
class AbsRunner : public testing::Test {
protected:
    void SetUp() override { peers_ = velmor::test::RunPython(kRunnerPeers); }
    // Takes one expression only; statements such as assignments go through nb::exec on peers_.
    // What the expression raises leaves as nb::python_error.
    nb::object Eval(const std::string& expr_) { return nb::eval(nb::str(expr_.c_str()), peers_); }
    nb::dict peers_;
};

// make is evaluated in the peers' namespace, so it can use runnable_class and taskkit. code counts
// only when refused is true, which is why the accepted rows leave it empty.
struct HookSetCase {
    const char* name;
    const char* make;  // the runnable's construction
    bool refused;
    Code code;
};
// runnable_class puts the underscore before each hook name, so 'RunExecutable' defines
// _RunExecutable. The first two rows each name one way to run and are accepted. The next three
// combine ways that exclude each other, and NothingToRun has a set-up hook but no way to run. The
// last two have a valid hook set and are refused for their rblType_ instead.
const HookSetCase kHookSets[] = {
    {"RunOnly", "runnable_class('RunExecutable')()", false, {}},
    {"ExternalMessagesOnly", "runnable_class('ProcessExternalMsg')()", false, {}},
    {"InternalBothWays", "runnable_class('RunExecutable', 'ProcessInternalMsg', 'ProcessInternalQueue')()", true, Code::VFE_00127},
    {"ExternalBothWays", "runnable_class('ProcessExternalMsg', 'ProcessExternalQueue')()", true, Code::VFE_00128},
    {"RunAndExternalQueue", "runnable_class('RunExecutable', 'ProcessExternalQueue')()", true, Code::VFE_00129},
    {"NothingToRun", "runnable_class('SetUpExecutable')()", true, Code::VFE_00130},
    {"MainWithoutCeaseHooks", "runnable_class('RunExecutable')(rblType_=taskkit._ERblType.eFwHubRbl)", true, Code::VFE_00099},
    {"AppTaskWithoutConnection", "runnable_class('RunExecutable')(rblType_=taskkit._ERblType.eXTaskRbl)", true, Code::VFE_00095},
};
class AbsRunnerHookSets : public AbsRunner, public testing::WithParamInterface<HookSetCase> {};

// A refused construction does not raise. It yields an object that reports itself invalid, so the
// test reads the refusal from three places that must agree: the validity flag, the report and the
// missing API guide.
TEST_P(AbsRunnerHookSets, RefusedWithItsCode) {
    const HookSetCase& c = GetParam();
    (void)Eval("runnable_class('RunExecutable')()");  // the text database prints once, before the capture
    velmor::test::ReportCapture capture;
    const nb::object rbl = Eval(c.make);
    const std::shared_ptr<_AbsRunnable> cpp = velmor::_AbsRunnableOf(rbl);
    // ASSERT rather than EXPECT, because the lines below dereference the pointer.
    ASSERT_NE(cpp, nullptr);
    EXPECT_EQ(cpp->_isInvalid(), c.refused);
    // The whole list is compared, so a refusal must produce exactly one report, at the FTL level
    // and with the row's number. An accepted hook set must produce none.
    const std::vector<std::string> expected =
        c.refused ? std::vector<std::string>{"FTL " + std::to_string(velmor::toSInt(c.code))} : std::vector<std::string>{};
    EXPECT_EQ(capture.Reports(), expected);
    // The guide is present exactly when the hook set was accepted.
    EXPECT_EQ(cpp->_apiGuide() == nullptr, c.refused);
}

INSTANTIATE_TEST_SUITE_P(Table, AbsRunnerHookSets, testing::ValuesIn(kHookSets),
                         [](const testing::TestParamInfo<HookSetCase>& p) { return std::string(p.param.name); });

// An empty handled means that the task double's _HandleXcp was not called at all, so the command
// came from the hook's result alone.
struct ExecutorCase {
    const char* name;
    const char* result;  // the hook's result, or the exception it raises
    _EExecutionCmdID cmd;
    const char* handled;  // the kind the task's exception handling received, or ""
};
// A bool maps to continue or stop, None to abort, and a command passes through unchanged. 'text'
// is none of these and becomes a stop. In the last three rows the hook raises. The double's
// _HandleXcp then notes the kind and answers eAbortOrFailed, the command those rows expect. A
// framework exception keeps its type, while ValueError and KeyboardInterrupt arrive wrapped.
const ExecutorCase kExecutorCases[] = {
    {"True", "True", _EExecutionCmdID::eContinueOrOK, ""},
    {"False", "False", _EExecutionCmdID::eStopOrNOK, ""},
    {"None", "None", _EExecutionCmdID::eAbortOrFailed, ""},
    {"Command", "XC.eCancelOrNOK", _EExecutionCmdID::eCancelOrNOK, ""},
    {"OtherType", "'text'", _EExecutionCmdID::eStopOrNOK, ""},
    {"NativeExceptionWrapped", "ValueError('x')", _EExecutionCmdID::eAbortOrFailed, "_VmoBaseException"},
    {"FrameworkExceptionAsItIs", "_VmoException('x')", _EExecutionCmdID::eAbortOrFailed, "_VmoException"},
    {"KeyboardInterruptWrapped", "KeyboardInterrupt()", _EExecutionCmdID::eAbortOrFailed, "_VmoBaseException"},
};
class AbsRunnerExecutor : public AbsRunner, public testing::WithParamInterface<ExecutorCase> {};

TEST_P(AbsRunnerExecutor, TurnsEveryResultIntoACommand) {
    const ExecutorCase& c = GetParam();
    // The row's text is pasted in as Python source, so "'text'" becomes a str and
    // "ValueError('x')" an exception object. The assignment sets an attribute on the instance that
    // hides the class's default True. _RunExecutable raises the value if it is an exception and
    // returns it otherwise.
    nb::exec(nb::str((std::string("rbl, task = hooked_with_task()\nrbl.result = ") + c.result).c_str()), peers_);
    // Python mangles double-underscore names only inside a class body. Code outside the class must
    // therefore spell out _AbsRunnable__xtors in full.
    const nb::object xtor = Eval("rbl._AbsRunnable__xtors._GetApiExecutor(taskkit._ERblApiFuncTag.eRFTRunExecutable)");
    _EExecutionCmdID cmd{};
    {
        velmor::test::ReportCapture capture;  // a result of another type is reported
        cmd = velmor::ExecCmdConvertFrom(xtor.attr("_Execute")());
    }
    EXPECT_EQ(cmd, c.cmd);
    // The kinds are joined without a separator, so an exception handled twice would give a doubled
    // name and fail the comparison. No handling gives the empty string.
    const std::string handled = nb::cast<std::string>(nb::str(Eval("''.join(task.handled)")));
    EXPECT_EQ(handled, c.handled);
}

INSTANTIATE_TEST_SUITE_P(Table, AbsRunnerExecutor, testing::ValuesIn(kExecutorCases),
                         [](const testing::TestParamInfo<ExecutorCase>& p) { return std::string(p.param.name); });

// The timeout hook gets its first parameter, then the further arguments, as one tuple
// the call owns, and the keywords.
TEST_F(AbsRunner, TimeoutHookGetsItsArgumentsInOrder) {
    nb::exec(nb::str("rbl, task = hooked_with_task()\n"
                     "xtor = rbl._AbsRunnable__xtors._GetApiExecutor(taskkit._ERblApiFuncTag.eRFTOnTimeoutExpired)\n"), peers_);
    // The same executor is used three times with its parameters set anew, so a call that used up
    // or changed the argument tuple would show in the next round. Each round must deliver 'first'
    // ahead of 2 and 'three', and k as a keyword.
    for (int round = 0; round < 3; ++round) {
        nb::exec(nb::str("xtor._SetExecutorParams(param1_='first', args_=[2, 'three'], kwargs_={'k': 4})\n"
                         "answer = xtor._Execute()\n"), peers_);
        EXPECT_EQ(velmor::ExecCmdConvertFrom(Eval("answer")), _EExecutionCmdID::eContinueOrOK);
        EXPECT_TRUE(nb::cast<bool>(Eval("rbl.timeoutCall == (('first', 2, 'three'), {'k': 4})")));
    }
}

// The connection double raises from _DisconnectUTask, which puts a failure into the clean-up while
// other fields still wait for release.
TEST_F(AbsRunner, CleanUpReleasesEverythingWhenOneReleaseRaises) {
    // plan, table and guide keep Python references to the parts, so the guide can still be
    // examined after the runnable has dropped its own reference.
    nb::exec(nb::str("conn = Conn(raising=True)\n"
                     "rbl = runnable_class('RunExecutable')(rblType_=taskkit._ERblType.eXTaskRbl, utaskConn_=conn)\n"
                     "plan, table, guide = rbl._AbsRunnable__xp, rbl._AbsRunnable__xtors, rbl._AbsRunnable__ag\n"),
             peers_);
    const std::shared_ptr<_AbsRunnable> cpp = velmor::_AbsRunnableOf(Eval("rbl"));
    ASSERT_NE(cpp, nullptr);
    // The exception must reach the caller, yet the checks below require that the rest was released
    // before it did.
    EXPECT_THROW(cpp->_CleanUp(), nb::python_error);
    EXPECT_TRUE(cpp->_isInvalid());
    EXPECT_EQ(cpp->_apiGuide(), nullptr);
    // The double notes "disconnect" before it raises. The "cleanup" after it proves that the
    // connection's own clean-up still ran after the failed step.
    EXPECT_EQ(nb::cast<std::string>(nb::repr(Eval("conn.calls"))), "['disconnect', 'cleanup']");
    // The attribute names are built as strings, to which Python applies no mangling, so the class
    // prefix is added by hand: 'xp' gives _AbsRunnable__xp. The empty apiMask shows that the guide
    // itself was cleaned up and not merely let go.
    EXPECT_TRUE(nb::cast<bool>(Eval("all(getattr(rbl, '_AbsRunnable__' + f) is None for f in "
                                    "('xp', 'xtors', 'ag', 'utc', 'xc', 'md', 't')) and guide.apiMask is None")));
}

// Items sort by the magnitude of their unique numbers, also past 64 bits; cleaned-up
// items sort first.
TEST_F(AbsRunner, BackLogItemsSortByMagnitude) {
    // Makes items that differ only in their unique number. The message is the same short dump each
    // time, so it cannot influence the order.
    const auto item = [](nb::object uid_) {
        return std::make_shared<_ARBackLogItem>(nb::bool_(false), uid_, _ARBackLogItem::_Delivery{.msgDump = nb::bytes("d")});
    };
    // A magnitude of 2 to the power 70 does not fit into 64 bits, so this item fails if the sort
    // key is narrowed to a machine integer.
    const nb::object huge = Eval("-(2 ** 70)");
    std::vector<std::shared_ptr<_ARBackLogItem>> items = {item(nb::int_(7)), item(huge), item(nb::int_(-4)), item(nb::int_(5)),
                                                          item(nb::int_(3))};
    // Cleans up the item numbered 5 before the sort. Its key is then None, and the comparison has
    // to rank it against numbers without failing.
    items[3]->CleanUp();
    std::stable_sort(items.begin(), items.end(), [](const auto& a_, const auto& b_) { return _ARBackLogItem::_SortsBefore(*a_, *b_); });
    std::vector<std::string> keys;
    for (const auto& i : items)
        keys.push_back(nb::cast<std::string>(nb::repr(i->_sortKey())));
    // -4 sorts as 4 and so falls between 3 and 7, and -(2 ** 70) sorts last as its positive value.
    // A signed order would have put both negative numbers ahead of 3.
    EXPECT_EQ(keys, (std::vector<std::string>{"None", "3", "4", "7", "1180591620717411303424"}));
    // The item cleaned up before the sort is cleaned up here a second time, so CleanUp must bear
    // being repeated.
    for (const auto& i : items)
        i->CleanUp();
}

TEST_F(AbsRunner, CppCallersReachTheReactions) {
    // These attributes are not part of the Task double's class. They are added to this one
    // instance for the reactions called below.
    nb::exec(nb::str("rbl, task = hooked_with_task()\n"
                     "task.ceaseTLBState = type('C', (), {'_isNone': True})()\n"
                     "task.isStarted, task.dtaskPhaseID = True, type('P', (), {'isRunning': True, 'isStopping': False})()\n"
                     "task._dtaskProfile = None\n"),
             peers_);
    const std::shared_ptr<_AbsRunnable> cpp = velmor::_AbsRunnableOf(Eval("rbl"));
    ASSERT_NE(cpp, nullptr);
    EXPECT_TRUE(cpp->_PcIsMonitoringLcModeChange());
    EXPECT_EQ(cpp->_PcSelfCheck(), velmor::_ETaskSelfCheckResultID::eScrOK);
    // The reaction gives the same command for a normal operation mode and for no mode at all.
    EXPECT_EQ(cpp->_HMPKME(velmor::_ELcOperationModeID::eLcNormal), _EExecutionCmdID::eContinueOrOK);
    EXPECT_EQ(cpp->_HMPKME(std::nullopt), _EExecutionCmdID::eContinueOrOK);
    // The client name is the name of the Python subclass, not that of the C++ base.
    EXPECT_EQ(cpp->_PcClientName(), "Hooked");
}

// A stop request's wake ends the message-driven wait at once, not after the poll period.
TEST_F(AbsRunner, WakeEndsTheMessageDrivenWait) {
    // The poll period matches runPhaseFreqMS_ below, 30000 ms. The five-second limit leaves room
    // for a slow machine and is still far too short for the wait to have ended by its own timeout.
    constexpr auto kPollPeriod = std::chrono::seconds(30);
    constexpr auto kAtOnce = std::chrono::seconds(5);
    nb::exec(nb::str("from velmorrte._zoln._rfw.fwssys.fwmsg.disp.fwfifo import _FwFifo\n"
                     "from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet import _TaskXSheet\n"
                     "rbl = runnable_class('ProcessExternalMsg')(txCard_=_TaskXSheet(runPhaseFreqMS_=30000))\n"
                     "task = Task()\n"
                     "task.ceaseTLBState, task.lcCeaseTLB = type('C', (), {'_isNone': True})(), None\n"
                     "rbl._AbsRunnable__ft, rbl._AbsRunnable__xq = task, _FwFifo.CreateInstanceBlockingOnSize(4)\n"),
             peers_);
    const nb::object rbl = Eval("rbl");
    _EExecutionCmdID res = _EExecutionCmdID::eContinueOrOK;
    std::chrono::steady_clock::duration took{};
    // Thread 0 processes the queue and thread 1 asks it to stop. Only thread 0 writes res and
    // took, and they are read after the call has returned.
    velmor::test::RunOnAttachedThreads(2, [&](int i_) {
        if (i_ == 0) {
            const auto t0 = std::chrono::steady_clock::now();
            try {
                res = velmor::_RblExecuteAutoManagedExtQueue(rbl, false);
            } catch (const nb::python_error& e) {
                ADD_FAILURE() << e.what();  // nothing may leave the thread
            }
            took = std::chrono::steady_clock::now() - t0;
            return;
        }
        {
            // Sleeping while attached would hold the interpreter lock on a build that has one, and
            // the processor could not reach its wait. The scope closes before the exec below,
            // which needs the thread attached again.
            velmor::_DetachScope detached;  // let the processor park in its wait
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The flag must change before the wake. In the other order the processor could wake, still
        // find the task running and go back to waiting for up to 30 seconds.
        nb::exec(nb::str("task.isRunning = False"), peers_);
        velmor::_RblWakeQueueProcessing(rbl);
    });
    // res starts as eContinueOrOK, so this also fails if the processing raised and never assigned
    // a result.
    EXPECT_EQ(res, _EExecutionCmdID::eStopOrNOK);
    EXPECT_LT(took, kAtOnce);
    // Guards the two constants: if the limit were not below the poll period, the timing check
    // above would prove nothing.
    EXPECT_LT(kAtOnce, kPollPeriod);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
