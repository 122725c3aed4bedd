#pragma once
// The C++ task of a framework task written in Python. The instance carries the task's
// error handler (its one C++ object), and the handler keeps this part: the members both
// declare (clean-up, text form, self check, delegate setting) reach the task through
// the handler. The hooks ask the Python subclass where it gives them, else their
// defaults. A hook already running for this task on the calling thread answers its
// default, so an override that asks the task back ends.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfaulthandler_py.hpp"

#include <atomic>
#include <memory>

namespace velmor {

// A concrete framework task of C++ (_CoreTask) derives from it and answers its hooks itself.
class _AbsCoreTaskPyPart : public _AbsCoreTask, public _PcOwnerPart {
public:
    // Binds the part to its handler, which keeps it; once, right after both are made.
    void _BindHandler(const std::shared_ptr<_PcFaultHandler>& eh_) noexcept;
    // The Python instance while it lives; null otherwise. Needs an attached thread.
    [[nodiscard]] nanobind::object _Face() const;

    bool _isInvalid() override;
    bool _isAutoStartEnclHThrdEnabled() override;
    std::shared_ptr<_AbsFwProfile> _daprofile() override;
    std::shared_ptr<_AbsRunnable> _dxUnit() override;
    std::shared_ptr<_TaskXSheet> _xcard() override;
    std::shared_ptr<_Mutex> _tdMtx() override;
    _ELcCompID _GetLcCompID() override;
    bool _StartTask(std::shared_ptr<_SemaphoreBase> semStart_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                    std::shared_ptr<_AbsCoreTask> curTask_) override;
    bool _StopTask(bool bCancel_, std::shared_ptr<_SemaphoreBase> semStop_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                   std::shared_ptr<_AbsCoreTask> curTask_) override;
    bool _JoinTask(std::shared_ptr<_Timeout> timeout_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                   std::shared_ptr<_AbsCoreTask> curTask_) override;
    void _PropagateLcDelegate() override;
    _ETaskSelfCheckResultID _PcSelfCheck() override;
    std::optional<long long> _xrNumber() override;
    long long _IncEuRNumber() override;
    std::string _ToString() override;
    std::string _ClassName() const override;
    _LcDelegateClient* _lcClient() noexcept override;

    // The handler's side.
    void _OwnerCleanUp() override { _AbsCoreTask::_CleanUp(); }
    std::string _OwnerToString() override { return _AbsCoreTask::_ToString(); }
    _ETaskSelfCheckResultID _OwnerSelfCheck() override { return _PcSelfCheck(); }
    void _OwnerSetLcDelegate(std::shared_ptr<_ILcDelegate> lcPxy_, bool bForceUnset_) override {
        delegateSettings_.fetch_add(1, std::memory_order_relaxed);
        _AbsCoreTask::_PcSetLcDelegate(std::move(lcPxy_), bForceUnset_);
    }
    // How often the handler handed a delegate setting to the task: a caller of the
    // client's own setting learns from it whether the task saw that setting.
    [[nodiscard]] unsigned long long _delegateSettings() const noexcept {
        return delegateSettings_.load(std::memory_order_relaxed);
    }

protected:
    // Through the object protocol of the instance: once, with the subclass's override.
    void _CleanUp() override;
    void _CleanUpFaultHandler() override;

private:
    std::weak_ptr<_PcFaultHandler> eh_;
    _PcFaultHandler* ehRaw_ = nullptr;  // valid while eh_ is
    std::atomic<unsigned long long> delegateSettings_{0};
};

}  // namespace velmor
