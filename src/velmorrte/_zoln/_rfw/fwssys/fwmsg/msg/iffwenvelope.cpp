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

}  // namespace velmor
