#pragma once
// The lifecycle delegate as C++ callers see it: the one object through which tasks,
// runnables, the task manager and the other framework objects reach the lifecycle.
// Every operation answers neutrally here; the delegate overrides them all. Its own
// locks (mode lock, API lock) come after every lock its callers may hold: a task's
// state mutex may be held while it is called, an error entry's mutex never.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include <memory>

namespace velmor {

class _AbsCoreTask;
class _FatalLog;
class _ITTMgr;
class _LcFrcPanel;
class _ProxyInfo;

class _ILcDelegate : public _ProtAbsSlotsObject {
public:
    explicit _ILcDelegate(long long ppass_) noexcept : _ProtAbsSlotsObject(ppass_) {}

    [[nodiscard]] virtual bool _PxyIsLcDelegateModeNormal() { return false; }
    [[nodiscard]] virtual bool _PxyIsLcDelegateModeShutdown() { return false; }
    [[nodiscard]] virtual bool _PxyIsLcMonShutdownEnabled() { return false; }
    [[nodiscard]] virtual _ELcOperationModeID _PxyGetLcDelegateOperationMode() { return _ELcOperationModeID::eIdle; }
    [[nodiscard]] virtual bool _PxyIsLcDelegateInfoAvailable() { return false; }
    [[nodiscard]] virtual bool _PxyIsLcOperable() { return false; }
    [[nodiscard]] virtual bool _PxyIsLcCoreOperable() { return false; }
    [[nodiscard]] virtual bool _PxyIsMainXTaskStarted() { return false; }
    [[nodiscard]] virtual bool _PxyIsMainXTaskStopped() { return false; }
    [[nodiscard]] virtual bool _PxyIsMainXTaskFailed() { return false; }
    [[nodiscard]] virtual bool _PxyIsTaskDirectorAvailable() { return false; }
    [[nodiscard]] virtual bool _PxyIsTaskDirectorFailed() { return false; }
    [[nodiscard]] virtual bool _PxyHasLcAnyFailureState() { return false; }
    [[nodiscard]] virtual bool _PxyHasLcCompAnyFailureState(_ELcCompID lcCID_, std::shared_ptr<_AbsCoreTask> atask_ = nullptr) {
        (void)lcCID_;
        (void)atask_;
        return false;
    }
    [[nodiscard]] virtual std::shared_ptr<_ProxyInfo> _PxyGetCurProxyInfo() { return nullptr; }
    [[nodiscard]] virtual std::shared_ptr<_ITTMgr> _PxyGetTaskDirector() { return nullptr; }
    [[nodiscard]] virtual std::shared_ptr<_ITTMgr> _PxyGetTTaskDirector() { return nullptr; }
    [[nodiscard]] virtual std::shared_ptr<_LcFrcPanel> _PxyGetLcFrcPanel() { return nullptr; }
    [[nodiscard]] virtual std::shared_ptr<_LcFrcPanel> _PxyGetLcCompFrcView(_ELcCompID lcCID_,
                                                                           std::shared_ptr<_AbsCoreTask> atask_ = nullptr) {
        (void)lcCID_;
        (void)atask_;
        return nullptr;
    }
    [[nodiscard]] virtual bool _PxySetLcOperationalState(_ELcCompID lcCID_, bool bStartStopFlag_,
                                                         std::shared_ptr<_AbsCoreTask> atask_) {
        (void)lcCID_;
        (void)bStartStopFlag_;
        (void)atask_;
        return false;
    }
    virtual void _PxyNotifyLcFailure(_ELcCompID failedCompID_, std::shared_ptr<_FatalLog> frcError_,
                                     std::shared_ptr<_AbsCoreTask> atask_ = nullptr) {
        (void)failedCompID_;
        (void)frcError_;
        (void)atask_;
    }
};

}  // namespace velmor
