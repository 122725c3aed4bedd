#pragma once
// _MsgClusterMap: the process-wide table of message clusters and their labels. Any
// thread. One leaf lock guards the table and the label lists while they are read or
// extended (a send's application pair is answered without it: msgclusterpairs.hpp); ids
// are checked and reports made outside it, and nothing under it enters the interpreter,
// so a caller may hold its own lock (the registry's) around a call.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts.hpp"

#include <memory>
#include <vector>

namespace velmor {

class _MsgClusterMap {
public:
    _MsgClusterMap() = delete;

    // Whether the cluster exists; an undefined one is reported unless bIgnoreUndefined_.
    [[nodiscard]] static bool IsDefinedCluster(const _MsgID& clrID_, bool bIgnoreUndefined_ = false);
    // Whether the label (every label of a list) belongs to the cluster; failures are
    // reported only with bReportError_.
    [[nodiscard]] static bool IsClusterMember(const _MsgID& clrID_, const _MsgID& lblID_, bool bAllowAsListOfLabels_ = false,
                                              bool bReportError_ = false);
    // The same, reporting nothing, for a cluster and a label that are both application ids
    // (integers from the smallest user-defined id up), which their checks accept without
    // asking: a send's plain label and cluster. Takes no lock: a label added to a stored
    // cluster other than through this map shows only to IsClusterMember.
    [[nodiscard]] static bool IsAppClusterMember(long long clrID_, long long lblID_);
    // The stored cluster, or null (an undefined cluster reported).
    [[nodiscard]] static std::shared_ptr<_MessageCluster> GetCluster(const _MsgID& clrID_);
    // The stored clusters holding every given label, in creation order; empty for none.
    [[nodiscard]] static std::vector<std::shared_ptr<_MessageCluster>> GetAllClusters(const _MsgID& lblID_,
                                                                                     bool bAllowAsListOfLabels_ = false);
    // The cluster created or extended to hold the labels; null on refusal or failure.
    [[nodiscard]] static std::shared_ptr<_MessageCluster> UpdateCluster(const _MsgID& clrID_, const _MsgID& lblID_,
                                                                        bool bAllowAsListOfLabels_ = false,
                                                                        bool bIgnoreDontCare_ = false);
    // De-injection cleans every cluster up and drops the table; other commands do nothing.
    static void _DepInjection(_EDepInjCmd dinjCmd_);
};

}  // namespace velmor
