#pragma once
// _LcPhase: the lifecycle state of a framework run: which component groups started,
// stopped or failed, as a mask, and one failure record per applied failure. Any thread
// may query it; its owner (the lifecycle guard) changes it through _SetLcPhase only and
// ends it by its owner pass. One re-entrant lock, living as long as the object, guards
// mask and records; the owner clean-up takes it too. Lock order: the guard's lock, this
// lock, the lifecycle failure's. Transitions, renderings and failure views need an
// attached thread: they read the host's thread objects and publish to the host.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase_records.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmor {

// What the pre-check hands to the rule checks and the apply step.
struct _TransReqPreCheckResult {
    std::shared_ptr<_AbsCoreTask> absTask;
    std::shared_ptr<_LogItem> fatalError;
    _ELcPhaseTransReq lcTrans;
    _ELcCompID lcCompID;
    std::string paramsStr;
    std::string paramsCurStateStr;
    _ELcPhaseFlag ebfRequest;
    _ELcPhaseFlag ebfCpFailed;
    _ELcPhaseFlag ebfCpStopped;
    std::optional<_ELcPhaseFlag> ebfRequestInv;  // none for a start request
    bool bStopSeeded;     // the component's failed flag is already set
    bool bFailSeeded;     // the component's stopped flag is already set
    bool bRequestSeeded;  // ebfRequest is already set
};

// A transition request as its caller gave it; the host's face fills in what a typed
// C++ call cannot get wrong.
struct _LcPhaseRequest {
    std::optional<_ELcCompID> lcCID;  // none: not a component id
    std::string lcCIDTypeName = "_ELcCompID";
    std::optional<bool> flag;  // none: a failure
    bool bFlagIsBool = true;
    std::string flagText;  // the host's text of the flag
    std::shared_ptr<_LogItem> frcError;
    bool bFrcErrorGiven = false;  // anything but None, an entry or not
    std::string frcErrorTypeName = "NoneType";
    std::shared_ptr<_AbsCoreTask> atask;
    bool bTaskGiven = false;  // anything but None, a task or not
    std::string ataskTypeName = "NoneType";

    [[nodiscard]] static _LcPhaseRequest Of(_ELcCompID lcCID_, std::optional<bool> bStartStopFailFlag_,
                                            std::shared_ptr<_LogItem> frcError_ = nullptr,
                                            std::shared_ptr<_AbsCoreTask> atask_ = nullptr);
};

class _LcPhase : public _ProtAbsSlotsObject {
public:
    explicit _LcPhase(long long ppass_) noexcept : _ProtAbsSlotsObject(ppass_) {}

    // The queries: each answers its fixed value once the object is invalid.
    [[nodiscard]] bool isLcOperable() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool isLcCoreOperable() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool isLcStarted() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool isTaskManagerStarted() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool isFwHubStarted() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool isMainXTaskStarted() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool isLcStopped() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool isTaskManagerStopped() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool isFwHubStopped() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool isMainXTaskStopped() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool isLcFailed() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool isTaskManagerFailed() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool isFwCompFailed() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool isFwHubFailed() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool isUThreadFailed() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool isXTaskFailed() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool isMainXTaskFailed() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool isMiscCompFailed() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool isLcStartedExclusive() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool hasLcAnyFailureState() const VELMOR_EXCLUDES(l_);
    // The same answer without the lock: from the mask as the last transition left it,
    // published whole after the transition (a failed one's restored mask, never its steps).
    [[nodiscard]] bool _hasLcAnyFailureStateNow() const noexcept;
    // Whether the answer of hasLcAnyFailureState is false, known without the lock: no
    // failure published and no transition under way (its own thread may ask in the
    // middle of one, as the lock lets it). False means: ask under the lock.
    [[nodiscard]] bool _isSettledFailureFree() const noexcept;
    [[nodiscard]] bool _isLcIdle() const VELMOR_EXCLUDES(l_);
    // The mask; none once invalid.
    [[nodiscard]] std::optional<_ELcPhaseFlag> _mask() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] std::size_t _numFrcRecords() const VELMOR_EXCLUDES(l_);

    // New views the caller owns: of the oldest record, or of the record of the
    // component as reported from the calling thread or from atask_'s host thread.
    [[nodiscard]] std::shared_ptr<_LcFrcPanel> lcFrcPanel() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool HasLcCompFRC(std::optional<_ELcCompID> lcCID_, const _AbsCoreTask* atask_ = nullptr)
        VELMOR_EXCLUDES(l_);
    [[nodiscard]] std::shared_ptr<_LcFrcPanel> GetLcCompFrcView(std::optional<_ELcCompID> lcCID_,
                                                                const _AbsCoreTask* atask_ = nullptr) VELMOR_EXCLUDES(l_);

    // The module's error report: the host's SystemExit carrying xcpMsg_ (thrown as
    // nanobind::python_error) while the system-exit mode is on, else VFE_00413 as fatal.
    static void _RaiseException(const std::string& xcpMsg_);

    // True: applied, or ignored by a rule. False: invalid, refused or failed; nothing
    // changed then. Applied changes are published to the lifecycle failure.
    [[nodiscard]] bool _SetLcPhase(const _LcPhaseRequest& req_) VELMOR_EXCLUDES(l_);

    // The state's text; none once invalid. The compact form leaves the records out
    // while no failure is recorded.
    [[nodiscard]] std::optional<std::string> _Render(bool bCompact_ = false) const VELMOR_EXCLUDES(l_);

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eToString || hook_ == _EAOHook::eCleanUpByOwnerRequest;
    }
    [[nodiscard]] std::string _ToString() override { return _Render().value_or(std::string()); }
    void _CleanUpByOwnerRequest() override VELMOR_EXCLUDES(l_);

private:
    using _Lock = std::unique_lock<std::recursive_mutex>;
    [[nodiscard]] _Lock _Locked() const;
    // The answer of a query on the mask, or fallback_ once invalid.
    template <class F>
    [[nodiscard]] bool _Query(bool fallback_, F test_) const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool _IsSet(_ELcPhaseFlag flag_, bool fallback_) const VELMOR_EXCLUDES(l_);

    [[nodiscard]] std::optional<_TransReqPreCheckResult> _PreCheckSetRequest(const _LcPhaseRequest& req_)
        VELMOR_REQUIRES(l_);
    [[nodiscard]] std::string _ParamsStr(const _LcPhaseRequest& req_, _ELcPhaseTransReq lcTrans_) const
        VELMOR_REQUIRES(l_);
    [[nodiscard]] _EExecutionCmdID _CheckRuleViolation__LcAlreadyStopped(const _TransReqPreCheckResult& pcr_)
        VELMOR_REQUIRES(l_);
    [[nodiscard]] _EExecutionCmdID _CheckRuleViolation__StartTransition(const _TransReqPreCheckResult& pcr_);
    [[nodiscard]] _EExecutionCmdID _CheckRuleViolation__StopTransition(const _TransReqPreCheckResult& pcr_);
    [[nodiscard]] _EExecutionCmdID _CheckRuleViolation__UnsupportStartStopTransition(
        const _TransReqPreCheckResult& pcr_);
    [[nodiscard]] _EExecutionCmdID _CheckRuleViolation__ResetSameTransition(const _TransReqPreCheckResult& pcr_)
        VELMOR_REQUIRES(l_);
    [[nodiscard]] bool _ApplySetRequest(const _TransReqPreCheckResult& pcr_) VELMOR_REQUIRES(l_);
    // Restores the mask (and undoes a record's add) before a failure exit reports.
    [[nodiscard]] bool _FailApply(_ELcPhaseFlag prev_, const std::string& xcpMsg_) VELMOR_REQUIRES(l_);
    void _Publish() VELMOR_REQUIRES(l_);
    // The mask, or kNoMask once invalid, for the lock-free queries.
    void _PublishMask() VELMOR_REQUIRES(l_);

    // Re-entrant: the transition and the rendering read the queries again under it.
    mutable std::recursive_mutex l_;
    std::optional<_ELcPhaseFlag> m_ VELMOR_GUARDED_BY(l_) = _ELcPhaseFlag::ebfIdle;  // none: invalid
    _FrcRecMgr rm_ VELMOR_GUARDED_BY(l_);
    static constexpr long long kNoMask = -1;
    std::atomic<long long> pm_{_LcBits(_ELcPhaseFlag::ebfIdle)};  // written under l_ only
    std::atomic<int> tr_{0};  // transitions under way, counted under l_ around each one
};

}  // namespace velmor
