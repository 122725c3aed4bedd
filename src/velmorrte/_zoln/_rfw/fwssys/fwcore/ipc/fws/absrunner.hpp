#pragma once
// _AbsRunnable: the executable unit behind every task, as far as task profiles need it
// today: its type, its application-task connection, the hooks it provides (through its
// API guide) and the task profile bound to it. Its Python references (guide, connection,
// profile, queues) live in the instance's declared fields, where the host's collector
// sees them; the C++ side keeps the type and the guide's bits. Built on the constructing
// thread; the queries are atomics or immutable after construction. Needs an attached
// thread where a function takes Python objects.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_guides.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include <atomic>
#include <memory>
#include <optional>

namespace velmor {

class _AbsRunnable : public _AbsSlotsObject {
public:
    // The type, none while the runnable is invalid (not set up, or cleaned up).
    [[nodiscard]] std::optional<_ERblType> _rblType() const noexcept {
        const int t = t_.load(std::memory_order_acquire);
        return t == kNoType ? std::nullopt : std::optional<_ERblType>(static_cast<_ERblType>(t));
    }
    // The guide's C++ side; null without one.
    [[nodiscard]] std::shared_ptr<_ARblApiGuide> _apiGuide() const noexcept { return ag_.load(std::memory_order_acquire); }

    // The capabilities, from the guide: false without one.
    [[nodiscard]] bool _IsProviding(_ERblApiFuncTag tag_) const noexcept {
        const std::shared_ptr<_ARblApiGuide> guide = _apiGuide();
        return guide && guide->_IsProvidingApiFunction(tag_);
    }
    [[nodiscard]] bool _isProvidingRunExecutable() const noexcept { return _IsProviding(_ERblApiFuncTag::eRFTRunExecutable); }
    [[nodiscard]] bool _isProvidingAutoManagedExternalQueue() const noexcept {
        return _IsProviding(_ERblApiFuncTag::eRFTProcessExternalMsg);
    }
    [[nodiscard]] bool _isProvidingInternalQueue() const noexcept {
        return _IsProviding(_ERblApiFuncTag::eRFTProcessInternalQueue) || _IsProviding(_ERblApiFuncTag::eRFTProcessInternalMsg);
    }
    [[nodiscard]] bool _isProvidingExternalQueue() const noexcept {
        return _IsProviding(_ERblApiFuncTag::eRFTProcessExternalQueue) || _IsProviding(_ERblApiFuncTag::eRFTProcessExternalMsg);
    }

    // The set-up of the constructor (self_: the Python instance carrying this object).
    void _Init(nanobind::handle self_, nanobind::handle rblType_, nanobind::handle utaskConn_, nanobind::handle rblXM_);

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    // Cleans the guide up and drops every field. Needs an attached thread.
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return "_AbsRunnable"; }

private:
    static constexpr int kNoType = -1;
    std::atomic<int> t_{kNoType};
    std::atomic<std::shared_ptr<_ARblApiGuide>> ag_;  // set once by _Init, dropped by clean-up
};

// The Python class _AbsRunnable; imports absrunner first when needed.
[[nodiscard]] nanobind::handle _AbsRunnableClass();
// The runnable a Python instance carries, or null.
[[nodiscard]] std::shared_ptr<_AbsRunnable> _AbsRunnableOf(nanobind::handle rbl_) noexcept;

// The set-up of the module absrunner.
void _BindAbsRunnable(nanobind::module_& m_);

}  // namespace velmor
