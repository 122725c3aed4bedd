// The connection's message traffic and text form: a message or a queue request is
// judged under md_ and handed to the driver's runnable after md_ is given back.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_intake.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/owed_wakes.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

// The runnable's operation to call (none: refused, the caller's refusal answered, made
// only then), and a report made once md_ is given back.
struct AtcmPass {
    nb::object op = {};
    std::optional<_EFwErrorCode> report = std::nullopt;
    std::shared_ptr<_IMsgSender> sender = nullptr;  // op's C++ side; let go of before op
    // Where op is the runnable whose run phase this thread is in (a send from its hook):
    // that phase's scope, which holds op's C++ side for longer than this call, so the
    // record's weak reference to it is not locked.
    const _RblTaskMemoScope* scope = nullptr;
};

// The message's isInternalMsg as its face answers it; false for a face without one.
bool IsInternal(const _MsgInTransit& msg_) {
    // An application message's header as the send read it, where the envelope's question reads it three times.
    if (msg_.plain().xmsg()) {
        const std::shared_ptr<const _FwEnvelopeHeaderFields>& fields = msg_.HeaderFields();
        return fields && _IsInternalMsgOf(*fields);
    }
    if (msg_.plain())
        return msg_.plain().env().isInternalMsg();
    return _PyTruth(nb::getattr(msg_.Face(), "isInternalMsg", nb::none()));
}

}  // namespace

nb::object _AppTaskConn::_SendXMsg(nb::handle xmsg_) {
    const _MsgInTransit msg(xmsg_);
    return _SendXMsg(msg, nullptr);
}

nb::object _AppTaskConn::_SendXMsg(const _MsgInTransit& xmsg_, const _MsgSenderRead* read_) {
    // One hold of md_ reads what every refusal asks and picks the operator; the lifecycle
    // delegate is asked once it is given back, and the refusals come in their own order.
    enum class Seen { eUtDisconnected, eCoreTaskDisconnected, eRecord };
    Seen seen = Seen::eCoreTaskDisconnected;
    AtcmPass pass;
    if (!_isInvalid()) {
        // md_'s own lock: nothing asks md_ for its holder or its count of takes.
        const _MutexLockHold locked(*md_);
        if (!valid_.load(std::memory_order_acquire) || (utm_ != nullptr && xd_ == nullptr))
            seen = Seen::eCoreTaskDisconnected;  // released meanwhile, or no driver bound
        else if (utm_ == nullptr)
            seen = Seen::eUtDisconnected;
        else
            seen = Seen::eRecord;
        const std::optional<_EUTaskXState> st = seen == Seen::eRecord ? xd_->utaskXState() : std::nullopt;
        if (seen != Seen::eRecord || !st || *st == _EUTaskXState::eUTAborting)
            ;  // refused below, or silently
        else if (!xd_->isMsgXTask() && IsInternal(xmsg_))
            pass.report = _EFwErrorCode::VFE_00942;
        else if (!xd_->isMsgXTask() && _FwSSCommon::_IsSenderExternalQueueSupportMandatory())
            pass.report = _EFwErrorCode::VFE_00943;
        else {
            pass.op = xd_->_msgOperator();
            if (const _RblTaskMemoScope* scope = _RblScopeOf(pass.op); scope != nullptr && scope->runnable() != nullptr)
                pass.scope = scope;
            else
                pass.sender = xd_->_msgSender();
        }
    }
    if (seen == Seen::eUtDisconnected || !_PcIsLcDelegateModeNormal())
        return nb::bool_(false);
    // The label is built only for the report that names it: its texts are deciphered
    // at each fetch.
    if (seen == Seen::eCoreTaskDisconnected) {
        logapi::_LogErrorEC(_EFwErrorCode::UE_00178,
                            _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_AppTaskConn_TID_030), _GetFormattedUTLabel()));
        return nb::bool_(false);
    }
    if (pass.report)
        vlogapi::_LogOEC(true, *pass.report);
    if (!pass.op.is_valid())
        return nb::bool_(false);
    // The operator's own send in C++ while its class keeps it (a thread-kind driver sends
    // itself, else the runnable); a double or an override is called through its face.
    if (sendKept_.Keeps(pass.op, 0)) {
        if (pass.scope != nullptr)
            return pass.scope->runnable()->_SendMsgInScope(pass.op, xmsg_, read_, pass.scope);
        return pass.sender ? pass.sender->_SendMsgAs(pass.op, xmsg_, read_) : _RblSendMessage(pass.op, xmsg_);
    }
    const _OwedWakesBeforePython python;
    return pass.op.attr("_SendMessage")(xmsg_.Face());
}

nb::object _AppTaskConn::_TriggerQueueProcessing(nb::handle bExtQueue_) {
    if (isUtDisconnected() || !_PcIsLcDelegateModeNormal())
        return nb::bool_(false);
    if (isCoreTaskDisconnected()) {
        logapi::_XLogWarning(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_AppTaskConn_TID_031), _GetFormattedUTLabel()));
        return nb::int_(-1);
    }
    AtcmPass pass;
    {
        _MutexScope locked(*md_);
        if (!valid_.load(std::memory_order_acquire))
            return nb::int_(-1);
        const std::optional<_EUTaskXState> st = xd_ ? xd_->utaskXState() : std::nullopt;
        if (!xd_)
            pass.report = _EFwErrorCode::VFE_00024;
        else if (!xd_->isMsgXTask())
            pass.report = _EFwErrorCode::VFE_00027;
        else if (st && (*st == _EUTaskXState::eUTRunning || *st == _EUTaskXState::eUTStopping))
            pass.op = xd_->_msgOperator();
    }
    if (pass.report)
        vlogapi::_LogOEC(true, *pass.report);
    if (!pass.op.is_valid())
        return nb::int_(-1);
    return pass.op.attr("_TriggerQueueProc")(bExtQueue_);
}

std::string _AppTaskConn::_ToString() {
    if (_isInvalid())
        return "_AppTaskConn";
    std::string text = _logPrefix();
    if (const nb::object agent = _utAgentPy(); !agent.is_none())
        text += _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_008), _PyStrText(agent));
    return text;
}

}  // namespace velmor
