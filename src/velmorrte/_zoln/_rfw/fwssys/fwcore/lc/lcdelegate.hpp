#pragma once
// The lifecycle delegate: the one object through which the framework's tasks and
// components reach the lifecycle. At most one is valid in the process. Owner-protected:
// only the lifecycle manager releases it, by its pass. The API lock is taken before the
// mode lock, never the other way round.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcifs.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock.hpp"
#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmor {

class _FwHubLink;
class _FwStartupSetup;
class _LcMonitorImpl;
class _LcWarden;
class _Mutex;
class _TaskInfo;

class _LcDelegate final : public _ILcDelegate, public std::enable_shared_from_this<_LcDelegate> {
    struct _Token {};

public:
    // Never fails loudly: a refused construction gives an invalid delegate and records
    // the lifecycle set-up failure. ppass_ none is no pass: the object is refused too.
    [[nodiscard]] static std::shared_ptr<_LcDelegate> _Create(std::optional<long long> ppass_,
                                                              std::optional<_ELcScope> lcScope_,
                                                              std::shared_ptr<_LcWarden> lcWarden_,
                                                              std::shared_ptr<_LcMonitorImpl> lcMon_,
                                                              std::shared_ptr<_FwStartupSetup> startupCfg_);
    _LcDelegate(_Token, long long ppass_) noexcept : _ILcDelegate(ppass_) {}

    // The published delegate, or null.
    [[nodiscard]] static std::shared_ptr<_LcDelegate> _sgltn();

    [[nodiscard]] bool _isInvalid() const noexcept { return !valid_.load(std::memory_order_acquire); }
    [[nodiscard]] bool _isUnavailable() { return _isInvalid() || _PxyIsLcDelegateModeShutdown(); }

    // ---- Operation mode; every read and write of the mode under the mode lock.
    [[nodiscard]] bool _PxyIsLcDelegateModeNormal() override;
    [[nodiscard]] bool _PxyIsLcDelegateModeShutdown() override;
    [[nodiscard]] bool _PxyIsLcMonShutdownEnabled() override;
    // Turns idle or normal into the cease mode once coordinated shutdown is enabled.
    [[nodiscard]] _ELcOperationModeID _PxyGetLcDelegateOperationMode() override;

    // ---- Shutdown requests, for the lifecycle manager.
    // Whether the request opens a later shutdown phase than the monitor's current one;
    // false on a released delegate.
    [[nodiscard]] bool _PxyCheckSDRequest(_ELcSDRequest sdRequest_);
    // A reply (bPrvRequestReply_) is given while the caller holds the API lock: the hold
    // is given back on every way out. The framework main task's answer, or false.
    [[nodiscard]] bool _PxyOnProcSDRequest(_ELcSDRequest sdRequest_, std::optional<_ELcCompID> failedCompID_ = std::nullopt,
                                           std::shared_ptr<_FatalLog> frcError_ = nullptr,
                                           std::shared_ptr<_AbsCoreTask> atask_ = nullptr, bool bPrvRequestReply_ = false);
    void _PxyCheckSetCurSDPhase(_ELcSDRequest sdRequest_, std::optional<_ELcCompID> failedCompID_ = std::nullopt);

    struct _DecodedMode {
        bool bNormal = false;
        bool bPreShutdown = false;
        bool bShutdown = false;
    };
    // None (after a report) for a mask that is no consistent mode.
    [[nodiscard]] std::optional<_DecodedMode> _DecodeCurOpBM();
    // Adds the mode; pre-shutdown and shutdown replace the modes below them. Idle does nothing.
    void _UpdateLcOpBM(_ELcOpModeBitFlag eOpMode_);

    // ---- Lifecycle queries, answered by the guard; neutral on an invalid delegate
    // (operability also in shutdown mode).
    [[nodiscard]] bool _PxyIsLcOperable() override;
    [[nodiscard]] bool _PxyIsLcCoreOperable() override;
    [[nodiscard]] bool _PxyIsMainXTaskStarted() override;
    [[nodiscard]] bool _PxyIsMainXTaskStopped() override;
    [[nodiscard]] bool _PxyIsMainXTaskFailed() override;
    [[nodiscard]] bool _PxyIsTaskDirectorFailed() override;
    [[nodiscard]] bool _PxyHasLcAnyFailureState() override;
    [[nodiscard]] std::shared_ptr<_LcFrcPanel> _PxyGetLcFrcPanel() override;
    [[nodiscard]] bool _PxyHasLcCompAnyFailureState(_ELcCompID lcCID_, std::shared_ptr<_AbsCoreTask> atask_ = nullptr) override;
    [[nodiscard]] std::shared_ptr<_LcFrcPanel> _PxyGetLcCompFrcView(_ELcCompID lcCID_,
                                                                   std::shared_ptr<_AbsCoreTask> atask_ = nullptr) override;

    // The task manager; null when unavailable.
    [[nodiscard]] std::shared_ptr<_ITTMgr> _PxyGetTTaskDirector() override;

    // Takes (true) or gives back (false) the API lock; nothing for none or when invalid.
    // A give by a thread that holds nothing is refused.
    void _LockAPI(std::optional<bool> bLock_, int id_);

    // ---- Object protocol hooks.
    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUpByOwnerRequest || hook_ == _EAOHook::eToString;
    }
    [[nodiscard]] std::string _ToString() override;
    void _CleanUpByOwnerRequest() override;

private:
    struct _HubParts {
        std::shared_ptr<_FwHubLink> hub;
        std::shared_ptr<_TaskInfo> info;
        std::shared_ptr<_Mutex> mtx;
    };
    [[nodiscard]] static std::optional<_HubParts> _CreateFwHubParts(const std::shared_ptr<_ITTMgr>& tmgr_,
                                                                    const std::shared_ptr<_LcMonitorImpl>& lcMon_);
    void _Publish(_ELcScope lcScope_, std::shared_ptr<_LcWarden> lcWarden_, std::shared_ptr<_LcMonitorImpl> lcMon_,
                  std::shared_ptr<_ITTMgr> tmgr_, _HubParts parts_);
    void _InstallInTaskManager(const std::shared_ptr<_FwStartupSetup>& startupCfg_);
    void _Refuse();
    // The guard while the delegate is valid (and, with bAvailable_, not in shutdown mode).
    [[nodiscard]] std::shared_ptr<_LcWarden> _GuardIfValid(bool bAvailable_ = false);

    // The slots are set once before the delegate is published and cleared after it
    // turned invalid; readers load them atomically.
    std::atomic<bool> valid_{false};
    _LcRecLock la_;
    std::recursive_mutex lm_;
    std::atomic<std::shared_ptr<_LcWarden>> g_;
    std::atomic<std::shared_ptr<_ITTMgr>> tm_;
    std::atomic<std::shared_ptr<_FwHubLink>> m_;
    std::atomic<std::shared_ptr<_TaskInfo>> mi_;
    std::atomic<std::shared_ptr<_Mutex>> me_;
    std::atomic<std::shared_ptr<_LcMonitorImpl>> mni_;
    std::atomic<int> s_{-1};  // the scope's value; -1 when unset
    _ELcOpModeBitFlag mm_ VELMOR_GUARDED_BY(lm_) = _ELcOpModeBitFlag::ebfIdle;
    _ELcOperationModeID mid_ VELMOR_GUARDED_BY(lm_) = _ELcOperationModeID::eIdle;
};

}  // namespace velmor
