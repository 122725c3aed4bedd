#pragma once
// The connection's send of a message as the task's hand-over passes it on, in line in
// the two that include this header: the hand-over (apptask_ops.cpp), so that no layer
// stands between the task's checks and the runnable's send, and the connection's own
// send (apptaskconn_msg.cpp). Its refusal reports and its call of an operator's face
// stay out of line there.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifmsgsender.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_intake.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"

#include <memory>
#include <optional>

namespace velmor {

// The runnable's operation to call (none: refused, the caller's refusal answered, made
// only then), and a report made once md_ is given back.
struct _AtcmPass {
    nanobind::object op = {};
    std::optional<_EFwErrorCode> report = std::nullopt;
    std::shared_ptr<_IMsgSender> sender = nullptr;  // op's C++ side; let go of before op
    // Where op is the runnable whose run phase this thread is in (a send from its hook):
    // that phase's scope, which holds op's C++ side for longer than this call, so the
    // record's weak reference to it is not locked.
    const _RblTaskMemoScope* scope = nullptr;
};

// The message's isInternalMsg as its face answers it; false for a face without one.
[[nodiscard]] bool _AtcmIsInternal(const _MsgInTransit& msg_);

inline nanobind::object _AppTaskConn::_SendXMsg(const _MsgInTransit& xmsg_, const _MsgSenderRead* read_) {
    // One hold of md_ reads what every refusal asks and picks the operator; the lifecycle
    // delegate is asked once it is given back, and the refusals come in their own order.
    enum class Seen { eUtDisconnected, eCoreTaskDisconnected, eRecord };
    Seen seen = Seen::eCoreTaskDisconnected;
    _AtcmPass pass;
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
        else if (!xd_->isMsgXTask() && _AtcmIsInternal(xmsg_))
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
        return nanobind::bool_(false);
    if (seen == Seen::eCoreTaskDisconnected)
        return _RefuseSendDisconnected();
    if (pass.report)
        vlogapi::_LogOEC(true, *pass.report);
    if (!pass.op.is_valid())
        return nanobind::bool_(false);
    // The operator's own send in C++ while its class keeps it (a thread-kind driver sends
    // itself, else the runnable); a double or an override is called through its face.
    if (sendKept_.Keeps(pass.op, 0)) {
        if (pass.scope != nullptr)
            return pass.scope->runnable()->_SendMsgInScope(pass.op, xmsg_, read_, pass.scope);
        return pass.sender ? pass.sender->_SendMsgAs(pass.op, xmsg_, read_) : _RblSendMessage(pass.op, xmsg_);
    }
    return _SendThroughFace(pass.op, xmsg_);
}

}  // namespace velmor
