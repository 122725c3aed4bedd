#pragma once
// What a framework service is before the service base exists: its runnable type, its
// entry in the service table, whether the task bound to it runs, its text form and its
// one-shot clean-up, which leaves the table. The service base completes the class.
// Any thread may ask; the table and the binding have their own lock.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

class _AbsCoreTask;

class _AbsFwService {
public:
    virtual ~_AbsFwService() = default;

    // None while the service is invalid: not set up, or cleaned up.
    [[nodiscard]] std::optional<_ERblType> _rblType() const noexcept;
    [[nodiscard]] bool _isInvalid() const noexcept { return !_rblType(); }
    [[nodiscard]] std::optional<_EFwsID> _fwSID() const noexcept;
    // Whether the task bound to the service is in its running state; false without one.
    [[nodiscard]] bool isRunning() const;
    void _BindTask(const std::shared_ptr<_AbsCoreTask>& task_);

    // The compact text form, followed by annex_ when given; none once invalid.
    [[nodiscard]] virtual std::optional<std::string> _ToString(bool bVerbose_ = false,
                                                               const std::optional<std::string>& annex_ = std::nullopt);
    // Runs _CleanUp once.
    void CleanUp();
    // Leaves the service table and becomes invalid.
    virtual void _CleanUp();

    [[nodiscard]] static bool IsActiveFws(_EFwsID fwSID_);
    [[nodiscard]] static std::shared_ptr<_AbsFwService> _GetFwsInstance(_EFwsID fwSID_);

protected:
    // The base set-up: the type, and the entry in the service table under its id. False,
    // leaving the service invalid, when the id holds another service already.
    [[nodiscard]] bool _InitFwService(const std::shared_ptr<_AbsFwService>& self_, _ERblType rblType_);

private:
    static constexpr int kNoType = -1;
    std::atomic<int> t_{kNoType};
    std::atomic<bool> bCleanedUp_{false};
    std::atomic<std::weak_ptr<_AbsCoreTask>> task_;  // the task owns its runnable: no cycle
};

}  // namespace velmor
