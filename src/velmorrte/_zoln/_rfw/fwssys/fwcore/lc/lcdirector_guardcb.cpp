// The lifecycle manager's reactions to the guard's failure, shutdown and final-stop calls.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"

namespace velmor {

void _LcManager::_TIFOnLcFailure(_ELcCompID failedCompID_, const std::shared_ptr<_FatalLog>& frcError_,
                                 const _LcWardenReportTask& atask_, bool bPrvRequestReply_) {
    (void)failedCompID_;
    (void)frcError_;
    (void)atask_;
    (void)bPrvRequestReply_;
}

bool _LcManager::_OnLcShutdownRequest(std::optional<_ELcSDRequest> sdRequest_) {
    (void)sdRequest_;
    return false;
}

bool _LcManager::_FinalizeStopFW(bool bCleanUpLcDirector_) {
    (void)bCleanUpLcDirector_;
    return true;
}

}  // namespace velmor
