#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routefilter.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <cstdint>

namespace velmor {
namespace {

template <class E>
bool IsMember(const _MsgID& id_, E member_) noexcept {
    return id_.As<E>() == member_;
}

bool IsPeerWhere(const _MsgID& id_, bool (*test_)(_EMessagePeer)) noexcept {
    const std::optional<_EMessagePeer> peer = id_.As<_EMessagePeer>();
    return peer && test_(*peer);
}

bool IsBroadcastPeer(const _MsgID& id_) noexcept {
    return IsPeerWhere(id_, [](_EMessagePeer p) { return IsPBroadcast(p); });
}

bool IsAcceptedChannel(const _MsgID& id_) noexcept {
    return IsMember(id_, _EMessageChannel::eChInterTask) || IsMember(id_, _EMessageChannel::eChIntraTask) ||
           IsMember(id_, _EMessageChannel::eChCustom);
}

// A type or channel in the refusal's text: its value when it is a member, else its
// printed form (it has no value of its own then).
std::string ValueText(const _MsgID& id_) {
    if (id_.isIntEnumMember())
        return std::to_string(id_.value());
    return _MsgIDText(id_);
}

_EDFCtorErrID ValidateIDs(const _DispatchFilterValues& v_) {
    const bool bParamsOK = _SubsysMsgUtil::IsValidClusterID(v_.clusterID) &&
                           _SubsysMsgUtil::IsValidLabelID(v_.labelID, false, v_.clusterID) &&
                           _SubsysMsgUtil::IsValidPeerID(v_.senderID, false, true) &&
                           _SubsysMsgUtil::IsValidPeerID(v_.receiverID);
    return bParamsOK ? _EDFCtorErrID::eNone : _EDFCtorErrID::eInvalidParams;
}

// The first refusal of steps type, channel and internal filter, reported by its bare
// code; eNone when none applies.
_EDFCtorErrID ValidateKinds(const _DispatchFilterValues& v_) {
    if (!IsMember(v_.typeID, _EMessageType::eTIntraProcess)) {
        vlogapi::_LogOEC(false, _EFwErrorCode::UE_00148);
        return _EDFCtorErrID::eBadMsgType;
    }
    if (!IsAcceptedChannel(v_.channelID)) {
        vlogapi::_LogOEC(false, _EFwErrorCode::UE_00149);
        return _EDFCtorErrID::eBadMsgChannel;
    }
    if (IsMember(v_.channelID, _EMessageChannel::eChIntraTask) && !(v_.receiverID == v_.senderID)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00522);
        return _EDFCtorErrID::eBadInternalMsgFilter;
    }
    return _EDFCtorErrID::eNone;
}

bool IsGoodDefaultFilter(const _DispatchFilterValues& v_) {
    const bool bIntRcv = v_.receiverID.As<_EMessagePeer>() == std::nullopt && v_.receiverID.isInteger();
    return bIntRcv && IsMember(v_.clusterID, _EMessageCluster::eCDontCare) &&
           IsMember(v_.labelID, _EMessageLabel::eLDontCare) && IsMember(v_.senderID, _EMessagePeer::ePDontCare);
}

void ReportRefusal(_EDFCtorErrID err_, const _DispatchFilterValues& v_) {
    const std::string midPart =
        _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_DispatchFilter_TID_001), static_cast<int>(err_));
    const auto text = [](const _MsgID& id) { return _MsgIDText(id); };
    std::string msg;
    bool bFatal = false;
    switch (err_) {
    case _EDFCtorErrID::eBadMsgType:
    case _EDFCtorErrID::eBadMsgChannel:
        msg = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_DispatchFilter_TID_002), midPart,
                          ValueText(v_.typeID), ValueText(v_.channelID));
        bFatal = true;
        break;
    case _EDFCtorErrID::eInvalidParams:
        msg = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_DispatchFilter_TID_003), midPart,
                          ValueText(v_.typeID), ValueText(v_.channelID), text(v_.clusterID), text(v_.labelID),
                          text(v_.senderID), text(v_.receiverID));
        break;
    case _EDFCtorErrID::eBadInternalMsgFilter:
        msg = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_DispatchFilter_TID_004), midPart,
                          ValueText(v_.channelID), text(v_.senderID), text(v_.receiverID));
        bFatal = true;
        break;
    case _EDFCtorErrID::eBadDefaultDispatchFilter:
    case _EDFCtorErrID::eCodingMismatchBroadcastDispatchFilter: {
        const _EFwPhraseID tid = err_ == _EDFCtorErrID::eBadDefaultDispatchFilter ? _EFwPhraseID::eLogMsg_DispatchFilter_TID_005
                                                                                 : _EFwPhraseID::eLogMsg_DispatchFilter_TID_006;
        msg = _FormatText(_FwTDbCore::GetText(tid), midPart, text(v_.clusterID), text(v_.labelID), text(v_.senderID),
                          text(v_.receiverID));
        break;
    }
    case _EDFCtorErrID::eNone:
        return;
    }
    if (bFatal)
        logapi::_LogFatalEC(_EFwErrorCode::FE_00031, msg);
    else
        logapi::_LogErrorEC(_EFwErrorCode::UE_00120, msg);
}

_MsgID Or(const _MsgID& id_, _MsgID default_) {
    return id_.isNone() ? default_ : id_;
}

std::shared_ptr<_DispatchFilter> MakeFilter(const _MsgID& typeID_, const _MsgID& channelID_, const _MsgID& clusterID_,
                                            const _MsgID& labelID_, const _MsgID& senderID_, const _MsgID& receiverID_,
                                            bool bDefault_) {
    if (_FwSSCommon::_IsSubsysMsgDisabled())
        return nullptr;
    auto filter = std::make_shared<_DispatchFilter>(
        Or(typeID_, _EMessageType::eTIntraProcess), Or(channelID_, _EMessageChannel::eChInterTask),
        Or(clusterID_, _EMessageCluster::eCDontCare), Or(labelID_, _EMessageLabel::eLDontCare),
        Or(senderID_, _EMessagePeer::ePDontCare), Or(receiverID_, _EMessagePeer::ePDontCare), bDefault_);
    return filter->isValid() ? filter : nullptr;
}

}  // namespace

bool _DispatchFilterValues::operator==(const _DispatchFilterValues& other_) const {
    return typeID == other_.typeID && clusterID == other_.clusterID && labelID == other_.labelID &&
           senderID == other_.senderID && channelID == other_.channelID && receiverID == other_.receiverID &&
           bDefault == other_.bDefault;
}

long long _DispatchFilterValues::Hash() const noexcept {
    std::uint64_t sum = 0;
    for (const _MsgID* id : {&typeID, &clusterID, &labelID, &senderID, &channelID, &receiverID})
        sum += static_cast<std::uint64_t>(id->Hash());
    sum += bDefault ? 1U : 0U;
    return _PyIntHash(static_cast<long long>(sum));
}

_EDFCtorErrID _ValidateDispatchFilter(const _DispatchFilterValues& v_) {
    _EDFCtorErrID err = ValidateKinds(v_);
    if (err == _EDFCtorErrID::eNone)
        err = ValidateIDs(v_);
    if (err != _EDFCtorErrID::eNone) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00523);
        return err;
    }
    if (IsBroadcastPeer(v_.receiverID)) {
        if (_FwSSCommon::_IsNegativeDispatchFiltersEnabled())
            return _EDFCtorErrID::eNone;
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00039);
        return _EDFCtorErrID::eCodingMismatchBroadcastDispatchFilter;
    }
    if (v_.bDefault && !IsGoodDefaultFilter(v_)) {
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00040);
        return _EDFCtorErrID::eBadDefaultDispatchFilter;
    }
    return _EDFCtorErrID::eNone;
}

_DispatchFilter::_DispatchFilter(const _MsgID& typeID_, const _MsgID& channelID_, const _MsgID& clusterID_,
                                 const _MsgID& labelID_, const _MsgID& senderID_, const _MsgID& receiverID_,
                                 bool bDefaultFilter_) {
    if (_FwSSCommon::_IsSubsysMsgDisabled())
        return;
    auto values = std::make_shared<const _DispatchFilterValues>(
        _DispatchFilterValues{typeID_, channelID_, clusterID_, labelID_, senderID_, receiverID_, bDefaultFilter_});
    const _EDFCtorErrID err = _ValidateDispatchFilter(*values);
    if (err == _EDFCtorErrID::eNone) {
        v_ = std::move(values);
        bValid_.store(true, std::memory_order_release);
        return;
    }
    CleanUp();
    ReportRefusal(err, *values);
}

std::shared_ptr<_DispatchFilter> _DispatchFilter::CreateDispatchFilter(const _MsgID& typeID_, const _MsgID& channelID_,
                                                                       const _MsgID& clusterID_, const _MsgID& labelID_,
                                                                       const _MsgID& senderID_, const _MsgID& receiverID_) {
    return MakeFilter(typeID_, channelID_, clusterID_, labelID_, senderID_, receiverID_, false);
}

std::shared_ptr<_DispatchFilter> _DispatchFilter::_CreateDefaultDispatchFilter(
    const _MsgID& typeID_, const _MsgID& channelID_, const _MsgID& clusterID_, const _MsgID& labelID_,
    const _MsgID& senderID_, const _MsgID& receiverID_) {
    return MakeFilter(typeID_, channelID_, clusterID_, labelID_, senderID_, receiverID_, true);
}

bool _DispatchFilter::isDefaultDispatchFilter() const noexcept {
    const auto v = _values();
    return v && v->bDefault;
}

bool _DispatchFilter::isDontCareType() const noexcept {
    const auto v = _values();
    return v && IsMember(v->typeID, _EMessageType::eTDontCare);
}

bool _DispatchFilter::isDontCareChanel() const noexcept {
    const auto v = _values();
    return v && IsMember(v->channelID, _EMessageChannel::eChDontCare);
}

bool _DispatchFilter::isDontCareCluster() const noexcept {
    const auto v = _values();
    return v && _IsFilterDontCare(v->clusterID, _EMessageCluster::eCDontCare);
}

bool _DispatchFilter::isDontCareLabel() const noexcept {
    const auto v = _values();
    return v && _IsFilterDontCare(v->labelID, _EMessageLabel::eLDontCare);
}

bool _DispatchFilter::isDontCareSender() const noexcept {
    const auto v = _values();
    return v && _IsFilterDontCare(v->senderID, _EMessagePeer::ePDontCare);
}

bool _DispatchFilter::isDontCareReceiver() const noexcept {
    const auto v = _values();
    return v && _IsFilterDontCare(v->receiverID, _EMessagePeer::ePDontCare);
}

bool _DispatchFilter::isInternalMessageFilter() const noexcept {
    const auto v = _values();
    return v && IsMember(v->channelID, _EMessageChannel::eChIntraTask);
}

bool _DispatchFilter::isExternalMessageFilter() const noexcept {
    const auto v = _values();
    return v && IsMember(v->channelID, _EMessageChannel::eChInterTask);
}

bool _DispatchFilter::isCustomMessageFilter() const noexcept {
    const auto v = _values();
    return v && IsMember(v->channelID, _EMessageChannel::eChCustom);
}

bool _DispatchFilter::isBroadcastFilter() const noexcept {
    const auto v = _values();
    return v && IsBroadcastPeer(v->receiverID);
}

bool _DispatchFilter::isGlobalBroadcastFilter() const noexcept {
    const auto v = _values();
    return v && IsMember(v->receiverID, _EMessagePeer::ePGlobalBroadcast);
}

bool _DispatchFilter::isFwBroadcastFilter() const noexcept {
    const auto v = _values();
    return v && IsMember(v->receiverID, _EMessagePeer::ePFwBroadcast);
}

bool _DispatchFilter::isXTaskBroadcastFilter() const noexcept {
    const auto v = _values();
    return v && IsMember(v->receiverID, _EMessagePeer::ePXTaskBroadcast);
}

bool _DispatchFilter::Equals(const _DispatchFilter& other_) const {
    const auto mine = _values();
    if (!mine)
        return false;
    const auto theirs = other_._values();
    return theirs && *mine == *theirs;
}

std::optional<long long> _DispatchFilter::Hash() const noexcept {
    const auto v = _values();
    if (!v)
        return std::nullopt;
    return v->Hash();
}

std::shared_ptr<_DispatchFilter> _DispatchFilter::Clone() const {
    const auto v = _values();
    if (!v)
        return nullptr;
    auto copy =
        std::make_shared<_DispatchFilter>(v->typeID, v->channelID, v->clusterID, v->labelID, v->senderID, v->receiverID);
    return copy->isValid() ? copy : nullptr;
}

std::string _DispatchFilter::_ToText(bool bValuesOnly_) const {
    const auto v = _values();
    const auto text = [&v](_MsgID _DispatchFilterValues::*id_) { return v ? _MsgIDText((*v).*id_) : std::string("None"); };
    std::string values = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_026),
                                     text(&_DispatchFilterValues::clusterID), text(&_DispatchFilterValues::labelID),
                                     text(&_DispatchFilterValues::senderID), text(&_DispatchFilterValues::receiverID));
    if (bValuesOnly_)
        return values;
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMessageFilter_ToString_01), values);
}

}  // namespace velmor
