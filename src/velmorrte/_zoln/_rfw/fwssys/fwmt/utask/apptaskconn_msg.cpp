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
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn_send.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/owed_wakes.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

namespace nb = nanobind;

namespace velmor {
bool _AtcmIsInternal(const _MsgInTransit& msg_) {
    // An application message's header as the send read it, where the envelope's question reads it three times.
    if (msg_.plain().xmsg()) {
        const std::shared_ptr<const _FwEnvelopeHeaderFields>& fields = msg_.HeaderFields();
        return fields && _IsInternalMsgOf(*fields);
    }
    if (msg_.plain())
        return msg_.plain().env().isInternalMsg();
    return _PyTruth(nb::getattr(msg_.Face(), "isInternalMsg", nb::none()));
}

nb::object _AppTaskConn::_SendXMsg(nb::handle xmsg_) {
    const _MsgInTransit msg(xmsg_);
    return _SendXMsg(msg, nullptr);
}

// The label is built only for the report that names it: its texts are deciphered at each fetch.
nb::object _AppTaskConn::_RefuseSendDisconnected() const {
    logapi::_LogErrorEC(_EFwErrorCode::UE_00178,
                        _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_AppTaskConn_TID_030), _GetFormattedUTLabel()));
    return nb::bool_(false);
}

nb::object _AppTaskConn::_SendThroughFace(nb::handle op_, const _MsgInTransit& xmsg_) {
    const _OwedWakesBeforePython python;
    return op_.attr("_SendMessage")(xmsg_.Face());
}

nb::object _AppTaskConn::_TriggerQueueProcessing(nb::handle bExtQueue_) {
    if (isUtDisconnected() || !_PcIsLcDelegateModeNormal())
        return nb::bool_(false);
    if (isCoreTaskDisconnected()) {
        logapi::_XLogWarning(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_AppTaskConn_TID_031), _GetFormattedUTLabel()));
        return nb::int_(-1);
    }
    _AtcmPass pass;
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
