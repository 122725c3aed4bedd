/*
 * Holds one process-wide, atomically swapped maker function through which a hub is built, and
 * yields null while none is installed.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfwhublink.hpp"

#include <atomic>

namespace velmor {
namespace {

std::atomic<_FwHubMaker> lcfwhubMaker{nullptr};

}  // namespace

void _SetFwHubMaker(_FwHubMaker maker_) noexcept {
    lcfwhubMaker.store(maker_);
}

std::shared_ptr<_FwHubLink> _MakeFwHub(const std::shared_ptr<_LcMonitorImpl>& lcMon_) {
    const _FwHubMaker maker = lcfwhubMaker.load();
    return maker ? maker(lcMon_) : nullptr;
}

}  // namespace velmor
