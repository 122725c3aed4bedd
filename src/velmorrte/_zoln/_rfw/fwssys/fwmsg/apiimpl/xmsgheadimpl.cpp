#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgheadimpl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

namespace velmor {
namespace {

bool XheadIsApiDontCare(const _MsgID& id_) {
    return id_.kind() == _EMsgIDKind::eXmsgPredefined && id_.value() == _GetXmsgPredefinedIDs().dontCare;
}

_MsgID XheadApiDontCare() {
    return _XmsgPredefinedMsgID(_GetXmsgPredefinedIDs().dontCare, "DontCare");
}

// The framework's receiver for the API's, or none for a predefined id above the
// broadcast id.
std::optional<_MsgID> XheadMappedReceiver(const _MsgID& receiverID_) {
    if (receiverID_.kind() != _EMsgIDKind::eXmsgPredefined)
        return receiverID_;
    const _XmsgPredefinedIDs ids = _GetXmsgPredefinedIDs();
    if (receiverID_.value() > ids.broadcast)
        return std::nullopt;
    if (receiverID_.value() == ids.dontCare)
        return _MsgID(_EMessagePeer::ePDontCare);
    return _MsgID(_EMessagePeer::ePXTaskBroadcast);
}

}  // namespace

_MsgID _XmsgPredefinedMsgID(long long value_, const char* name_) {
    auto extra = std::make_shared<_MsgIDExtra>();
    extra->str = name_;
    extra->repr = "<EXmsgPredefinedID." + extra->str + ": " + std::to_string(value_) + ">";
    return _MsgID(_EMsgIDKind::eXmsgPredefined, value_, std::move(extra));
}

std::shared_ptr<const _FwEnvelopeHeaderFields> _XMsgHeaderImpl::_CheckedFields(const _MsgID& clusterID_, const _MsgID& labelID_,
                                                                                const _MsgID& receiverID_, const _MsgID& senderID_,
                                                                                bool bInternal_, const _FoundEmblems* found_) {
    if (!senderID_.isInteger()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00515);
        return nullptr;
    }
    if (clusterID_.As<_EMessageCluster>() || labelID_.As<_EMessageLabel>() || receiverID_.As<_EMessagePeer>()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00516);
        return nullptr;
    }
    const std::optional<_MsgID> receiver = XheadMappedReceiver(receiverID_);
    if (!receiver) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00517);
        return nullptr;
    }
    const _MsgID cluster = XheadIsApiDontCare(clusterID_) ? _MsgID(_EMessageCluster::eCDontCare) : clusterID_;
    const _MsgID label = XheadIsApiDontCare(labelID_) ? _MsgID(_EMessageLabel::eLDontCare) : labelID_;
    const _MsgID channel = bInternal_ ? _EMessageChannel::eChIntraTask : _EMessageChannel::eChInterTask;
    std::shared_ptr<const _FwEnvelopeHeaderFields> fields;
    (void)_FwEnvelopeHeader::_CheckedFields(_EMessageType::eTIntraProcess, channel, cluster, label, senderID_, *receiver, found_,
                                            fields);  // refused: fields stay null
    return fields;
}

bool _XMsgHeaderImpl::_Construct(const _MsgID& clusterID_, const _MsgID& labelID_, const _MsgID& receiverID_,
                               const _MsgID& senderID_, bool bInternal_, const _FoundEmblems* found_) {
    std::shared_ptr<const _FwEnvelopeHeaderFields> fields =
        _CheckedFields(clusterID_, labelID_, receiverID_, senderID_, bInternal_, found_);
    if (!fields) {
        CleanUp();
        return false;
    }
    Hold(_FwEnvelopeHeader::_Restore(std::move(fields)));
    return true;
}

void _XMsgHeaderImpl::_ConstructCopy(const _XMsgHeaderImpl* cloneBy_) {
    const std::shared_ptr<_FwEnvelopeHeader> source = cloneBy_ != nullptr ? cloneBy_->fwHeader() : nullptr;
    std::shared_ptr<_FwEnvelopeHeader> copy = source ? source->Clone() : nullptr;
    if (!copy) {
        CleanUp();
        return;
    }
    Hold(std::move(copy));
}

std::shared_ptr<_XMsgHeaderImpl> _XMsgHeaderImpl::_Restore(std::shared_ptr<_FwEnvelopeHeader> fwHeader_, bool bValid_) {
    auto hdr = std::make_shared<_XMsgHeaderImpl>();
    if (fwHeader_ && (bValid_ || fwHeader_->isValid()))
        hdr->Hold(std::move(fwHeader_));
    else
        hdr->CleanUp();
    return hdr;
}

std::shared_ptr<_FwEnvelopeHeader> _XMsgHeaderImpl::fwHeader() const {
    std::shared_ptr<_FwEnvelopeHeader> fw = h_.load(std::memory_order_acquire);
    return fw && fw->isValid() ? fw : nullptr;
}

std::shared_ptr<const _FwEnvelopeHeaderFields> _XMsgHeaderImpl::_fields() const {
    const std::shared_ptr<_FwEnvelopeHeader> fw = h_.load(std::memory_order_acquire);
    return fw ? fw->Fields() : nullptr;
}

void _XMsgHeaderImpl::Hold(std::shared_ptr<_FwEnvelopeHeader> fw_) noexcept {
    h_.store(std::move(fw_), std::memory_order_release);
    bHeld_.store(true, std::memory_order_release);
}

bool _XMsgHeaderImpl::isValid() const {
    return bHeld_.load(std::memory_order_acquire);
}

std::optional<_MsgID> _XMsgHeaderImpl::clusterID() const {
    const std::shared_ptr<_FwEnvelopeHeader> fw = fwHeader();
    if (!fw)
        return std::nullopt;
    return fw->isDontCareCluster() ? XheadApiDontCare() : fw->clusterID();
}

std::optional<_MsgID> _XMsgHeaderImpl::labelID() const {
    const std::shared_ptr<_FwEnvelopeHeader> fw = fwHeader();
    if (!fw)
        return std::nullopt;
    return fw->isDontCareLabel() ? XheadApiDontCare() : fw->labelID();
}

std::optional<_FwEnvelopeHeaderIDs> _XMsgHeaderImpl::ReadIDs() const {
    const std::shared_ptr<const _FwEnvelopeHeaderFields> f = _fields();
    if (!f)
        return std::nullopt;
    return _IDsOf(*f);
}

_FwEnvelopeHeaderIDs _XMsgHeaderImpl::_IDsOf(const _FwEnvelopeHeaderFields& fields_) {
    _FwEnvelopeHeaderIDs ids = _FwEnvelopeHeader::_IDsOf(fields_);
    ids.bFw = false;
    if (_IsDontCareID(ids.clusterID, _EMessageCluster::eCDontCare))
        ids.clusterID = XheadApiDontCare();
    if (_IsDontCareID(ids.labelID, _EMessageLabel::eLDontCare))
        ids.labelID = XheadApiDontCare();
    return ids;
}

std::shared_ptr<_XMsgHeaderImpl> _XMsgHeaderImpl::Clone() const {
    if (!isValid())
        return nullptr;
    auto copy = std::make_shared<_XMsgHeaderImpl>();
    copy->_ConstructCopy(this);
    if (!copy->isValid()) {
        copy->CleanUp();
        return nullptr;
    }
    return copy;
}

bool _XMsgHeaderImpl::Equals(const _XMsgHeaderImpl& other_) const {
    const std::shared_ptr<_FwEnvelopeHeader> a = fwHeader();
    const std::shared_ptr<_FwEnvelopeHeader> b = other_.fwHeader();
    return a && b && a->Equals(*b);
}

long long _XMsgHeaderImpl::Hash() const {
    const std::shared_ptr<_FwEnvelopeHeader> fw = fwHeader();
    return fw ? fw->Hash() : 0;
}

std::optional<std::string> _XMsgHeaderImpl::_ToText(bool bValuesOnly_) const {
    if (!isValid())
        return std::nullopt;
    const auto text = [](const std::optional<_MsgID>& id_) { return id_ ? _MsgIDText(*id_) : std::string("None"); };
    const std::string values = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_025), text(clusterID()),
                                           text(labelID()), text(senderID()), text(receiverID()),
                                           std::string(isInternalMsg() ? "True" : "False"));
    if (bValuesOnly_)
        return values;
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eVmoMsgHeader_ToString_01), values);
}

void _XMsgHeaderImpl::_CleanUp() {
    // Taken out first: a reader sees the header invalid before its fields go.
    bHeld_.store(false, std::memory_order_release);
    const std::shared_ptr<_FwEnvelopeHeader> fw = h_.exchange(nullptr, std::memory_order_acq_rel);
    if (fw)
        fw->CleanUp();
}

}  // namespace velmor
