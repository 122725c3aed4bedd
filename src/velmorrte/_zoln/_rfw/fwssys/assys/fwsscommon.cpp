#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"

#include "velmorrte/support/annotations.hpp"

#include <mutex>

namespace velmor {

namespace {
std::mutex rsMtx;
std::shared_ptr<_HCSLZ> rs VELMOR_GUARDED_BY(rsMtx);
}  // namespace

void _FwSSCommon::_HMDivCG(std::shared_ptr<_HCSLZ> rs_) {
    std::lock_guard lock(rsMtx);
    rs.swap(rs_);
}  // the replaced one is released after the lock

std::shared_ptr<_HCSLZ> _FwSSCommon::_HMDivCF() {
    std::lock_guard lock(rsMtx);
    return rs;
}

}  // namespace velmor
