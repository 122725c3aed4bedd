#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope.hpp"

namespace velmor {

bool _IFwEnvelopeHeader::isDontCareCluster() const {
    return isValid() && _IsDontCareID(clusterID(), _EMessageCluster::eCDontCare);
}

bool _IFwEnvelopeHeader::isDontCareLabel() const {
    return isValid() && _IsDontCareID(labelID(), _EMessageLabel::eLDontCare);
}

bool _IFwEnvelopeHeader::isDontCareReceiver() const {
    return isValid() && _IsDontCareID(receiverID(), _EMessagePeer::ePDontCare);
}

std::optional<_FwEnvelopeHeaderIDs> _IFwEnvelopeHeader::ReadIDs() const {
    if (!isValid())
        return std::nullopt;
    _FwEnvelopeHeaderIDs ids;
    ids.bFw = isFwMsgHeader();
    ids.bBroadcast = isBroadcastMsg();
    ids.bGlobalBroadcast = ids.bBroadcast && isGlobalBroadcastMsg();
    ids.bFwBroadcast = ids.bBroadcast && isFwBroadcastMsg();
    ids.typeID = typeID();
    ids.channelID = channelID();
    ids.clusterID = clusterID();
    ids.labelID = labelID();
    ids.senderID = senderID();
    ids.receiverID = receiverID();
    return ids;
}

}  // namespace velmor
