#pragma once
// What the start call asks of the host and of the lifecycle manager, replaceable by
// C++ tests: a host that is not supported, and creations that fail or hand back a
// semaphore, cannot be had otherwise. Set it while no start runs.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"

#include <functional>
#include <memory>

namespace velmor {

struct _FwApiStartSeam {
    std::function<bool()> isPyVersionSupported;
    std::function<bool()> isGilDisabled;
    std::function<bool()> isPyVersionSupportedFTPython;
    std::function<std::shared_ptr<_FwStartupRules>(nanobind::handle ppass_)> createStartupPolicy;
    std::function<std::shared_ptr<_LcManager::_FwApiReturnRecord>(std::shared_ptr<_FwStartupRules> startupPolicy_,
                                                                  nanobind::handle startOptions_)>
        createLcDirector;
};

// Installs seam_ (an empty member: the real call) and returns the seam it replaces.
_FwApiStartSeam _SetFwApiStartSeam(_FwApiStartSeam seam_);

}  // namespace velmor
