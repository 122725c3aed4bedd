#include "velmorrte/_zoln/_rfw/fwssys/fwmp/api/mplaunchpolicy.hpp"

namespace velmor {

bool _MPLaunchPolicy::_IsStartMethodChanged(bool /*bWarn_*/) noexcept {
    return false;  // no method is fixed at start-up yet, so none can have changed
}

}  // namespace velmor
