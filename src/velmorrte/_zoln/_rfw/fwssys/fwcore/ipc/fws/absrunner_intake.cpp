// Message intake and sending of a runnable.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_intake.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_msg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcdisp.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgwire.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <optional>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using C = _EExecutionCmdID;

std::shared_ptr<_FwFifo> IntakeQueueIn(h self_, _ERblField field_) {
    return _FwObjectOf<_FwFifo>(_GetField(self_, field_));
}

// A queue built to raise on its size raises instead of refusing: here that is a refusal.
bool IntakePushRefusingQuietly(_FwFifo& q_, h elem_) {
    try {
        return q_.PushNowait(nb::borrow(elem_));
    } catch (const nb::builtin_exception&) {
        return false;
    }
}

void IntakeWarnFull(_EFwPhraseID text_, h first_, h second_) {
    logapi::_LogWarning(_LogValueOf(_RblPhrase(text_).attr("format")(first_, second_)));
}

nb::object IntakeSendToOwnTask(h self_, h msg_) {
    const nb::object no = nb::bool_(false);
    // A stopping runnable sends nothing to itself: nobody would process it.
    if (!_RblTaskIs(self_, "isRunning") || !_FwSSCommon::_IsInternalQueueSupportEnabled())
        return no;
    const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self_);
    const std::shared_ptr<_FwFifo> iq = IntakeQueueIn(self_, _ERblField::iq);
    if (!rbl || !rbl->_isProvidingInternalQueue() || !iq) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00112);
        return no;
    }
    if (iq->isFull()) {
        const nb::object text =
            _RblPhrase(_EFwPhraseID::eLogMsg_AbsRunnable_TID_001).attr("format")(_RblTaskID(self_), nb::int_(iq->qsize().value_or(0)));
        logapi::_LogErrorEC(_EFwErrorCode::UE_00067, _LogValueOf(text));
        return no;
    }
    return nb::bool_(IntakePushRefusingQuietly(*iq, msg_));
}

nb::object IntakeSendToOtherTasks(h self_, h msg_) {
    if (!_RblTakesMessages(self_))
        return nb::bool_(false);
    const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self_);
    return _DispatchInterTaskMsg(msg_, rbl->_isProvidingExternalQueue());
}

}  // namespace

bool _RblIsOperating(h self_) {
    return !_RblIsInvalid(self_) && !_RblInLcCeaseMode(self_) && !_RblTaskIs(self_, "isTerminated") &&
           !_RblTaskIs(self_, "isTerminating");
}

namespace {

template <bool (*Is)(_ERblType)>
bool IntakeTypeIs(h self_) {
    const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self_);
    const std::optional<_ERblType> type = rbl ? rbl->_rblType() : std::nullopt;
    return type && Is(*type);
}

bool IntakeFwType(_ERblType t_) { return IsFwRunnable(t_); }
bool IntakeXTaskType(_ERblType t_) { return IsXTaskRunnable(t_); }

}  // namespace

_EExecutionCmdID _RblPushMessage(h self_, h msg_, h msgDump_, h pldDump_, h bCustomPL_, h customDesCB_, h callback_) {
    if (_RblIsInvalid(self_) || _RblInLcCeaseMode(self_))
        return C::eAbortOrFailed;
    const bool running = _RblTaskIs(self_, "isRunning");
    if (!running && !(_RblTaskIs(self_, "isStopping") && IsTeardown(_RblApiContext(self_))))
        return C::eAbortOrFailed;
    const std::shared_ptr<_FwFifo> xq = IntakeQueueIn(self_, _ERblField::xq);
    if (!xq)
        return C::eAbortOrFailed;  // no external queue: the runnable is no dispatch target
    const _PlainMsg plain = _PlainMsg::Of(msg_);
    const nb::object uid = plain ? plain.UniqueID() : nb::object(msg_.attr("uniqueID"));
    const auto item = std::make_shared<_ARBackLogItem>(
        plain ? nb::bool_(plain.env().isVmoMsg()) : nb::object(msg_.attr("isVmoMsg")), uid,
        _ARBackLogItem::_Delivery{.msgDump = nb::borrow(msgDump_),
                                  .pldDump = nb::borrow(pldDump_),
                                  .bCustomPL = nb::borrow(bCustomPL_),
                                  .customDesCB = nb::borrow(customDesCB_),
                                  .callback = nb::borrow(callback_)});
    if (IntakePushRefusingQuietly(*xq, _BackLogItemFace(item)))
        return C::eContinueOrOK;
    item->CleanUp();
    if (running && xq->qsize() == xq->capacity())
        IntakeWarnFull(_EFwPhraseID::eLogMsg_AbsRunnable_TID_002, _RblTaskID(self_), uid);
    return C::eStopOrNOK;
}

namespace {

// Whether an application message's header routes it within the process; none when the
// header is gone or holds ids of another kind, which only the host's look-ups answer.
std::optional<bool> IntakeXMsgIsIntraProcess(const _XMsgCoreImpl& msg_) {
    const std::shared_ptr<_XMsgHeaderImpl>& header = msg_.xheader();
    const std::optional<_MsgID> type = header ? header->typeID() : std::nullopt;
    const std::optional<_MsgID> channel = header ? header->channelID() : std::nullopt;
    if (!type || !channel || type->kind() != _EMsgIDKind::eType || channel->kind() != _EMsgIDKind::eChannel)
        return std::nullopt;
    const auto is = [](const _MsgID& id_, auto member_) { return id_.value() == static_cast<long long>(member_); };
    return is(*type, _EMessageType::eTIntraProcess) &&
           (is(*channel, _EMessageChannel::eChInterTask) || is(*channel, _EMessageChannel::eChIntraTask));
}

}  // namespace

bool _MsgIsSendable(h msg_) {
    if (_FwSSCommon::_WarnOnDisabledSubsysMsg())
        return false;
    if (msg_.is_none())
        return false;
    if (const std::shared_ptr<_XMsgCoreImpl> xmsg = _PlainXMsgOf(msg_))
        return xmsg->isValid();
    return _PyTruth(msg_.attr("isValid"));
}

std::optional<bool> _MsgIsInternal(h msg_) {
    if (const std::shared_ptr<_XMsgCoreImpl> xmsg = _PlainXMsgOf(msg_)) {
        if (const std::optional<bool> intra = IntakeXMsgIsIntraProcess(*xmsg)) {
            if (!*intra) {
                vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00111);
                return std::nullopt;
            }
            return xmsg->xheader()->isInternalMsg();
        }
    }
    const nb::object header = msg_.attr("header");
    const nb::object channel = header.attr("channelID");
    if (!_PyTruth(header.attr("typeID").attr("isTIntraProcess")) ||
        !(_PyTruth(channel.attr("isChInterTask")) || _PyTruth(channel.attr("isChIntraTask")))) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00111);
        return std::nullopt;
    }
    return _PyTruth(header.attr("isInternalMsg"));
}

nb::object _DispatchInterTaskMsg(h msg_, bool bSenderHasExtQueue_) {
    if (!bSenderHasExtQueue_ && _FwSSCommon::_IsSenderExternalQueueSupportMandatory()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00939);
        return nb::bool_(false);
    }
    const nb::object dispatcher = _RblDispatcher();
    if (dispatcher.is_none())
        return nb::bool_(false);  // no dispatcher service was built: nobody could deliver it
    if (_PyTakesHookBody(dispatcher, "_DispatchMessage"))
        if (const std::shared_ptr<_SvcDispatcher> disp = _FwObjectOf<_SvcDispatcher>(dispatcher))
            return nb::bool_(disp->_DispatchMessage(dispatcher, msg_));
    return dispatcher.attr("_DispatchMessage")(msg_);
}

nb::object _RblSendMessage(h self_, h msg_) {
    const nb::object no = nb::bool_(false);
    if (!_MsgIsSendable(msg_))
        return no;
    if (_RblIsInvalid(self_) || _RblInLcCeaseMode(self_) || _RblTaskIs(self_, "isAborting") || !_RblTaskIs(self_, "isStarted"))
        return no;
    const std::optional<bool> internal = _MsgIsInternal(msg_);
    if (!internal)
        return no;
    return *internal ? IntakeSendToOwnTask(self_, msg_) : IntakeSendToOtherTasks(self_, msg_);
}

_PyAttrs _RblMessagingAttrs() {
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    const auto required = [](const char* name_) { return nb::arg(name_).none(); };
    return {
        {_PyHookProperty("_isOperating", &_RblIsOperating)},
        {"_isFwAgent", _PyProperty(&IntakeTypeIs<&IntakeFwType>)},
        {"_isXTaskAgent", _PyProperty(&IntakeTypeIs<&IntakeXTaskType>)},
        {"_agentTaskID", _PyProperty(&_RblTaskID)},
        {"_agentName", _PyProperty([](h self) -> nb::object { return self.attr("_runnableName"); })},
        {_PyHookAttr("_PushMessage", &_RblPushMessage, required("msg_"), required("msgDump_"), optional("pldDump_"),
                     optional("bCustomPL_"), optional("customDesCB_"), optional("callback_"))},
        {_PyHookAttr("_SendMessage", &_RblSendMessage, required("msg_"))},
    };
}

}  // namespace velmor
