#pragma once
// What the lifecycle delegate needs of the framework main task. The framework main
// services build the real one; until their module has installed its maker, the
// delegate finds none and refuses to come up. Tests install a fake.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines.hpp"

#include <memory>
#include <optional>

namespace velmor {

class _AbsCoreTask;
class _BinarySemaphore;
class _FatalLog;
class _LcMonitorImpl;

class _FwHubLink {
public:
    virtual ~_FwHubLink() = default;

    // The framework task the hub is; null once released.
    [[nodiscard]] virtual std::shared_ptr<_AbsCoreTask> _coreTask() = 0;
    // Takes semStart_ (when given) only after a start that succeeded: a failed start
    // never gives it, so waiting for it then would block for good.
    [[nodiscard]] virtual bool _StartFwHub(std::shared_ptr<_BinarySemaphore> semStart_) = 0;
    // A request: the task may give semStop_ after the caller has cleaned it up, which
    // does nothing.
    [[nodiscard]] virtual bool _StopFwHub(std::shared_ptr<_BinarySemaphore> semStop_) = 0;
    [[nodiscard]] virtual bool _FinalizeCustomSetup() = 0;
    [[nodiscard]] virtual bool _ProcShutdownAction(_ELcSDRequest sdAction_, std::optional<_ELcCompID> failedCompID_,
                                                   std::shared_ptr<_FatalLog> frcError_,
                                                   std::shared_ptr<_AbsCoreTask> atask_) = 0;
    // Releases the main runnable and the task.
    virtual void CleanUp() = 0;
};

// Builds the hub for a monitor; null when it could not be built.
using _FwHubMaker = std::shared_ptr<_FwHubLink> (*)(const std::shared_ptr<_LcMonitorImpl>& lcMon_);

// Installs the maker; null removes it.
void _SetFwHubMaker(_FwHubMaker maker_) noexcept;
// A new hub from the installed maker; null without one.
[[nodiscard]] std::shared_ptr<_FwHubLink> _MakeFwHub(const std::shared_ptr<_LcMonitorImpl>& lcMon_);

}  // namespace velmor
