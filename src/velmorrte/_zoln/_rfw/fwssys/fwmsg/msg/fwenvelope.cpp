#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelope.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

namespace velmor {

_FwEnvelope::~_FwEnvelope() {
    // A message dropped without its clean-up still gives its hold back, so the payload's
    // last holder can clean it up.
    if (p_)
        p_->_GiveBackHold(false);
}

void _FwEnvelope::_Construct(const _MessageCreator&, const _MsgID& senderID_, const _MsgID& receiverID_, const _MsgID& labelID_,
                             const _MsgID& clusterID_, const _MsgID& channelID_, const _MsgID& typeID_) {
    auto hdr = std::make_shared<_FwEnvelopeHeader>();
    (void)hdr->_Construct(typeID_, channelID_, clusterID_, labelID_, senderID_, receiverID_);
    if (!hdr->isValid()) {
        CleanUp();
        return;
    }
    h_ = std::move(hdr);
    u_ = _GetNextUniqueNr(true);
}

void _FwEnvelope::_ConstructFromHost(bool bKeyMatches_, const _MsgID& senderID_, const _MsgID& receiverID_,
                                     const _MsgID& labelID_, const _MsgID& clusterID_, const _MsgID& channelID_,
                                     const _MsgID& typeID_) {
    if (!bKeyMatches_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00530);
        return;
    }
    _Construct(_MessageCreator(), senderID_, receiverID_, labelID_, clusterID_, channelID_, typeID_);
}

std::shared_ptr<_FwEnvelope> _FwEnvelope::CreateMessage(const _MsgID& senderID_, const _MsgID& receiverID_,
                                                        const _MsgID& labelID_, const _MsgID& clusterID_) {
    if (_FwSSCommon::_IsSubsysMsgDisabled())
        return nullptr;
    auto msg = std::make_shared<_FwEnvelope>();
    msg->_Construct(_MessageCreator(), senderID_, receiverID_, labelID_, clusterID_, _EMessageChannel::eChInterTask,
                    _EMessageType::eTIntraProcess);
    if (!msg->h_) {
        msg->CleanUp();
        return nullptr;
    }
    return msg;
}

std::shared_ptr<_FwEnvelope> _FwEnvelope::_Restore(std::shared_ptr<_FwEnvelopeHeader> header_, long long uniqueID_,
                                                   std::shared_ptr<_FwCargo> payload_) {
    auto msg = std::make_shared<_FwEnvelope>();
    msg->h_ = std::move(header_);
    msg->u_ = uniqueID_;
    if (payload_) {
        payload_->_TakeHold();
        msg->p_ = std::move(payload_);
    }
    return msg;
}

bool _FwEnvelope::isValid() const {
    return h_ && h_->isValid();
}

std::shared_ptr<_FwCargo> _FwEnvelope::AttachPayload(std::shared_ptr<_FwCargo> payld_) {
    if (!isValid())
        return nullptr;
    if (!payld_ || !payld_->isValidPayload())
        return p_;
    payld_->_TakeHold();
    std::shared_ptr<_FwCargo> held = std::exchange(p_, std::move(payld_));
    if (held)
        held->_GiveBackHold(false);  // goes to the caller, not cleaned up
    return held;
}

std::string _FwEnvelope::_ToText() const {
    if (!h_)
        return {};
    const long long count = p_ ? p_->numParameters() : 0;
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eFwEnvelope_ToString_01), u_.value_or(0), h_->_ToText(true), count);
}

void _FwEnvelope::_CleanUp() {
    if (!h_)
        return;
    h_->CleanUp();
    h_.reset();
    if (std::shared_ptr<_FwCargo> held = std::exchange(p_, nullptr))
        held->_GiveBackHold(true);
}

}  // namespace velmor
