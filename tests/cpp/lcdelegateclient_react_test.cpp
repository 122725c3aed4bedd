// The task-side reactions of the delegate client on a fake framework task: the phase
// update with its lifecycle consequences, the failure check, and the exception handling.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using velmor::_AbsCoreTask;
using velmor::_EExecutionCmdID;
using velmor::_ELcCompID;
using velmor::_EscapedXcp;
using velmor::_ETaskState;
using velmor::_LcDelegateClient;
using S = _ETaskState;
using Calls = std::vector<std::string>;

// The tables build their expected entries with the same function that FakeTask logs with, so no
// enum number is written out by hand.
std::string Set(S s_) {
    return "set:" + std::to_string(static_cast<int>(s_));
}

// A delegate that records the lifecycle reports in the task's call log.
class RecordingDelegate : public velmor::_ILcDelegate {
public:
    explicit RecordingDelegate(Calls& calls_) : _ILcDelegate(1), calls(calls_) {}
    // Refers to the log inside the FakeTask, so that the calls of task, connection and delegate
    // stand in one common order.
    Calls& calls;
    bool mainStopped = false;
    bool compFailed = false;
    // This query and the next leave no entry; a row shows their effect only through what follows
    // or fails to follow.
    bool _PxyIsMainXTaskStopped() override { return mainStopped; }
    bool _PxyHasLcCompAnyFailureState(_ELcCompID, std::shared_ptr<_AbsCoreTask>) override { return compFailed; }
    bool _PxySetLcOperationalState(_ELcCompID lcCID_, bool bStartStopFlag_, std::shared_ptr<_AbsCoreTask> atask_) override {
        calls.push_back("opstate:" + std::to_string(static_cast<int>(lcCID_)) + (bStartStopFlag_ ? ":start" : ":stop") +
                        (atask_ ? ":task" : ":none"));
        return true;
    }
    void _PxyNotifyLcFailure(_ELcCompID, std::shared_ptr<velmor::_FatalLog>, std::shared_ptr<_AbsCoreTask>) override {
        calls.push_back("failure");
    }
};

class RecordingConn : public velmor::_IUTaskConn {
public:
    explicit RecordingConn(Calls& calls_) : calls(calls_) {}
    Calls& calls;
    bool _UpdateUTD(const std::shared_ptr<_AbsCoreTask>& atask_) override {
        calls.push_back(atask_ ? "utd" : "utd:none");
        return true;
    }
};

// A framework task reduced to what the reactions use; every call they make that
// changes something, or runs the failure check, lands in calls.
class FakeTask : public _AbsCoreTask {
public:
    // Declared before conn and delegate, whose objects keep a reference to it: members are built
    // in this order and destroyed in reverse.
    Calls calls;
    std::optional<S> phase = S::eRunning;
    std::optional<S> refuseWith;  // the phase keeps this instead of a requested one
    std::shared_ptr<velmor::_Mutex> mtx = velmor::_Mutex::Create();
    std::shared_ptr<RecordingConn> conn;
    _ELcCompID cid = _ELcCompID::eXTask;
    bool coreThread = false;
    bool invalid = false;
    bool abortOnXcp = false;
    _EExecutionCmdID errorsCmd = _EExecutionCmdID::eContinueOrOK;
    _LcDelegateClient client;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>(calls);

    FakeTask() { client._PcSetLcDelegate(delegate); }
    ~FakeTask() override { client.CleanUp(); }

    std::optional<long long> dtaskUID() const override { return 7; }
    std::optional<S> dtaskPhaseID() override { return phase; }
    std::shared_ptr<velmor::_Mutex> _tstMtx() override { return mtx; }
    // Logs the requested phase, then gives back the one the task really has. With refuseWith at
    // eProcessingStopped, a request for ePendingStopRequest is logged as such but answered with
    // eProcessingStopped; this difference is what the phase update reports as a refusal.
    std::optional<S> _SetGetTaskPhase(S newSt_) override {
        calls.push_back(Set(newSt_));
        phase = refuseWith.value_or(newSt_);
        return phase;
    }
    std::shared_ptr<velmor::_IUTaskConn> _utConn() override { return conn; }
    _ELcCompID _GetLcCompID() override { return cid; }
    bool _isCoreThread() override { return coreThread; }
    // The failure check asks this first: it marks that the check ran.
    bool _isInvalid() override {
        calls.push_back("valid?");
        return invalid;
    }
    void _SetTaskXPhase(velmor::_ETaskXPhaseID xphaseID_) override {
        calls.push_back(xphaseID_ == velmor::_ETaskXPhaseID::eFwHandling ? "xphase:fw" : "xphase:other");
    }
    // Answers whether the exception must abort the task; a true answer leads to eProcessingAborted
    // in the WrappedAborts row.
    bool _ProcUnhandledXcp(const std::shared_ptr<velmor::_VmoBaseException>& xcp_) override {
        calls.push_back(xcp_ ? "procXcp" : "procXcp:none");
        return abortOnXcp;
    }
    _EExecutionCmdID _ProcErrors() override {
        calls.push_back("errors");
        return errorsCmd;
    }
    _LcDelegateClient* _lcClient() noexcept override { return &client; }
};

// The suites derived from this one run the imports again, which costs little as Python keeps
// loaded modules. The interpreter has to be running by then, and an import that fails throws.
class Reactions : public testing::Test {
protected:
    static void SetUpTestSuite() {
        (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres");
        (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.logging.vlogapi");
    }
};

std::string Fatal(velmor::_EFwErrorCode code_) {
    return "FTL " + std::to_string(velmor::toSInt(code_));
}

// ---- Phase update.

struct PhaseCase {
    const char* name;
    std::optional<S> from;
    S to;
    // Leaves the write and the connection's update in place but skips the failure check before
    // them and the stop report after them.
    bool setOnly;
    bool withConn;
    _ELcCompID cid;
    bool mainStopped;
    std::optional<S> refuseWith;
    // Matters only when the write is refused: it chooses between VFE_00220 for a core thread and
    // VFE_00202 for a task.
    bool coreThread;
    std::optional<S> answer;
    Calls calls;
    std::vector<velmor::_EFwErrorCode> reports;
};

const _ELcCompID kMain = _ELcCompID::eMainXTask;
const _ELcCompID kX = _ELcCompID::eXTask;
// Has to match the text that RecordingDelegate writes, so a change of that format must be made
// here too.
const std::string kStop = "opstate:" + std::to_string(static_cast<int>(kMain)) + ":stop:task";

// The order inside a row is part of the expectation: the failure check comes before the write, the
// connection's update after it and the stop report last. A refused write ends the update, so
// nothing follows it but the report. Without a connection both the failure check and the stop
// report are left out, as AbortByCommandNoConn and MainDoneNoConn show. A main task that is done
// or canceled reports its stop, a failed one does not, and mainStopped prevents a second report.
const PhaseCase kPhaseCases[] = {
    {"NoPhase", std::nullopt, S::eDone, false, true, kMain, false, {}, false, std::nullopt, {}, {}},
    {"SamePhase", S::eRunning, S::eRunning, false, true, kMain, false, {}, false, S::eRunning, {}, {}},
    {"AbortByCommandChecksFirst", S::eRunning, S::eFailedByXCmdReturn, false, true, kX, false, {}, false,
     S::eFailedByXCmdReturn, {"valid?", Set(S::eFailedByXCmdReturn), "utd"}, {}},
    {"AbortByCommandSetOnly", S::eRunning, S::eFailedByXCmdReturn, true, true, kX, false, {}, false,
     S::eFailedByXCmdReturn, {Set(S::eFailedByXCmdReturn), "utd"}, {}},
    {"AbortByCommandNoConn", S::eRunning, S::eFailedByXCmdReturn, false, false, kX, false, {}, false,
     S::eFailedByXCmdReturn, {Set(S::eFailedByXCmdReturn)}, {}},
    {"RefusedThread", S::eProcessingStopped, S::ePendingStopRequest, false, true, kMain, false, S::eProcessingStopped,
     true, S::eProcessingStopped, {Set(S::ePendingStopRequest)}, {velmor::_EFwErrorCode::VFE_00220}},
    {"RefusedTask", S::eProcessingStopped, S::ePendingStopRequest, false, true, kMain, false, S::eProcessingStopped,
     false, S::eProcessingStopped, {Set(S::ePendingStopRequest)}, {velmor::_EFwErrorCode::VFE_00202}},
    {"MainDoneReportsStop", S::eRunning, S::eDone, false, true, kMain, false, {}, false, S::eDone,
     {Set(S::eDone), "utd", kStop}, {}},
    {"MainCanceledReportsStop", S::eRunning, S::eCanceled, false, true, kMain, false, {}, false, S::eCanceled,
     {Set(S::eCanceled), "utd", kStop}, {}},
    {"MainDoneAlreadyStopped", S::eRunning, S::eDone, false, true, kMain, true, {}, false, S::eDone,
     {Set(S::eDone), "utd"}, {}},
    {"MainFailedNoStop", S::eRunning, S::eFailed, false, true, kMain, false, {}, false, S::eFailed,
     {Set(S::eFailed), "utd"}, {}},
    {"MainDoneSetOnly", S::eRunning, S::eDone, true, true, kMain, false, {}, false, S::eDone, {Set(S::eDone), "utd"}, {}},
    {"MainDoneNoConn", S::eRunning, S::eDone, false, false, kMain, false, {}, false, S::eDone, {Set(S::eDone)}, {}},
    {"OtherTaskDone", S::eRunning, S::eDone, false, true, kX, false, {}, false, S::eDone, {Set(S::eDone), "utd"}, {}},
    {"MainRunningNotTerminated", S::ePendingRun, S::eRunning, false, true, kMain, false, {}, false, S::eRunning,
     {Set(S::eRunning), "utd"}, {}},
};

class PhaseUpdate : public Reactions, public testing::WithParamInterface<PhaseCase> {};

TEST_P(PhaseUpdate, WritesAndDrawsTheConsequences) {
    const PhaseCase& c = GetParam();
    auto task = std::make_shared<FakeTask>();
    task->phase = c.from;
    task->cid = c.cid;
    task->coreThread = c.coreThread;
    task->refuseWith = c.refuseWith;
    task->delegate->mainStopped = c.mainStopped;
    if (c.withConn)
        task->conn = std::make_shared<RecordingConn>(task->calls);
    velmor::test::ReportCapture capture;
    EXPECT_EQ(task->_CheckSetTaskPhase(c.to, c.setOnly), c.answer);
    EXPECT_EQ(task->calls, c.calls);
    std::vector<std::string> reports;
    for (const velmor::_EFwErrorCode code : c.reports)
        reports.push_back(Fatal(code));
    EXPECT_EQ(capture.Reports(), reports);
}

// gtest builds the test names from the rows, so each name must be unique in its table and consist
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, PhaseUpdate, testing::ValuesIn(kPhaseCases),
                         [](const testing::TestParamInfo<PhaseCase>& p) { return std::string(p.param.name); });

TEST_F(Reactions, PhaseUpdateGivesTheStateMutexBackBeforeReportingTheStop) {
    auto task = std::make_shared<FakeTask>();
    task->cid = kMain;
    task->conn = std::make_shared<RecordingConn>(task->calls);
    // The lifecycle's locks come after the state mutex, but what it does on a stop may
    // wait for other tasks: another thread can take the state mutex meanwhile.
    struct Probe : RecordingDelegate {
        using RecordingDelegate::RecordingDelegate;
        std::shared_ptr<velmor::_Mutex> mtx;
        bool freeElsewhere = false;
        // Runs at the moment of the stop report and tries the mutex from a second thread: a try by
        // the reporting thread would not show whether others can get in.
        bool _PxySetLcOperationalState(_ELcCompID, bool, std::shared_ptr<_AbsCoreTask>) override {
            std::thread other([&] {
                // Must not wait: with the mutex still held, a waiting take would never end, as the
                // reporting thread sits in join() below. This way a held mutex shows as false
                // instead of a hang.
                freeElsewhere = mtx->_TakeNowait();
                if (freeElsewhere)
                    (void)mtx->_Give();
            });
            other.join();
            return true;
        }
    };
    auto probe = std::make_shared<Probe>(task->calls);
    probe->mtx = task->mtx;
    // The task's constructor has already bound its recording delegate, so that one is unbound
    // before the probe takes its place.
    task->client._PcSetLcDelegate(nullptr, true);
    task->client._PcSetLcDelegate(probe);
    EXPECT_EQ(task->_CheckSetTaskPhase(S::eDone), S::eDone);
    // Starts as false, so this also shows that the stop was reported at all.
    EXPECT_TRUE(probe->freeElsewhere);
    EXPECT_TRUE(task->mtx->_TakeNowait());
    (void)task->mtx->_Give();
}

// The task lives on the stack, so no shared_ptr to it can be had to pass on. Each entry point
// gives up before its first logged call, not even asking "valid?", and _HandleXcp answers with an
// abort rather than letting the run go on.
TEST_F(Reactions, WithoutASharedOwnerNothingRuns) {
    FakeTask task;
    EXPECT_EQ(task._CheckSetTaskPhase(S::eDone), std::nullopt);
    EXPECT_FALSE(task._CheckNotifyLcFailure());
    EXPECT_EQ(task._HandleXcp({}), _EExecutionCmdID::eAbortOrFailed);
    EXPECT_TRUE(task.calls.empty());
}

// ---- Failure check, on the paths that need no log director.

struct FailureCase {
    const char* name;
    S phase;
    bool invalid;
    bool compFailed;
    Calls calls;
};

// Each row leaves the check at a different condition. The first two have a phase that would call
// for a report and are held back by the invalid task and by the component that has already failed;
// the third has nothing to report. The log is the same in all three because the component query is
// not recorded.
const FailureCase kFailureCases[] = {
    {"InvalidTask", S::eProcessingAborted, true, false, {"valid?"}},
    {"ComponentAlreadyFailed", S::eProcessingAborted, false, true, {"valid?"}},
    {"RunningWithoutFatalEntry", S::eRunning, false, false, {"valid?"}},
};

class FailureCheck : public Reactions, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailureCheck, AnswersFalseAndCreatesNothing) {
    const FailureCase& c = GetParam();
    auto task = std::make_shared<FakeTask>();
    task->phase = c.phase;
    task->invalid = c.invalid;
    task->delegate->compFailed = c.compFailed;
    velmor::test::ReportCapture capture;
    EXPECT_FALSE(task->_CheckNotifyLcFailure());
    EXPECT_EQ(task->calls, c.calls);
    EXPECT_TRUE(capture.Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, FailureCheck, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

// The task passes the three conditions of the table above: it is valid, its component has not
// failed yet and its phase is an aborted one. The check gets as far as making the fatal entry.
TEST_F(Reactions, FailureCheckWithoutALogDirectorReportsNothingToTheLifecycle) {
    auto task = std::make_shared<FakeTask>();
    task->phase = S::eProcessingAborted;
    EXPECT_FALSE(task->_CheckNotifyLcFailure());
    EXPECT_EQ(task->calls, Calls{"valid?"});  // no "failure": the entry could not be made
}

// ---- Exception handling.

enum class Xcp { eOther, eXTask, eWrapped };

struct XcpCase {
    const char* name;
    bool invalid;
    S phase;
    Xcp xcp;
    // When true, _ProcErrors is not asked: OtherXcpByApiXtorSetsNothing has kAbort as its errors
    // answer and still continues. A task exception then fails the task directly, unless it has
    // failed already.
    bool byApiXtor;
    bool abortOnXcp;
    _EExecutionCmdID errors;
    Calls calls;
    _EExecutionCmdID answer;
};

const _EExecutionCmdID kGo = _EExecutionCmdID::eContinueOrOK;
const _EExecutionCmdID kStopCmd = _EExecutionCmdID::eStopOrNOK;
const _EExecutionCmdID kCancel = _EExecutionCmdID::eCancelOrNOK;
const _EExecutionCmdID kAbort = _EExecutionCmdID::eAbortOrFailed;

// The answer follows the phase the task ends in, not the command received: in
// OtherXcpErrorsStopWhileCanceling the errors say stop, but the pending cancel turns the write
// into eProcessingCanceled and the answer into kCancel. WrappedOnAbortingTask asks neither procXcp
// nor the errors, since the task is aborting already, so its kStopCmd has no effect. The handling
// of a wrapped exception comes before "xphase:fw", while what the errors lead to comes after it.
const XcpCase kXcpCases[] = {
    {"InvalidTask", true, S::eRunning, Xcp::eXTask, true, false, kGo, {"valid?"}, kAbort},
    {"TaskXcpByApiXtorFails", false, S::eRunning, Xcp::eXTask, true, false, kGo, {"valid?", "xphase:fw", Set(S::eFailed)},
     kStopCmd},
    {"TaskXcpOnFailedTask", false, S::eFailed, Xcp::eXTask, true, false, kGo, {"valid?", "xphase:fw"}, kStopCmd},
    {"WrappedAborts", false, S::eRunning, Xcp::eWrapped, true, true, kGo,
     {"valid?", "procXcp", Set(S::eProcessingAborted), "xphase:fw"}, kAbort},
    {"WrappedHandled", false, S::eRunning, Xcp::eWrapped, true, false, kGo, {"valid?", "procXcp", "xphase:fw"}, kGo},
    {"WrappedOnAbortingTask", false, S::eProcessingAborted, Xcp::eWrapped, false, true, kStopCmd, {"valid?", "xphase:fw"},
     kAbort},
    {"OtherXcpErrorsContinue", false, S::eRunning, Xcp::eOther, false, false, kGo, {"valid?", "xphase:fw", "errors"}, kGo},
    {"OtherXcpErrorsStop", false, S::eRunning, Xcp::eOther, false, false, kStopCmd,
     {"valid?", "xphase:fw", "errors", Set(S::eProcessingStopped)}, kStopCmd},
    {"OtherXcpErrorsStopWhileCanceling", false, S::ePendingCancelRequest, Xcp::eOther, false, false, kStopCmd,
     {"valid?", "xphase:fw", "errors", Set(S::eProcessingCanceled)}, kCancel},
    {"OtherXcpErrorsCancel", false, S::eRunning, Xcp::eOther, false, false, kCancel,
     {"valid?", "xphase:fw", "errors", Set(S::eProcessingCanceled)}, kCancel},
    {"OtherXcpErrorsAbort", false, S::eRunning, Xcp::eOther, false, false, kAbort,
     {"valid?", "xphase:fw", "errors", Set(S::eProcessingAborted)}, kAbort},
    {"OtherXcpByApiXtorSetsNothing", false, S::eRunning, Xcp::eOther, true, false, kAbort, {"valid?", "xphase:fw"}, kGo},
    {"TaskXcpByRunLoopAsksTheErrors", false, S::eRunning, Xcp::eXTask, false, true, kGo, {"valid?", "xphase:fw", "errors"}, kGo},
};

class XcpHandling : public Reactions, public testing::WithParamInterface<XcpCase> {};

TEST_P(XcpHandling, SettlesThePhaseAndAnswersFromIt) {
    const XcpCase& c = GetParam();
    auto task = std::make_shared<FakeTask>();
    task->phase = c.phase;
    task->invalid = c.invalid;
    task->abortOnXcp = c.abortOnXcp;
    task->errorsCmd = c.errors;
    // Left untouched, this is the eOther case. The other two kinds each add one mark, the flag or
    // the wrapped object, and no row has both.
    _EscapedXcp xcp;
    xcp.bXTaskXcp = c.xcp == Xcp::eXTask;
    if (c.xcp == Xcp::eWrapped)
        xcp.wrapped = std::make_shared<velmor::_VmoBaseException>();
    EXPECT_EQ(task->_HandleXcp(xcp, c.byApiXtor), c.answer);
    EXPECT_EQ(task->calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(Table, XcpHandling, testing::ValuesIn(kXcpCases),
                         [](const testing::TestParamInfo<XcpCase>& p) { return std::string(p.param.name); });

}  // namespace VELMOR_TEST_FILE
}  // namespace
