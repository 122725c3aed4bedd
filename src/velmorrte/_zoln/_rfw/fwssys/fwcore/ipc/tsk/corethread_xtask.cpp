// The driving form of _CoreThread: an application task without message queue run as a
// runnable would run it. The driver binds itself to the task's connection, changes its
// phase through the lifecycle's checked update (which tells the connection), and on its
// host thread calls the phases of the application's task object, looked up anew at each
// call: the set-up with the start arguments, run cycles separated by the run-phase pause
// (none: one cycle), the tear-down. Each answer passes through the execution command's
// conversion; an exception ends the task aborted after its report.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethread.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_intake.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_xtor.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskends.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/errorjournal.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethreadprf.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/fwwaitscope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/profile_rules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_prefix.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskstatescope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskagent.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupext.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

#include <chrono>
#include <string>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using C = _EExecutionCmdID;

// The phase object reads its owner's host thread; the driver is known weakly.
class XtdPhaseOwner final : public _ITaskPhaseOwner {
public:
    explicit XtdPhaseOwner(std::weak_ptr<_CoreThread> task_) : task_(std::move(task_)) {}
    nb::object dHThrd() override {
        const std::shared_ptr<_CoreThread> task = task_.lock();
        return task ? task->dHThrd() : nb::none();
    }
    std::shared_ptr<_TaskEmblem> taskEmblem() override {
        const std::shared_ptr<_CoreThread> task = task_.lock();
        return task ? task->taskEmblem() : nullptr;
    }
    bool isEnclosingPyThread() override {
        const std::shared_ptr<_CoreThread> task = task_.lock();
        return task && task->isEnclosingPyThread();
    }
    bool hasDXUnit() override { return false; }
    bool neverEncloses() override {
        const std::shared_ptr<_CoreThread> task = task_.lock();
        return task && _EmblemNeverEncloses(*task);
    }

private:
    std::weak_ptr<_CoreThread> task_;
};

// What one run reads of the connection, once, before its first phase.
struct XtdPlan {
    nb::object xtInst;
    nb::object args;
    nb::object kwargs;
    bool bSetup = false;
    bool bTeardown = false;
    long long freqMS = 0;
};

// The phase switches come from the connection's own configuration copy, read in C++;
// through the faces only when that copy is not ours. The card is read through its face,
// whose reads of the start arguments are serialised with their update.
XtdPlan XtdPlanOf(h conn_, const _IUTaskConn* connCpp_) {
    const std::shared_ptr<_ITaskConfig> ext = connCpp_ ? std::dynamic_pointer_cast<_XTaskSetupExt>(connCpp_->_taskConfig()) : nullptr;
    const nb::object config = ext ? nb::none() : nb::object(conn_.attr("_taskConfig"));
    const nb::object card = conn_.attr("_xCard");
    const nb::object kwargs = card.attr("kwargs");  // the card's own copy: no call changes it
    const long long freq = nb::cast<long long>(nb::int_(card.attr("runPhaseFreqMS")));
    return {.xtInst = conn_.attr("_utAgent").attr("_xtInst"),
            .args = nb::tuple(card.attr("args")),
            .kwargs = kwargs,
            .bSetup = ext ? ext->isSetupPhaseEnabled() : _PyTruth(config.attr("isSetupPhaseEnabled")),
            .bTeardown = ext ? ext->isTeardownPhaseEnabled() : _PyTruth(config.attr("isTeardownPhaseEnabled")),
            .freqMS = freq < 0 ? 0 : freq};
}

nb::object XtdCall(const XtdPlan& plan_, _EUTaskApiID id_, bool bStartArgs_) {
    const nb::object phase = _XTaskPhaseOf(plan_.xtInst, id_);
    if (!bStartArgs_)
        return phase();
    return _PyChecked(PyObject_Call(phase.ptr(), plan_.args.ptr(), plan_.kwargs.is_none() ? nullptr : plan_.kwargs.ptr()));
}

// The command of a phase's answer. An answer outside the return table (no command, no
// Boolean, not None) aborts the task like ABORT, and one line says which phase answered
// what: the abort's own entry shows in the lifecycle's result only.
C XtdCommand(h answer_, _ETaskApiContextID ctx_) {
    const C cmd = ExecCmdConvertFrom(answer_);
    if (cmd != C::eAbortOrFailed || answer_.is_none() || PyBool_Check(answer_.ptr()) || _PyIsInstance(answer_, _HostEnumBase("IntEnum")))
        return cmd;
    logapi::_LogErrorEC(_EFwErrorCode::UE_00259, _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_BAD_XCMD_RETURN_TYPE),
                                                              nb::cast<std::string>(answer_.type().attr("__name__")), _ContextReportName(ctx_)));
    return cmd;
}

// What the driver takes of its task's configuration to name and type itself.
struct XtdConfigFacts {
    long long uid = 0;
    bool bRcTask = false;
    bool bMainTask = false;
};

// Read in C++ from the connection's own copy of the configuration; through the
// connection's face only when that copy is not ours. None for a task id never booked.
std::optional<XtdConfigFacts> XtdConfigFactsOf(const _IUTaskConn& conn_, h connPy_) {
    if (const auto ext = std::dynamic_pointer_cast<_XTaskSetupExt>(conn_._taskConfig())) {
        const std::optional<long long> uid = ext->_bookedTaskID();
        if (!uid)
            return std::nullopt;
        return XtdConfigFacts{.uid = *uid, .bRcTask = ext->isRcTask(), .bMainTask = ext->isMainTask()};
    }
    const nb::object config = connPy_.attr("_taskConfig");
    long long uid = 0;
    if (!nb::try_cast(config.attr("_bookedTaskID"), uid, false))
        return std::nullopt;
    const bool bRcTask = _PyTruth(config.attr("isRcTask"));
    return XtdConfigFacts{.uid = uid, .bRcTask = bRcTask, .bMainTask = _PyTruth(config.attr("isMainTask"))};
}

std::string XtdTraceback(h xcp_) {
    const nb::object lines = nb::module_::import_("traceback").attr("format_exception")(xcp_);
    return _PyText(nb::str("").attr("join")(lines));
}

}  // namespace

std::shared_ptr<_CoreThread> _CoreThread::_CreateXTaskThread(h fwthrdPrf_) {
    const std::shared_ptr<_CoreThreadProfile> prf = _CoreThreadProfileOf(fwthrdPrf_);
    const nb::object conn = prf && prf->isValid() ? prf->utConn() : nb::none();
    const std::shared_ptr<_IUTaskConn> connCpp = conn.is_none() ? nullptr : _AppTaskConnOfPy(conn);
    if (!connCpp) {
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00013);
        return nullptr;
    }
    const std::optional<XtdConfigFacts> facts = XtdConfigFactsOf(*connCpp, conn);
    if (!facts) {
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00013);  // a configuration whose task id was never booked
        return nullptr;
    }
    const std::string name = _XTaskNamePrefix(false, facts->bRcTask) + std::to_string(facts->uid);
    const nb::object pyName = nb::str(name.c_str());
    if (!prf->Freeze(nb::int_(facts->uid), pyName))
        return nullptr;  // it reported why
    const bool bEnclosing = prf->isEnclosingPyThread();
    auto holder = std::make_shared<std::weak_ptr<_CoreThread>>();
    const nb::object hthrd = bEnclosing ? prf->enclosedPyThread()
                                        // group, target and name by position: keyword names cost a look-up each
                                        : _PyMarkFwHostThread(_HostThreadClass()(
                                              nb::none(), nb::cpp_function([holder] { RunOnHost(*holder); }), pyName));
    const _ETaskType type = facts->bMainTask ? _ETaskType::eMainXTaskThread : _ETaskType::eXTaskThread;
    // A new host thread carries the name just given; an enclosed one is asked for its own.
    std::shared_ptr<_CoreThread> task = Make({.uid = facts->uid, .name = name, .taskType = nb::cast(type),
                                              .rights = prf->taskRightsMask()},
                                             hthrd, bEnclosing, prf->isEnclosingStartupThread(), false,
                                             bEnclosing ? std::nullopt : std::optional(name));
    if (!task)
        return nullptr;
    *holder = task;
    task->bXTask_ = true;
    task->bMainXTask_ = type == _ETaskType::eMainXTaskThread;
    task->lcc_ = std::make_shared<_LcDelegateClient>();
    if (const std::shared_ptr<_ILcDelegate> delegate = _TaskDirectorImpl::_GetLcDelegate())
        task->lcc_->_PcSetLcDelegate(delegate);
    {
        std::lock_guard lock(task->mtx_);
        task->profile_ = nb::borrow(fwthrdPrf_);
        task->conn_ = conn;
    }
    const std::shared_ptr<_Mutex> stateMtx = _Mutex::Create();
    auto phase = std::make_shared<_TaskPhase>();
    auto owner = std::make_shared<XtdPhaseOwner>(task);
    phase->_Construct(owner, owner, stateMtx, _ETaskState::eInitialized);
    task->_tstMtx(stateMtx);
    task->_tskState(phase);
    task->_utConn(connCpp);
    // The task's current error lives here, so that the application task's error calls
    // on its own thread find it. Made in C++: its face, like its mutex's, when first asked.
    auto errors = std::make_shared<_CoreTaskError>();
    errors->_Construct(_Mutex::Create(), task->taskEmblem(), std::nullopt);
    task->_tskError(std::move(errors));
    // A refused binding was reported by the connection: the driver goes.
    if (!connCpp->_UpdateUTD(task)) {
        task->_ReleaseTask();
        return nullptr;
    }
    return task;
}

std::shared_ptr<_AbsCoreTask> _CoreThread::_XTaskThreadOf(_TDirProfile& fwthrdPrf_) {
    const std::shared_ptr<_CoreThreadProfile> prf = std::dynamic_pointer_cast<_CoreThreadProfile>(fwthrdPrf_._fwProfile());
    _AttachScope attached;
    if (!prf || !attached.canRun())
        return nullptr;
    return _CreateXTaskThread(_FaceOf<_CoreThreadProfile>(prf, _CoreThreadProfileClass()));
}

nb::object _CoreThread::daprofilePy() const {
    std::lock_guard lock(mtx_);
    return profile_.is_valid() ? profile_ : nb::none();
}

bool _CoreThread::StartXTask(const std::shared_ptr<_BinarySemaphore>& semStart_) {
    // Refused silently once the lifecycle has failed, as a queued task's start is, also
    // for a task built before the failure.
    if (lcc_ && lcc_->_PcIsLcDelegateSet() && !lcc_->_PcIsLcOperable())
        return false;
    if (bEnclosing_ && semStart_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00196);
        return false;
    }
    if (!bEnclosing_ && !semStart_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00197);
        return false;
    }
    const std::shared_ptr<_Mutex> stateMtx = _tstMtx();
    if (!stateMtx)
        return false;
    const bool bFirstStart = _TaskStateScope::Hold([&] {
        _MutexScope state(*stateMtx);
        return dtaskPhaseID() == _ETaskState::eInitialized && _CheckSetTaskPhase(_ETaskState::ePendingRun) == _ETaskState::ePendingRun;
    });
    if (!bFirstStart)
        return false;  // started before: one start, one run
    if (bEnclosing_) {
        RunXTask();  // a synchronous task runs its whole life on the caller's thread
        return true;
    }
    if (!StartHost(semStart_)) {
        (void)_CheckSetTaskPhase(_ETaskState::eFailed);
        NoteXTaskEnded();
        return false;
    }
    // The host has started and registered the thread: the starter goes on at once, and
    // the thread's own framework set-up overlaps with it instead of delaying it.
    EnterXTaskRun();
    return true;
}

void _CoreThread::EnterXTaskRun() {
    {
        // A stop asked while the start was pending stands: the run then only settles it.
        const std::shared_ptr<_Mutex> stateMtx = _tstMtx();
        if (stateMtx) {
            _TaskStateScope::Hold([&] {
                _MutexScope state(*stateMtx);
                if (isPendingRun())
                    (void)_CheckSetTaskPhase(_ETaskState::eRunning);
            });
        }
    }
    GiveStart();
}

void _CoreThread::GiveStart() {
    std::shared_ptr<_BinarySemaphore> sem;
    {
        std::lock_guard lock(mtx_);
        sem.swap(semStart_);
    }
    if (sem)
        (void)sem->Give();
}

bool _CoreThread::PauseXTask(long long ms_) {
    const _FwWaitScope waiting(_EFwWait::eByItself);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms_);
    _DetachScope detached;
    std::unique_lock lock(wakeMtx_);
    return !wake_.wait_until(lock, deadline, [this] { return std::exchange(bWake_, false); });
}

void _CoreThread::NoteXTaskEnded() noexcept {
    xtEnded_.store(true, std::memory_order_release);
    if (uid_)
        _TaskEndNotices::Note(*uid_);
}

void _CoreThread::WakeXTask() {
    {
        std::lock_guard lock(wakeMtx_);
        bWake_ = true;
    }
    wake_.notify_all();
}

void _CoreThread::RunXTask() {
    const _FwXTaskRunScope running;
    EnterXTaskRun();  // a no-op when the starter has made the step already
    nb::object conn;
    {
        std::lock_guard lock(mtx_);
        conn = conn_.is_valid() ? conn_ : nb::none();
    }
    const std::shared_ptr<_IUTaskConn> connCpp = _utConn();
    // The command of a phase's answer, and the phase it leaves the task in.
    const auto settle = [this](C cmd_, _ETaskState abortState_) {
        // A fatal current error ends the run as a runnable's error check ends it.
        if (cmd_ == C::eContinueOrOK && HasFatalXTaskError())
            cmd_ = C::eAbortOrFailed;
        if (cmd_ == C::eAbortOrFailed) {
            if (!isAborting())
                (void)_CheckSetTaskPhase(abortState_);
        } else if (cmd_ != C::eContinueOrOK && (isRunning() || isPendingStopRequest() || isPendingCancelRequest())) {
            (void)_CheckSetTaskPhase(cmd_ == C::eCancelOrNOK || isPendingCancelRequest() ? _ETaskState::eProcessingCanceled
                                                                                         : _ETaskState::eProcessingStopped);
        }
        return cmd_;
    };
    try {
        if (!conn.is_none() && isRunning()) {
            const XtdPlan plan = XtdPlanOf(conn, connCpp.get());
            if (plan.bSetup) {
                _SetTaskApiContext(_ETaskApiContextID::eSetup);
                (void)settle(XtdCommand(XtdCall(plan, _EUTaskApiID::eSetUpXTask, true), _ETaskApiContextID::eSetup), _ETaskState::eSetupAborted);
            }
            _SetTaskApiContext(_ETaskApiContextID::eRun);
            while (isRunning()) {
                (void)_IncEuRNumber();
                if (connCpp)
                    connCpp->_IncEuRNumber();
                // Without a set-up phase the run phase takes the start arguments, on every cycle.
                const C cmd = settle(XtdCommand(XtdCall(plan, _EUTaskApiID::eRunXTask, !plan.bSetup), _ETaskApiContextID::eRun),
                                     _ETaskState::eProcessingAborted);
                if (cmd != C::eContinueOrOK || !isRunning())
                    break;
                if (plan.freqMS == 0) {
                    (void)_CheckSetTaskPhase(_ETaskState::eProcessingStopped);
                    break;
                }
                (void)PauseXTask(plan.freqMS);
            }
            // A request that ended the run phase: the task now stops or cancels.
            (void)settle(C::eStopOrNOK, _ETaskState::eProcessingAborted);
            if (plan.bTeardown && !isAborting()) {
                _SetTaskApiContext(_ETaskApiContextID::eTeardown);
                (void)settle(XtdCommand(XtdCall(plan, _EUTaskApiID::eTearDownXTask, false), _ETaskApiContextID::eTeardown),
                             _ETaskState::eTeardownAborted);
            }
        }
        (void)settle(C::eStopOrNOK, _ETaskState::eProcessingAborted);
    } catch (const nb::python_error& e) {
        // Wrapped as the runnable wraps a hook's exception: the fatal entry keeps it and clones it.
        const nb::object xcp = _RblXcpAsHandled(e.value());
        AbortXTask(_LogValueOf(xcp), XtdTraceback(e.value()), !xcp.is(e.value()));
    } catch (const std::exception& e) {
        // A value of the connection that C++ could not take: nothing may leave the host thread.
        AbortXTask(std::string(e.what()), std::string(), false);
    }
    _SetTaskApiContext(_ETaskApiContextID::eDontCare);
    LetGoOfXTaskObject(conn);
    // A failed run is the lifecycle's failure, as a runnable's ending with a fatal error
    // not yet reported is: its current fatal error, or a new entry for the abort. A fatal
    // error set in the last phase that answered Stop counts too: no later cycle checks it.
    // Without a lifecycle to hear of it there is nothing to report.
    if (lcc_ && lcc_->_PcIsLcDelegateSet())
        (void)_CheckNotifyLcFailure();
    // A task the failure handling marked failed during its run stays failed.
    (void)_CheckSetTaskPhase(isAborting() || isFailed() ? _ETaskState::eFailed
                             : isCanceling()             ? _ETaskState::eCanceled
                                                         : _ETaskState::eDone);
    NoteXTaskEnded();
}

void _CoreThread::LetGoOfXTaskObject(h conn_) {
    if (conn_.is_none())
        return;
    try {
        _AppTaskAgentLetGoOfXtInst(_AppTaskConnAgent(conn_));
    } catch (const nb::python_error&) {
        // A connection whose agent cannot be read: the object stays held, for the collector.
    }
}

bool _CoreThread::HasFatalXTaskError() {
    const std::shared_ptr<_CoreTaskError> te = taskError();
    const std::shared_ptr<_ErrorJournal> cur = te ? te->_currentErrorEntry() : nullptr;
    if (!cur || !cur->isFatalError())
        return false;
    const std::optional<_EErrorImpact> impact = cur->errorImpact();
    return impact && static_cast<int>(*impact) > static_cast<int>(_EErrorImpact::eByUserError);
}

_ELcCompID _CoreThread::_GetLcCompID() {
    if (!bXTask_)
        return _AbsCoreTask::_GetLcCompID();
    return bMainXTask_ ? _ELcCompID::eMainXTask : _ELcCompID::eXTask;
}

void _CoreThread::AbortXTask(const _LogValue& xcp_, const std::string& traceback_, bool bWrapped_) {
    // A foreign exception is reported as a runnable's fault handler reports it, so the
    // lifecycle's first failure is the same whichever driver ran the phase.
    if (bWrapped_)
        logapi::_LogUnhandledVmoBaseXcpEC(_EFwErrorCode::FE_00018, xcp_);
    else
        ReportXTaskXcp(xcp_, traceback_);
    (void)_HandleXcp({}, false);  // the lifecycle's handling, where the driver has one
    if (!isAborting() && !isFailed())  // the failure handling may have marked it failed
        (void)_CheckSetTaskPhase(_ETaskState::eProcessingAborted);
}

void _CoreThread::ReportXTaskXcp(const _LogValue& xcp_, const std::string& traceback_) {
    const std::string text = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_Shared_TID_001), dtaskName().value_or(""),
                                         _FwTDbCore::GetText(_EFwPhraseID::eMisc_Thread));
    logapi::_LogSysExceptionEC(_EFwErrorCode::FE_00023, text, xcp_, traceback_);
}

nb::object _CoreThread::_SendMessage(h msg_) {
    const _MsgInTransit msg(msg_);
    return _SendMessage(msg);
}

nb::object _CoreThread::_SendMessage(const _MsgInTransit& msg_) {
    if (!bXTask_ || !_MsgIsSendable(msg_) || !isValid() || isAborting() || !isStarted())
        return nb::bool_(false);
    const std::optional<bool> internal = _MsgIsInternal(msg_);
    if (!internal)
        return nb::bool_(false);
    if (*internal) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00112);  // no internal queue to take it
        return nb::bool_(false);
    }
    const bool sending = isRunning() || (isStopping() && _GetTaskApiContext() == _ETaskApiContextID::eTeardown);
    return sending ? _DispatchInterTaskMsg(msg_, nullptr) : nb::bool_(false);
}

}  // namespace velmor
