#pragma once
// The label and cluster admission of a send request: application ids from the API's
// smallest user-defined id up, and a specific pair held against the cluster map (and
// created there on demand while that switch is on). Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/msgclustermap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgids.hpp"

#include <optional>

namespace velmor {

// An id of the request as it was given, with its value when the request read it as a
// plain integer within 64 bits.
struct _XMsgAdmitID {
    nanobind::handle id;
    std::optional<long long> plain;
    bool bDontCare = false;
};

// _XMsgAdmitLabelAndCluster's answer for the ids that are not a plain pair the map holds.
[[nodiscard]] bool _XMsgAdmitNotHeld(const _XMsgAdmitID& lbl_, const _XMsgAdmitID& clr_, bool bBroadcast_);

// Whether the request's label and cluster are admitted; a broadcast needs a specific
// label. Reports only what the cluster map reports of a refused creation. In line for two
// plain integers (neither is the don't-care member), as most sends pass: admitted from the
// smallest user-defined id up and held against the map as the application ids they are,
// whose checks it need not ask again.
[[nodiscard]] inline bool _XMsgAdmitLabelAndCluster(const _XMsgAdmitID& lbl_, const _XMsgAdmitID& clr_, bool bBroadcast_) {
    if (lbl_.plain && clr_.plain) {
        const long long minUserID = _XmsgMinUserDefinedID();
        if (*lbl_.plain < minUserID || *clr_.plain < minUserID)
            return false;
        if (_MsgClusterMap::IsAppClusterMember(*clr_.plain, *lbl_.plain))
            return true;
    }
    return _XMsgAdmitNotHeld(lbl_, clr_, bBroadcast_);
}

}  // namespace velmor
