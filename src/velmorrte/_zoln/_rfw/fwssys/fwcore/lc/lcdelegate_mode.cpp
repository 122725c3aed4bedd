// The delegate's operation mode and the shutdown requests the lifecycle manager drives
// through it.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfwhublink.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmodeword.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/support/detach_scope.hpp"

namespace velmor {
namespace {

// API-lock call sites.
constexpr int kLcdelegateIdProcRequest = 12;
// Passed when a request gives its hold back after the hub has acted. The same hold was taken under
// another id, so the ids of a take and its give need not match.
constexpr int kLcdelegateIdHandOver = 13;
constexpr int kLcdelegateIdSetPhase = 14;
constexpr int kLcdelegateIdCheckRequest = 15;

// A failure request counts as the pre-shutdown phase it leads to.
_ELcSDRequest LcdelegatePhaseOf(_ELcSDRequest sdRequest_) {
    // Lets the phase comparisons below work without a separate failure case.
    return IsFailureHandling(sdRequest_) ? _ELcSDRequest::eRPreShutdown : sdRequest_;
}

// Both flags false means go ahead. Either one refuses the request, and bBad also has it logged as
// VFE_00392.
struct LcdelegateVerdict {
    bool bIgnore = false;
    bool bBad = false;
};

// Expects a mode that _DecodeCurOpBM accepted, so at most one of the three flags is set; none set
// means idle.
LcdelegateVerdict LcdelegateJudge(const _LcDelegate::_DecodedMode& mode_, _ELcSDRequest sdRequest_) {
    // A pre-shutdown request is let through without normal mode, since a failed set-up never
    // reaches that mode but must still be brought down.
    const bool bPreShutdownDueToSetupFailure = !mode_.bNormal && IsPreShutdown(sdRequest_);
    // From normal mode a shutdown request is bad, because pre-shutdown has to come first.
    if (mode_.bNormal || bPreShutdownDueToSetupFailure)
        return {false, IsShutdown(sdRequest_)};
    // Idle, and the request is not a pre-shutdown one: there is nothing to shut down.
    if (!mode_.bPreShutdown && !mode_.bShutdown)
        return {true, true};
    // The shutdown is already under way, so a further failure is dropped without a log entry.
    if (IsFailureHandling(sdRequest_))
        return {true, false};
    if (mode_.bPreShutdown)
        return {false, false};
    // Already in shutdown mode: a repeated shutdown request is dropped quietly.
    return {true, false};
}

// The request's one hold of the API lock, given back by the first Give or on the way out.
class LcdelegateRequestHold {
public:
    // Does not take the lock itself; the caller must hold it already, by its own take or by
    // hand-over.
    explicit LcdelegateRequestHold(_LcDelegate& d_) : d_(d_) {}
    ~LcdelegateRequestHold() { Give(kLcdelegateIdProcRequest); }
    LcdelegateRequestHold(const LcdelegateRequestHold&) = delete;
    LcdelegateRequestHold& operator=(const LcdelegateRequestHold&) = delete;
    // Later calls do nothing, so an explicit early Give and the destructor together release the
    // lock once.
    void Give(int id_) {
        if (bHeld_)
            d_._LockAPI(false, id_);
        bHeld_ = false;
    }

private:
    _LcDelegate& d_;
    bool bHeld_ = true;
};

}  // namespace

bool _LcDelegate::_PxyIsLcDelegateModeNormal() {
    return !_isInvalid() && IsNormal(mm_.load(std::memory_order_acquire));
}

bool _LcDelegate::_PxyIsLcDelegateModeShutdown() {
    return !_isInvalid() && IsShutdown(mm_.load(std::memory_order_acquire));
}

bool _LcDelegate::_PxyIsLcMonShutdownEnabled() {
    const std::shared_ptr<_LcMonitorImpl> mon = mni_.load();
    return mon && mon->_isCsdsEnabled();
}

// Not a pure read: it can move idle or normal to cease mode. Only mid_ changes then, not the mask
// in mm_, so _PxyIsLcDelegateModeNormal may still answer true.
_ELcOperationModeID _LcDelegate::_PxyGetLcDelegateOperationMode() {
    if (_isInvalid())
        return _ELcOperationModeID::eIdle;
    const auto idleOrNormal = [](_ELcOperationModeID mode_) {
        return mode_ == _ELcOperationModeID::eIdle || mode_ == _ELcOperationModeID::eLcNormal;
    };
    // The mode lock only for the step to cease mode, once the monitor enables its shutdown:
    // every delivery asks, and a change made meanwhile reads as one made just after.
    const _ELcOperationModeID mode = mid_.load(std::memory_order_acquire);
    if (!idleOrNormal(mode))
        return mode;
    const std::shared_ptr<_LcMonitorImpl> mon = mni_.load();
    if (!mon || !mon->_isCsdsEnabled())
        return mode;
    const auto lock = _LockDetached(lm_);
    // Looked at again under the lock, as another thread may have stored a shutdown mode since the
    // first read, which must not be overwritten.
    if (idleOrNormal(mid_.load(std::memory_order_relaxed)))
        mid_.store(_ELcOperationModeID::eLcCeaseMode, std::memory_order_release);
    _LcModeWordMove();
    return mid_.load(std::memory_order_relaxed);
}

void _LcDelegate::_UpdateLcOpBM(_ELcOpModeBitFlag eOpMode_) {
    // Idle cannot be set this way; values below normal are ignored.
    if (_isInvalid() || static_cast<int>(eOpMode_) < static_cast<int>(_ELcOpModeBitFlag::ebfLcNormal))
        return;
    const auto lock = _LockDetached(lm_);
    // Worked out on a copy and stored whole: a reader without lm_ sees the mode before or
    // after the change, never a step of it.
    _ELcOpModeBitFlag mask = mm_.load(std::memory_order_relaxed);
    bool bChanged = false;
    // A shutdown mode replaces the earlier one. Normal plus a pre-shutdown request gives
    // pre-shutdown alone, and a shutdown request after that gives shutdown alone.
    if (static_cast<int>(eOpMode_) > static_cast<int>(_ELcOpModeBitFlag::ebfLcNormal)) {
        if (IsNormal(mask)) {
            mask = RemoveBitFlag(mask, _ELcOpModeBitFlag::ebfLcNormal);
            bChanged = true;
        }
        if (eOpMode_ == _ELcOpModeBitFlag::ebfLcShutdown && IsPreShutdown(mask)) {
            mask = RemoveBitFlag(mask, _ELcOpModeBitFlag::ebfLcPreShutdown);
            bChanged = true;
        }
    }
    // A repeated mode leaves mid_ alone too, so setting normal again does not undo cease mode.
    if (IsBitFlagSet(mask, eOpMode_) && !bChanged)
        return;
    mm_.store(AddBitFlag(mask, eOpMode_), std::memory_order_release);
    mid_.store(ToLcOperationModeID(eOpMode_), std::memory_order_release);
    _LcModeWordMove();
}

// Empty for an invalid delegate or a contradictory mask, which is logged. A valid mask is idle or
// has exactly one of the three modes.
std::optional<_LcDelegate::_DecodedMode> _LcDelegate::_DecodeCurOpBM() {
    if (_isInvalid())
        return std::nullopt;
    _DecodedMode mode;
    _ELcOpModeBitFlag mask;
    {
        const auto lock = _LockDetached(lm_);
        mask = mm_.load(std::memory_order_relaxed);
    }
    mode.bNormal = IsNormal(mask);
    mode.bPreShutdown = IsPreShutdown(mask);
    mode.bShutdown = IsShutdown(mask);
    std::optional<_EFwErrorCode> fault;
    if (mode.bNormal && (mode.bPreShutdown || mode.bShutdown))
        fault = _EFwErrorCode::VFE_00402;
    else if (!mode.bNormal && !mode.bPreShutdown && !mode.bShutdown && mask != _ELcOpModeBitFlag::ebfIdle)
        fault = _EFwErrorCode::VFE_00403;
    else if (mode.bPreShutdown && mode.bShutdown)
        fault = _EFwErrorCode::VFE_00404;
    if (fault) {
        vlogapi::_LogOEC(true, *fault);
        return std::nullopt;
    }
    return mode;
}

// True when the request would change the phase going forward, or when no phase is known yet.
// Phases are compared by their enum values, so the order of the enumerators matters.
bool _LcDelegate::_PxyCheckSDRequest(_ELcSDRequest sdRequest_) {
    if (_isInvalid())
        return false;
    const _ELcSDRequest request = LcdelegatePhaseOf(sdRequest_);
    _LockAPI(true, kLcdelegateIdCheckRequest);
    const std::shared_ptr<_LcMonitorImpl> mon = mni_.load();
    const std::optional<_ELcSDRequest> curPhase = mon ? mon->_hpDivAC() : std::nullopt;
    bool res = true;
    if (curPhase && static_cast<int>(request) < static_cast<int>(*curPhase)) {
        res = false;
        if (mon->_isCsdsEnabled())
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00995);
    } else if (curPhase) {
        // Repeating the current phase is refused too, but without a log entry.
        res = request != *curPhase;
    }
    _LockAPI(false, kLcdelegateIdCheckRequest);
    return res;
}

void _LcDelegate::_PxyCheckSetCurSDPhase(_ELcSDRequest sdRequest_, std::optional<_ELcCompID> failedCompID_) {
    (void)failedCompID_;
    if (_isInvalid())
        return;
    _LockAPI(true, kLcdelegateIdSetPhase);
    const _ELcSDRequest request = LcdelegatePhaseOf(sdRequest_);
    const _ELcOpModeBitFlag newOpMode =
        IsPreShutdown(request) ? _ELcOpModeBitFlag::ebfLcPreShutdown : _ELcOpModeBitFlag::ebfLcShutdown;
    // The check takes the API lock again on this thread, so the lock has to allow nested holds.
    // The outer hold keeps check and phase change together.
    if (_PxyCheckSDRequest(request)) {
        if (const std::shared_ptr<_LcMonitorImpl> mon = mni_.load())
            mon->_HMDivCD(request);
    }
    // Done even when the check refused the phase or there is no monitor.
    _UpdateLcOpBM(newOpMode);
    _LockAPI(false, kLcdelegateIdSetPhase);
}

bool _LcDelegate::_PxyOnProcSDRequest(_ELcSDRequest sdRequest_, std::optional<_ELcCompID> failedCompID_,
                                      std::shared_ptr<_FatalLog> frcError_, std::shared_ptr<_AbsCoreTask> atask_,
                                      bool bPrvRequestReply_) {
    if (_isInvalid())
        return false;
    // A reply takes over the hold its notification marked on this thread; any other
    // request takes a hold of its own. Either is given back once, raising included.
    const bool bHandedOver = bPrvRequestReply_ && _ConsumeHandOverMark();
    // The mark is consumed by now, so the notification will no longer give the lock back; this
    // exit has to do it.
    if (IsFailureHandling(sdRequest_) && !failedCompID_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00391);
        if (bHandedOver)
            _LockAPI(false, kLcdelegateIdProcRequest);
        return false;
    }
    if (!bHandedOver)
        _LockAPI(true, kLcdelegateIdProcRequest);
    LcdelegateRequestHold hold(*this);
    const std::optional<_DecodedMode> mode = _DecodeCurOpBM();
    // An undecodable mode refuses the request without VFE_00392.
    const LcdelegateVerdict verdict = mode ? LcdelegateJudge(*mode, sdRequest_) : LcdelegateVerdict{true, false};
    if (verdict.bIgnore || verdict.bBad) {
        // Given back before logging, so the log call does not run under this hold.
        hold.Give(kLcdelegateIdProcRequest);
        if (verdict.bBad)
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00392);
        return false;
    }
    bool res = false;
    const std::shared_ptr<_LcMonitorImpl> mon = mni_.load();
    if (mon && mon->_isCsdsByMR()) {
        if (const std::shared_ptr<_FwHubLink> hub = m_.load())
            res = hub->_ProcShutdownAction(sdRequest_, failedCompID_, std::move(frcError_), std::move(atask_));
    }
    // The hold lasts through the hub's shutdown action; if that raises, the destructor gives it
    // back.
    hold.Give(kLcdelegateIdHandOver);
    return res;
}

}  // namespace velmor
