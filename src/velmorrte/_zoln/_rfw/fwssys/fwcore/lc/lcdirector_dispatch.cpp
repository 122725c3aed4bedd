// The lifecycle manager's dispatch of shutdown requests.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"

namespace velmor {

void _LcManager::HMDivDA_(std::optional<_ELcSDRequest> sdRequest_, std::optional<_ELcCompID> failedCompID_,
                          std::shared_ptr<_AbsCoreTask> atask_) {
    (void)sdRequest_;
    (void)failedCompID_;
    (void)atask_;
}

}  // namespace velmor
