#pragma once
// The base through which framework objects reach the lifecycle delegate: it binds one
// delegate once, forwards the lifecycle queries and reports to it, and answers
// neutrally (false, or nothing) while none is bound. It takes no lock: each forwarding
// call reads the delegate once and keeps it alive for the call, so a concurrent unbind
// makes a call either reach the delegate it read or answer neutrally. Owners that bind
// while other threads forward serialise that themselves; the mode-update hook runs on
// the owner's own thread.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcifs.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmodeword.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

enum class _ETaskSelfCheckResultID : int;

class _LcDelegateClient : public _AbsSlotsObject {
public:
    _LcDelegateClient() noexcept = default;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override { return hook_ == _EAOHook::eCleanUp; }
    void _CleanUp() override;

    // Client hooks, replaced by subclasses.
    [[nodiscard]] virtual bool _PcIsMonitoringLcModeChange() { return false; }
    [[nodiscard]] virtual std::string _PcClientName();
    // eScrOK while bound, else eScrStop.
    [[nodiscard]] virtual _ETaskSelfCheckResultID _PcSelfCheck();
    [[nodiscard]] virtual _EExecutionCmdID _HMPKME(std::optional<_ELcOperationModeID> nm_);

    // Binds lcPxy_ (or, through another client, that client's delegate) unless already
    // bound; a delegate in shutdown mode or anything else is refused with a report.
    // Null with bForceUnset_ unbinds. The outcome is read with _PcIsLcDelegateSet().
    virtual void _PcSetLcDelegate(std::shared_ptr<_ILcDelegate> lcPxy_, bool bForceUnset_ = false);
    virtual void _PcSetLcDelegate(_LcDelegateClient& client_);
    [[nodiscard]] virtual bool _PcIsLcDelegateSet() const noexcept { return _isProxySet(); }
    [[nodiscard]] virtual std::shared_ptr<_ILcDelegate> _PcGetLcDelegate() const noexcept { return p_.load(); }

    [[nodiscard]] bool _PcIsLcOperable() const;
    [[nodiscard]] bool _PcIsLcCoreOperable() const;
    // Answered without the delegate while the mode word has not moved since the
    // framework's own delegate was last found in normal mode through this client: every
    // send asks up to three times.
    [[nodiscard]] bool _PcIsLcDelegateModeNormal() const {
        const std::uint64_t word = _LcModeWordNow();
        return normalAt_.load(std::memory_order_relaxed) == word || DelegateModeNormalAt(word);
    }
    [[nodiscard]] bool _PcIsLcDelegateModeShutdown() const;
    [[nodiscard]] bool _PcIsLcMonShutdownEnabled() const;
    [[nodiscard]] bool _PcIsMainXTaskStarted() const;
    [[nodiscard]] bool _PcIsMainXTaskStopped() const;
    [[nodiscard]] bool _PcIsMainXTaskFailed() const;
    [[nodiscard]] bool _PcIsTaskDirectorAvailable() const;
    [[nodiscard]] bool _PcIsTaskDirectorFailed() const;
    [[nodiscard]] bool _PcHasLcAnyFailureState() const;
    [[nodiscard]] bool _PcHasLcCompAnyFailureState(_ELcCompID lcCID_, std::shared_ptr<_AbsCoreTask> atask_ = nullptr) const;
    [[nodiscard]] std::shared_ptr<_ProxyInfo> _PcGetCurProxyInfo() const;
    [[nodiscard]] std::shared_ptr<_ITTMgr> _PcGetTaskDirector() const;
    [[nodiscard]] std::shared_ptr<_ITTMgr> _PcGetTTaskDirector() const;
    [[nodiscard]] std::shared_ptr<_LcFrcPanel> _PcGetLcFrcPanel() const;
    [[nodiscard]] std::shared_ptr<_LcFrcPanel> _PcGetLcCompFrcView(_ELcCompID lcCID_,
                                                                  std::shared_ptr<_AbsCoreTask> atask_ = nullptr) const;
    void _PcNotifyLcFailure(_ELcCompID failedCompID_, std::shared_ptr<_FatalLog> frcError_,
                            std::shared_ptr<_AbsCoreTask> atask_ = nullptr) const;
    [[nodiscard]] bool _PcSetLcOperationalState(_ELcCompID lcCID_, bool bStartStopFlag_,
                                                std::shared_ptr<_AbsCoreTask> atask_) const;

    // Reacts once to each change of the delegate's operation mode: the first call after
    // a change stores the new mode and answers _HMPKME's answer; otherwise Continue.
    // Owner's thread only.
    [[nodiscard]] _EExecutionCmdID _HMPKMU();

    // ---- The task-side reactions, on a framework task self_ (non-null) that is at the
    // same time the client they forward through. Locks: see _AbsCoreTask.

    // Writes newState_ under the task's state mutex and draws the lifecycle's
    // consequences: the failure check before an abort by returned command (before the
    // mutex), the connection's update (under it), the stop report of the main
    // application task (after it). Answers the phase held afterwards; none when the
    // task has no phase (no mutex taken then).
    [[nodiscard]] static std::optional<_ETaskState> _HMPKUSTZ(const std::shared_ptr<_AbsCoreTask>& self_,
                                                             _ETaskState newState_, bool bSetOnly_ = false);
    // Reports the task's failure to the lifecycle once, with a clone of the one fatal
    // entry that describes it (made here when the task aborts or failed without one).
    // True when it reported in this call. Holds the entry's mutex only up to the clone.
    [[nodiscard]] static bool _HMPKUSLF(const std::shared_ptr<_AbsCoreTask>& self_);
    // After an exception escaped the task's execution: the error handler, the end
    // phase, and the command the caller goes on with (derived from the phase).
    [[nodiscard]] static _EExecutionCmdID _HMPKBA(const std::shared_ptr<_AbsCoreTask>& self_, const _EscapedXcp& xcp_,
                                                  bool bCaughtByApiXtor_ = true);

    // The mode last seen from the delegate; nothing while unbound.
    [[nodiscard]] std::optional<_ELcOperationModeID> _lastMode() const noexcept;
    // For a face that runs the mode update over its own hooks.
    void _SetLastMode(_ELcOperationModeID nm_) noexcept {
        m_.store(static_cast<int>(nm_));
        _LcModeWordMove();
    }
    // Whether the mode update found no change while the mode word held word_ (read before
    // its reads), and the word holds it still: nothing it read has changed since.
    [[nodiscard]] bool _ModeQuietAt(std::uint64_t word_) const noexcept { return quiet_.load(std::memory_order_relaxed) == word_; }
    void _NoteModeQuiet(std::uint64_t word_) noexcept { quiet_.store(word_, std::memory_order_relaxed); }
    // Whether the last mode update found the framework's own delegate bound and out of
    // shutdown mode, and the mode word has not moved since: the delegate's answer to
    // whether it is in shutdown mode is no without asking it.
    [[nodiscard]] bool _ModeQuietServing() const noexcept { return _ModeQuietServingAt(_LcModeWordNow()); }
    // The same with the mode word as its caller read it (word_).
    [[nodiscard]] bool _ModeQuietServingAt(std::uint64_t word_) const noexcept {
        return _ModeQuietAt(word_) && m_.load() != static_cast<int>(_ELcOperationModeID::eLcShutdown);
    }

private:
    [[nodiscard]] bool _isProxySet() const noexcept { return p_.load() != nullptr; }
    void _Unset() noexcept;
    // _PcIsLcDelegateModeNormal() asked of the delegate, the mode word holding word_.
    [[nodiscard]] bool DelegateModeNormalAt(std::uint64_t word_) const;

    // Written before the delegate on binding and cleared before it on unbinding.
    std::atomic<int> m_{kNoMode};
    std::atomic<std::shared_ptr<_ILcDelegate>> p_;
    static constexpr int kNoMode = -100;  // no member of _ELcOperationModeID
    // The mode word at the last update that found no change (0: none yet; the word starts at 1).
    std::atomic<std::uint64_t> quiet_{0};
    // The mode word at the last read that found the framework's own delegate bound and in
    // normal mode (0: none since); any thread: a stale value only sends the reader to the delegate.
    mutable std::atomic<std::uint64_t> normalAt_{0};
};

}  // namespace velmor
