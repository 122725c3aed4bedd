#pragma once
// The label and cluster admission of a send request: application ids from the API's
// smallest user-defined id up, and a specific pair held against the cluster map (and
// created there on demand while that switch is on). Needs an attached thread.
#include <nanobind/nanobind.h>

#include <optional>

namespace velmor {

// An id of the request as it was given, with its value when the request read it as a
// plain integer within 64 bits.
struct _XMsgAdmitID {
    nanobind::handle id;
    std::optional<long long> plain;
    bool bDontCare = false;
};

// Whether the request's label and cluster are admitted; a broadcast needs a specific
// label. Reports only what the cluster map reports of a refused creation.
[[nodiscard]] bool _XMsgAdmitLabelAndCluster(const _XMsgAdmitID& lbl_, const _XMsgAdmitID& clr_, bool bBroadcast_);

}  // namespace velmor
