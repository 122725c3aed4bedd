// The app task's queries and operations: forwarded to the connection while attached,
// answered from the mirror once detached, neutral without a mirror; the own-thread rule
// of the error and queue operations; the hand-over of a sending task's message.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifmsgsender.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/curhosttask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgreceiver.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgseams.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_query.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn_send.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <array>
#include <typeinfo>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

struct AtClassSource {
    const char* module;
    const char* name;
};
constexpr AtClassSource kAtClassSources[] = {
    {modpath::ifxtasks, "_IUTAgent"},         {modpath::ifxtasks, "_ITaskConfig"},
    {modpath::xtasksetupext, "_XTaskSetupExt"}, {modpath::apptaskdefs, "_UTaskMirror"},
    {modpath::apptaskconn, "_AppTaskConn"},   {"velmorrte.api", "CompoundTUID"},
    {modpath::apptask, "_AppTask"},
};
std::array<_PyProcessRef, std::size(kAtClassSources)> atClasses;

nb::object AtField(h self_, int index_) { return _AtSlot(self_, kAppTaskFieldSlots[index_]); }

// Who is calling: the calling thread runs no application task, another one, or this one.
enum class AtCaller { eNone, eOther, eOwn };
AtCaller AtCallerOf(h self_, nb::object& curXTask_) {
    curXTask_ = _FwApiDirectorAP::_APGetCurXTask();
    if (curXTask_.is_none())
        return AtCaller::eNone;
    return self_.attr("_taskUID").equal(curXTask_.attr("taskUID")) ? AtCaller::eOwn : AtCaller::eOther;
}

}  // namespace

bool _AtShutdownUnderWay() {
    const std::shared_ptr<_HCSLZ> rs = _FwSSCommon::_HMDivCF();
    return rs && rs->_HMLZAC();
}

h _AtClass(_EAtClass cls_) {
    const auto i = static_cast<std::size_t>(cls_);
    return atClasses[i].GetOrBind([i] { return nb::module_::import_(kAtClassSources[i].module).attr(kAtClassSources[i].name); });
}

// ---- The private views.

nb::object _AppTaskMirror(h self_) { return AtField(self_, 0); }

bool _AppTaskIsConnected(h self_) {
    const nb::object mirror = _AppTaskMirror(self_);
    return !mirror.is_none() && _AtMirrorConnected(mirror);
}

nb::object _AppTaskUTConn(h self_) {
    const nb::object mirror = _AppTaskMirror(self_);
    if (mirror.is_none() || !_AtMirrorConnected(mirror))
        return nb::none();
    return _AtMirrorConn(mirror);
}

// ---- Queries.

nb::object _AppTaskForwarded(h self_, const char* connProp_, const char* mirrorProp_, h noConn_, h invalid_) {
    const nb::object mirror = _AppTaskMirror(self_);
    if (mirror.is_none())
        return nb::borrow(invalid_);
    if (const nb::object conn = _AppTaskUTConn(self_); !conn.is_none())
        return conn.attr(connProp_);
    return mirrorProp_ != nullptr ? nb::object(mirror.attr(mirrorProp_)) : nb::borrow(noConn_);
}

nb::object _AppTaskMirrored(h self_, const char* mirrorProp_) {
    const nb::object mirror = _AppTaskMirror(self_);
    return mirror.is_none() ? nb::none() : nb::object(mirror.attr(mirrorProp_));
}

bool _AppTaskIsSyncTask(h self_) {
    const nb::object mirror = _AppTaskMirror(self_);
    return !mirror.is_none() && _PyTruth(mirror.attr("mrUTaskProfile").attr("isSyncTask"));
}

nb::object _AppTaskIterationNo(h self_) {
    const nb::object conn = _AppTaskUTConn(self_);
    return conn.is_none() ? nb::int_(-1) : nb::object(conn.attr("_xrNumber"));
}

bool _AppTaskIsErrorFree(h self_, bool bFatalOnly_) {
    if (_AppTaskMirror(self_).is_none())
        return false;
    const nb::object err = self_.attr("_currentError");
    if (err.is_none())
        return true;
    return bFatalOnly_ && !_PyTruth(err.attr("isFatalError"));
}

bool _AppTaskIsTerminated(h self_) {
    return _PyTruth(self_.attr("_isDone")) || _PyTruth(self_.attr("_isFailed")) || _PyTruth(self_.attr("_isCanceled"));
}

bool _AppTaskIsTerminating(h self_) {
    return _PyTruth(self_.attr("_isStopping")) || _PyTruth(self_.attr("_isCanceling")) || _PyTruth(self_.attr("_isAborting"));
}

// ---- Lifecycle.

nb::object _AppTaskStart(h self_, h args_, h kwargs_) {
    const nb::object conn = _AppTaskUTConn(self_);
    if (conn.is_none())
        return nb::bool_(false);
    // The connection's own start in C++ while its class keeps it; an override or a
    // stand-in of the connection is called through its face.
    if (_PyTakesHookBody(conn, "_StartUTask"))
        if (const std::shared_ptr<_AppTaskConn> own = _FwObjectOf<_AppTaskConn>(conn))
            return nb::bool_(own->_StartUTask(args_, kwargs_));
    return conn.attr("_StartUTask")(*nb::borrow<nb::args>(args_), **nb::borrow<nb::kwargs>(kwargs_));
}

nb::object _AppTaskStop(h self_, h bCancel_, h bCleanupDriver_) {
    if (!_AppTaskIsConnected(self_))
        return nb::bool_(true);
    const nb::object conn = _AppTaskUTConn(self_);
    if (conn.is_none())
        return nb::bool_(false);
    return conn.attr("_StopUTask")(nb::arg("bCancel_") = bCancel_, nb::arg("bCleanupDriver_") = bCleanupDriver_);
}

nb::object _AppTaskJoin(h self_, h timeout_) {
    if (!_AppTaskIsConnected(self_))
        return nb::bool_(true);
    const nb::object conn = _AppTaskUTConn(self_);
    if (conn.is_none())
        return nb::bool_(false);
    nb::object joined = conn.attr("_JoinUTask")(nb::arg("timeout_") = timeout_);
    // A task that ended and was released after the connection test answers its
    // connection's join False: it is joined, as the test would have found it then.
    if (!_PyTruth(joined) && !_AppTaskIsConnected(self_))
        return nb::bool_(true);
    return joined;
}

bool _AppTaskSelfCheck(h self_) {
    const nb::object mirror = _AppTaskMirror(self_);
    if (mirror.is_none())
        return false;
    const auto isNOK = [](const nb::object& scr_) { return !scr_.is_none() && _PyTruth(nb::getattr(scr_, "_isScrNOK", nb::none())); };
    const bool bNOK = isNOK(mirror.attr("_mrSelfCheckResult"));
    if (!_PyTruth(self_.attr("_isAttachedToFW")) || !_PyTruth(self_.attr("_isStarted")))
        return !bNOK;
    if (bNOK)
        return false;  // a failing result is final
    const nb::object conn = _AppTaskUTConn(self_);
    if (conn.is_none())
        return true;  // detached since the test: the stored result stands
    nb::setattr(mirror, "_mrSelfCheckResult", conn.attr("_PcSelfCheck")());
    return !isNOK(mirror.attr("_mrSelfCheckResult"));
}

nb::object _AppTaskToString(h self_, bool bCompact_) {
    const nb::object mirror = _AppTaskMirror(self_);
    if (!_PyTruth(self_.attr("_isAttachedToFW"))) {
        const std::string detached = _AtText(_EFwPhraseID::eMisc_Detached);
        if (mirror.is_none())
            return nb::str(_AtFormat(_EFwPhraseID::eMisc_Shared_FmtStr_013, self_.type().attr("__name__"), detached).c_str());
        return nb::str(_AtFormat(_EFwPhraseID::eMisc_Shared_FmtStr_014, mirror.attr("mrUTaskName"), detached,
                                 mirror.attr("_mrUTaskXStateAsStr"))
                           .c_str());
    }
    const nb::object name = self_.attr("_taskName");
    const nb::object uid = self_.attr("_taskUID");
    const nb::object state = mirror.is_none() ? nb::none() : nb::object(mirror.attr("_mrUTaskXStateAsStr"));
    nb::str text = _AtStr(name);
    if (!uid.is_none() || !state.is_none()) {
        nb::str id = uid.is_none() ? nb::str(std::string(_CommonDefines::_CHAR_SIGN_DASH).c_str()) : _AtStr(uid);
        if (!state.is_none())
            id = _AtStr(id + nb::str(_AtFormat(_EFwPhraseID::eMisc_Shared_FmtStr_018, state).c_str()));
        text = _AtStr(text + nb::str(_AtFormat(_EFwPhraseID::eMisc_Shared_FmtStr_010, id).c_str()));
    }
    if (bCompact_)
        return text;
    const nb::object cfg = self_.attr("_taskConfig");
    if (cfg.is_none())
        return text;  // detached meanwhile: no configuration left to show
    return text + nb::str(_AtFormat(_EFwPhraseID::eMisc_Shared_FmtStr_031, cfg.attr("ToString")()).c_str());
}

void _AppTaskDetachFromFW(h self_) {
    if (_AppTaskMirror(self_).is_none())
        return;
    const nb::object cfg = self_.attr("_taskConfig");
    if (!cfg.is_none() && _PyTruth(cfg.attr("isMainTask")))
        _FwSSCommon::_SetMainXTask(Py_None);
    if (const nb::object conn = _AppTaskUTConn(self_); !conn.is_none())
        (void)conn.attr("_DisconnectUTask")(nb::arg("bDetachApiRequest_") = true);
}

// ---- Owned data, errors, queues.

nb::object _AppTaskGetOwnedData(h self_, bool bDeser_) {
    const nb::object mirror = _AppTaskMirror(self_);
    return mirror.is_none() ? nb::none() : nb::object(mirror.attr("_MrGetUData")(nb::arg("bDeser_") = bDeser_));
}

void _AppTaskSetOwnedData(h self_, h tskData_, bool bSer_) {
    if (const nb::object mirror = _AppTaskMirror(self_); !mirror.is_none())
        (void)mirror.attr("_MrSetUData")(tskData_, nb::arg("bSer_") = bSer_);
}

nb::object _AppTaskClearCurrentError(h self_) {
    if (_AppTaskMirror(self_).is_none())
        return nb::bool_(false);
    if (!_PyTruth(self_.attr("_isAttachedToFW")))
        return nb::bool_(true);
    const nb::object conn = _AppTaskUTConn(self_);
    if (conn.is_none())
        return nb::bool_(false);
    nb::object cur;
    switch (AtCallerOf(self_, cur)) {
    case AtCaller::eNone: return nb::bool_(true);
    case AtCaller::eOther:
        logapi::_LogErrorEC(_EFwErrorCode::UE_00004, _AtFormat(_EFwPhraseID::eLogMsg_AppTask_TID_014, self_.attr("_taskUID")));
        return nb::bool_(false);
    case AtCaller::eOwn: break;
    }
    return conn.attr("_ClearCurrentError")();
}

void _AppTaskSetTaskError(h self_, h bFatal_, h errMsg_, h errCode_) {
    if (_AppTaskMirror(self_).is_none() || !_PyTruth(self_.attr("_isAttachedToFW")))
        return;
    const nb::object conn = _AppTaskUTConn(self_);
    if (conn.is_none())
        return;
    nb::object cur;
    switch (AtCaller caller = AtCallerOf(self_, cur)) {
    case AtCaller::eNone: return;
    case AtCaller::eOther:
        logapi::_LogErrorEC(_EFwErrorCode::UE_00005,
                            _AtFormat(_PyTruth(bFatal_) ? _EFwPhraseID::eLogMsg_AppTask_TID_026 : _EFwPhraseID::eLogMsg_AppTask_TID_025,
                                      self_.attr("_taskUID")));
        (void)caller;
        return;
    case AtCaller::eOwn: break;
    }
    (void)conn.attr("_SetTaskError")(bFatal_, errMsg_, errCode_);
}

nb::object _AppTaskTriggerQueueProcessing(h self_, h bExtQueue_) {
    const nb::int_ refused(-1);
    if (_FwSSCommon::_WarnOnDisabledSubsysMsg(_EFwPhraseID::eMisc_Shared_Disabled_Subsys_Msg))
        return refused;
    if (_AppTaskMirror(self_).is_none() || !_PyTruth(self_.attr("_isAttachedToFW")))
        return refused;
    const nb::object conn = _AppTaskUTConn(self_);
    if (conn.is_none())
        return refused;
    const bool bExt = _PyTruth(bExtQueue_);
    const auto queueText = [bExt] {
        return _AtText(bExt ? _EFwPhraseID::eMisc_QueueType_External : _EFwPhraseID::eMisc_QueueType_Internal);
    };
    const auto refuse = [&](_EFwErrorCode code_, _EFwPhraseID text_) {
        const std::string q = queueText();
        logapi::_LogErrorEC(code_, _AtFormat(text_, q, self_.attr("_taskUID"), q));
        return refused;
    };
    if (bExt) {
        if (!_PyTruth(self_.attr("_taskConfig").attr("isExternalQueueEnabled")))
            return refuse(_EFwErrorCode::UE_00007, _EFwPhraseID::eLogMsg_AppTask_TID_005);
        if (_PyTruth(self_.attr("_taskConfig").attr("isExternalQueueBlocking")))
            return refuse(_EFwErrorCode::UE_00008, _EFwPhraseID::eLogMsg_AppTask_TID_023);
    } else if (!_PyTruth(self_.attr("_taskConfig").attr("isInternalQueueEnabled"))) {
        return refuse(_EFwErrorCode::UE_00006, _EFwPhraseID::eLogMsg_AppTask_TID_005);
    }
    nb::object cur;
    switch (AtCallerOf(self_, cur)) {
    case AtCaller::eNone: return refused;
    case AtCaller::eOther:
        logapi::_LogErrorEC(_EFwErrorCode::UE_00009,
                            _AtFormat(_EFwPhraseID::eLogMsg_AppTask_TID_024, queueText(), self_.attr("_taskUID"), cur.attr("taskUID")));
        return refused;
    case AtCaller::eOwn: break;
    }
    return conn.attr("_TriggerQueueProcessing")(nb::bool_(bExt));
}

// ---- The sending task's hand-over.

namespace {

// The framework task of the sender's id when it is the calling thread's own (each send
// of a task's run): its run holds it, and no look-up of the manager's table finds it
// again. Null for another id.
_AbsCoreTask* AtOwnTask(long long uid_) {
    const _CurHostTask* own = _CurHostTaskOfThread();
    if (own == nullptr || own->task == nullptr)
        return nullptr;
    const std::optional<long long> ownUID = own->task->dtaskUID();
    return ownUID && *ownUID == uid_ ? own->task : nullptr;
}

// The sender's framework task: the one the request found (the calling thread's own, with
// tx_'s id), else the task of the id sender_ answers: the thread's own when it has that id,
// else the manager's (found_ holds it). Null for none, or while the manager's API is not
// available, as its look-up answers then.
_AbsCoreTask* AtSenderTask(const _XtView& sender_, _TaskDirectorImpl& mgr_, _AbsCoreTask* senderTask_,
                           std::shared_ptr<_AbsCoreTask>& found_) {
    long long uid = 0;
    _AbsCoreTask* own = senderTask_;
    if (own == nullptr) {
        if (!nb::try_cast(sender_.Query(_EXtQuery::eTaskUID), uid, false))
            return nullptr;
        own = AtOwnTask(uid);
    }
    if (own == nullptr) {
        found_ = mgr_._GetTask(uid);
        return found_.get();
    }
    return mgr_._isApiNotAvailable() ? nullptr : own;
}

// The phase of task_ as its state code (_TaskPhase::kNoStateCode for none): in line for the
// runtime's own final task class, which keeps the phase hook (its type's identity compared
// by address: within this library it is one object, and a copy elsewhere only asks the
// hook); else as the hook answers.
int AtPhaseCode(_AbsCoreTask& task_) {
    if (&typeid(task_) == &typeid(_CoreTask))
        return static_cast<const _CoreTask&>(task_)._PlainPhaseCode();
    const std::optional<_ETaskState> phase = task_.dtaskPhaseID();
    return phase ? static_cast<int>(*phase) : _TaskPhase::kNoStateCode;
}

// The connection of the sender's framework task task_. The thread's own task that the
// request found (taken_.task) came with the view its connection holds (sender_, up from
// that connection) and, where the request read that view, the connection it read: the
// task's connection is set before the task runs and let go only by its clean-up, which a
// running task has not begun, so the view's is the one the task holds, and the view holds
// it for the send. Any other task's is read from it, and held_ holds it. Null for none or
// one of another class.
_AppTaskConn* AtSenderConn(const _XtView& sender_, _AbsCoreTask& task_, const _XMsgSenderTaken& taken_,
                           std::shared_ptr<_IUTaskConn>& held_) {
    if (&task_ == taken_.task)
        if (_AppTaskConn* const conn = taken_.conn != nullptr ? taken_.conn : sender_.UpConn())
            return conn;
    held_ = task_._utConn();
    // The class is final: the exact type answers what the general cast would, without its walk.
    return held_ && typeid(*held_) == typeid(_AppTaskConn) ? static_cast<_AppTaskConn*>(held_.get()) : nullptr;
}

bool AtSendable(h tx_, const _XMsgCoreImpl* msg_) {
    return tx_.is_valid() && !tx_.is_none() && msg_ != nullptr && msg_->isValid();
}

}  // namespace

nb::object _AppTaskSendXMsg(h tx_, h xmsg_) {
    const std::shared_ptr<_XMsgCoreImpl> msg = xmsg_.is_valid() ? _XMsgCoreImplOf(xmsg_) : nullptr;
    if (!AtSendable(tx_, msg.get()))
        return nb::bool_(false);
    const _MsgInTransit transit(xmsg_);
    return _AppTaskHandOver(tx_, transit, {});
}

// Each caller has the message it hands on checked as sendable: a face's by its own call
// above, one the message director built by the request that found its sender.
nb::object _AppTaskHandOver(h tx_, const _MsgInTransit& xmsg_, const _XMsgSenderTaken& taken_) {
    // The request's view of the sender where it handed one on (of the thread's own task,
    // which it found attached in this very send), else one of this call's own.
    _XtViewRoom spare;
    const bool bTaken = taken_.view != nullptr;
    const _XtView& sender = bTaken ? *taken_.view : _XtViewScope::ViewOf(tx_, spare);
    if (!bTaken && sender.IsDetached())
        return nb::none();
    // Absent before the task manager is created and after its release: nothing can be sent
    // then. The request's, which its send holds, where it read one.
    std::shared_ptr<_TaskDirectorImpl> heldMgr;
    _TaskDirectorImpl* const mgr = taken_.tasks != nullptr ? taken_.tasks : (heldMgr = _TaskDirectorImpl::_theTMgrImpl()).get();
    if (mgr == nullptr)
        return nb::none();
    std::shared_ptr<_AbsCoreTask> found;  // holds what the manager's look-up found
    _AbsCoreTask* const task = AtSenderTask(sender, *mgr, taken_.task, found);
    // The hand-over's check point of the sender's phase: the one read, which the runnable
    // the task drives answers its own questions from.
    const _MsgSenderRead read{.task = task, .phase = task ? AtPhaseCode(*task) : _TaskPhase::kNoStateCode};
    if (read.phase == _TaskPhase::kNoStateCode || !IsRunning(static_cast<_ETaskState>(read.phase)))
        return nb::none();
    std::shared_ptr<_IUTaskConn> held;
    _AppTaskConn* const appConn = AtSenderConn(sender, *task, taken_, held);
    if (appConn == nullptr)
        return nb::none();
    nb::object answer = appConn->_SendXMsg(xmsg_, &read);
    // True, the usual answer, is told without its conversion; the one answer returned as it is.
    if (!answer.is(Py_True) && !_PyTruth(answer) && (!_PyTruth(_FwApiDirectorAP::_APIsLcErrorFree()) || _AtShutdownUnderWay()))
        answer = nb::none();
    return answer;
}

void _SetAppTaskClass(h cls_) {
    (void)atClasses[static_cast<std::size_t>(_EAtClass::eAppTask)].BindOnce(cls_);
    _SetXMsgAppTaskSendHook(&_AppTaskHandOver);
}

}  // namespace velmor
