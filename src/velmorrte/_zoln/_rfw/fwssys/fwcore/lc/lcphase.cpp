#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase_texts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

std::string FlagText(std::optional<bool> flag_) {
    if (!flag_)
        return std::string(_CommonDefines::_STR_NONE);
    return *flag_ ? "True" : "False";
}

}  // namespace

_LcPhaseRequest _LcPhaseRequest::Of(_ELcCompID lcCID_, std::optional<bool> bStartStopFailFlag_,
                                    std::shared_ptr<_LogItem> frcError_, std::shared_ptr<_AbsCoreTask> atask_) {
    _LcPhaseRequest req;
    req.lcCID = lcCID_;
    req.flag = bStartStopFailFlag_;
    req.flagText = FlagText(bStartStopFailFlag_);
    req.bFrcErrorGiven = frcError_ != nullptr;
    if (frcError_)
        req.frcErrorTypeName = _LcEntryTypeName(frcError_);
    req.frcError = std::move(frcError_);
    req.bTaskGiven = atask_ != nullptr;
    if (atask_)
        req.ataskTypeName = "_AbsCoreTask";
    req.atask = std::move(atask_);
    return req;
}

// ---- Queries

_LcPhase::_Lock _LcPhase::_Locked() const {
    return _LockDetached(l_);
}

template <class F>
bool _LcPhase::_Query(bool fallback_, F test_) const {
    _Lock lock = _Locked();
    return m_ ? test_(*m_) : fallback_;
}

bool _LcPhase::_IsSet(_ELcPhaseFlag flag_, bool fallback_) const {
    return _Query(fallback_, [flag_](_ELcPhaseFlag m) { return IsLcBitFlagSet(m, flag_); });
}

bool _LcPhase::isLcCoreOperable() const {
    using enum _ELcPhaseFlag;
    return _IsSet(ebfLcStarted | ebfTMgrStarted | ebfFwHubStarted, false);
}
bool _LcPhase::isLcOperable() const {
    using enum _ELcPhaseFlag;
    return _Query(false, [](_ELcPhaseFlag m) {
        return IsLcBitFlagSet(m, ebfLcStarted | ebfTMgrStarted | ebfFwHubStarted) &&
               !IsAnyFailedBitFlagSet(_LcBits(m));
    });
}
bool _LcPhase::isLcStarted() const { return _IsSet(_ELcPhaseFlag::ebfLcStarted, false); }
bool _LcPhase::isTaskManagerStarted() const { return _IsSet(_ELcPhaseFlag::ebfTMgrStarted, false); }
bool _LcPhase::isFwHubStarted() const { return _IsSet(_ELcPhaseFlag::ebfFwHubStarted, false); }
bool _LcPhase::isMainXTaskStarted() const { return _IsSet(_ELcPhaseFlag::ebfMainXTaskStarted, false); }
bool _LcPhase::isLcStopped() const { return _IsSet(_ELcPhaseFlag::ebfLcStopped, true); }
bool _LcPhase::isTaskManagerStopped() const { return _IsSet(_ELcPhaseFlag::ebfTMgrStopped, false); }
bool _LcPhase::isFwHubStopped() const { return _IsSet(_ELcPhaseFlag::ebfFwHubStopped, true); }
bool _LcPhase::isMainXTaskStopped() const { return _IsSet(_ELcPhaseFlag::ebfMainXTaskStopped, true); }
bool _LcPhase::isLcFailed() const { return _IsSet(_ELcPhaseFlag::ebfLcFailed, true); }
bool _LcPhase::isTaskManagerFailed() const { return _IsSet(_ELcPhaseFlag::ebfTMgrFailed, false); }
bool _LcPhase::isFwCompFailed() const { return _IsSet(_ELcPhaseFlag::ebfFwCompFailed, true); }
bool _LcPhase::isFwHubFailed() const { return _IsSet(_ELcPhaseFlag::ebfFwHubFailed, true); }
bool _LcPhase::isUThreadFailed() const { return _IsSet(_ELcPhaseFlag::ebfUThreadFailed, false); }
bool _LcPhase::isXTaskFailed() const { return _IsSet(_ELcPhaseFlag::ebfXTaskFailed, false); }
bool _LcPhase::isMainXTaskFailed() const { return _IsSet(_ELcPhaseFlag::ebfMainXTaskFailed, false); }
bool _LcPhase::isMiscCompFailed() const { return _IsSet(_ELcPhaseFlag::ebfMiscCompFailed, false); }
bool _LcPhase::isLcStartedExclusive() const {
    return _Query(false, [](_ELcPhaseFlag m) { return m == _ELcPhaseFlag::ebfLcStarted; });
}
bool _LcPhase::hasLcAnyFailureState() const {
    return _Query(true, [](_ELcPhaseFlag m) { return IsAnyFailedBitFlagSet(_LcBits(m)); });
}
bool _LcPhase::_hasLcAnyFailureStateNow() const noexcept {
    const long long m = pm_.load(std::memory_order_acquire);
    return m == kNoMask || IsAnyFailedBitFlagSet(m);
}
bool _LcPhase::_isSettledFailureFree() const noexcept {
    // The count first: a transition that ended before it was read published its mask.
    return tr_.load(std::memory_order_acquire) == 0 && !_hasLcAnyFailureStateNow();
}
void _LcPhase::_PublishMask() {
    pm_.store(m_ ? static_cast<long long>(_LcBits(*m_)) : kNoMask, std::memory_order_release);
}
bool _LcPhase::_isLcIdle() const {
    return _Query(false, [](_ELcPhaseFlag m) { return IsLcIdle(m); });
}
std::optional<_ELcPhaseFlag> _LcPhase::_mask() const {
    _Lock lock = _Locked();
    return m_;
}
std::size_t _LcPhase::_numFrcRecords() const {
    _Lock lock = _Locked();
    return rm_.size();
}

std::shared_ptr<_LcFrcPanel> _LcPhase::lcFrcPanel() const {
    _Lock lock = _Locked();
    if (!m_)
        return nullptr;
    const std::shared_ptr<_FrcRecord> first = rm_.firstFrcRecord();
    return first ? first->_CloneFrcView() : nullptr;
}

bool _LcPhase::HasLcCompFRC(std::optional<_ELcCompID> lcCID_, const _AbsCoreTask* atask_) {
    _Lock lock = _Locked();
    return m_ && rm_.FindFrcRecord(lcCID_, atask_) != nullptr;
}

std::shared_ptr<_LcFrcPanel> _LcPhase::GetLcCompFrcView(std::optional<_ELcCompID> lcCID_,
                                                        const _AbsCoreTask* atask_) {
    _Lock lock = _Locked();
    if (!m_)
        return nullptr;
    const std::shared_ptr<_FrcRecord> rec = rm_.FindFrcRecord(lcCID_, atask_);
    return rec ? rec->_CloneFrcView() : nullptr;
}

void _LcPhase::_CleanUpByOwnerRequest() {
    _Lock lock = _Locked();
    if (!m_)
        return;
    rm_.CleanUp();
    m_.reset();
    _PublishMask();
}

// ---- The error report

void _LcPhase::_RaiseException(const std::string& xcpMsg_) {
    if (vlogapi::_IsVSystemExitEnabled() && PyThreadState_GetUnchecked() != nullptr) {
        _PyRaise(PyExc_SystemExit, nb::str(xcpMsg_.c_str(), xcpMsg_.size()));
    }
    vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00413);
}

}  // namespace velmor
