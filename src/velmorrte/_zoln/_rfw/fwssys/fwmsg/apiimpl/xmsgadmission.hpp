#pragma once
// The label and cluster admission of a send request: application ids from the API's
// smallest user-defined id up, and a specific pair held against the cluster map (and
// created there on demand while that switch is on). Needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

// Whether the request's label and cluster are admitted; a broadcast needs a specific
// label. Reports only what the cluster map reports of a refused creation.
[[nodiscard]] bool _XMsgAdmitLabelAndCluster(nanobind::handle lblID_, nanobind::handle clrID_, bool bDontCareLbl_,
                                             bool bDontCareClr_, bool bBroadcast_);

}  // namespace velmor
