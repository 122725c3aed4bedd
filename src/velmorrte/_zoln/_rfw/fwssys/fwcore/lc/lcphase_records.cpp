/*
 * Builds failure records from a fatal entry and a task, and keeps them in a locked list in the
 * order they were added. AddFrcRecord checks the entry, then the record's constructor asks
 * _ReporterOf which thread and which reporter kind go into the _LcFrcPanel base. FindFrcRecord
 * runs _IsMatching over the whole list, and that call can change a record as well as test it.
 * Component and thread UID together are the identity that both matching and Hash() work from.
 */
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase_records.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

#include <functional>
#include <string_view>

namespace nb = nanobind;

namespace velmor {

namespace {

_LogValue ValueOf(const std::optional<long long>& v_) {
    return v_ ? _LogValue(*v_) : _LogValue();
}
_LogValue ValueOf(const std::optional<std::string>& v_) {
    return v_ ? _LogValue(*v_) : _LogValue();
}
std::optional<long long> IntegerOf(const _LogValue& v_) {
    if (const long long* i = v_.integer())
        return *i;
    return std::nullopt;
}

std::string TextOf(const std::shared_ptr<_LogItem>& ferr_) {
    return ferr_ ? ferr_->ToString() : std::string(_CommonDefines::_STR_NONE);
}
std::string TextOf(std::optional<_ELcCompID> cid_) {
    return cid_ ? "_ELcCompID." + std::string(_EnumName(*cid_)) : std::string(_CommonDefines::_STR_NONE);
}

}  // namespace

_HostThreadRef _CurHostThreadRef() {
    const nb::object thread = _PyCurThread();
    const nb::object uid = _PyThreadUID(thread);
    _HostThreadRef ref;
    if (!uid.is_none())
        ref.uid = nb::cast<long long>(uid);
    // A thread object without a name attribute reads as None here instead of raising; ref.name
    // then stays unset.
    const nb::object name = nb::getattr(thread, "name", nb::none());
    if (!name.is_none())
        ref.name = _PyStrText(name);
    return ref;
}

// A null task and an invalid one both count as the plain host thread, so the other two kinds imply
// a valid task.
_EFrcRecTaskType _FrcRecTaskTypeOf(const _AbsCoreTask* atask_) {
    if (!_IsValidTask(atask_))
        return _EFrcRecTaskType::eByHThrd;
    return atask_->isCoreTask() ? _EFrcRecTaskType::eByTsk : _EFrcRecTaskType::eByThrd;
}

// ---- _FrcRecord

_FrcRecord::_Reporter _FrcRecord::_ReporterOf(const std::shared_ptr<_LogItem>& ferr_, const _AbsCoreTask* atask_) {
    // The kind comes first because eByHThrd also covers a null task: atask_ may be dereferenced
    // only after this return.
    const _EFrcRecTaskType kind = _FrcRecTaskTypeOf(atask_);
    if (kind == _EFrcRecTaskType::eByHThrd)
        return {_CurHostThreadRef(), false, std::nullopt};
    const bool bFFE = ferr_ != nullptr && ferr_->IsForeignTaskError(ValueOf(atask_->dtaskUID()));
    // The last field has three states: true for eByTsk, false for eByThrd, and none from the
    // return above.
    return {{atask_->dHThrdUID(), atask_->dHThrdName()}, bFFE, kind == _EFrcRecTaskType::eByTsk};
}

// Delegates so that _ReporterOf runs once and its single result fills four arguments of the base.
_FrcRecord::_FrcRecord(_ELcCompID cid_, const std::shared_ptr<_LogItem>& ferr_, const _AbsCoreTask* atask_)
    : _FrcRecord(cid_, ferr_, _ReporterOf(ferr_, atask_)) {}

_FrcRecord::_FrcRecord(_ELcCompID cid_, const std::shared_ptr<_LogItem>& ferr_, const _Reporter& r_)
    : _LcFrcPanel(cid_, ferr_, r_.bFFE, r_.bRTT, ValueOf(r_.thread.name), ValueOf(r_.thread.uid)) {}

long long _FrcRecord::_GetHash(_ELcCompID cid_, long long tuid_) noexcept {
    // Wraps like the host's hash of a sum would not overflow; the key is never stored.
    const std::size_t h = std::hash<std::string_view>{}(_CompactName(cid_));
    return static_cast<long long>(h ^ (static_cast<std::size_t>(tuid_) * 0x9E3779B97F4A7C15ULL));
}

std::optional<long long> _FrcRecord::Hash() const {
    const std::optional<_ELcCompID> cid = lcCompID();
    const std::optional<long long> tuid = IntegerOf(hostThreadID());
    // Both halves of the key must be there; a record without a thread UID has no hash.
    if (_isInvalid() || !cid || !tuid)
        return std::nullopt;
    return _GetHash(*cid, *tuid);
}

bool _FrcRecord::_IsMatching(_ELcCompID cid_, const _AbsCoreTask* atask_) {
    if (lcCompID() != cid_)
        return false;
    // A named task that is not valid matches nothing. It does not fall back to the calling thread,
    // as a null task does.
    if (atask_ != nullptr && !_IsValidTask(atask_))
        return false;
    if (_isInvalid())
        return false;
    const std::optional<long long> mine = IntegerOf(hostThreadID());
    // has_value() is needed because two empty optionals compare equal: a record without a UID
    // would otherwise match a thread without one.
    if (atask_ == nullptr)
        return mine.has_value() && mine == _CurHostThreadRef().uid;
    const std::optional<long long> probe = atask_->dHThrdUID();
    if (isReportedByPyThread() && mine.has_value() && mine == probe)
        _UpdateTaskInfo(atask_->isCoreTask(), atask_);
    return mine.has_value() && mine == probe;
}

std::shared_ptr<_LcFrcPanel> _FrcRecord::_CloneFrcView() const {
    const std::shared_ptr<_LogItem> kept = _feClone();
    // Rebuilds the three-state flag the panel takes. isReportedByCoreTask() alone could not tell a
    // plain host thread from a task of the eByThrd kind.
    const std::optional<bool> bRTT =
        isReportedByPyThread() ? std::nullopt : std::optional<bool>(isReportedByCoreTask());
    return std::make_shared<_LcFrcPanel>(lcCompID(), kept ? kept->Clone() : nullptr, _isFFE(), bRTT,
                                         hostThreadName(), hostThreadID());
}

// ---- _FrcRecMgr

std::unique_lock<std::recursive_mutex> _FrcRecMgr::_Locked() const {
    return _LockDetached(mtx_);
}

std::size_t _FrcRecMgr::size() const {
    const auto lock = _Locked();
    return ar_.size();
}

std::shared_ptr<_FrcRecord> _FrcRecMgr::firstFrcRecord() const {
    const auto lock = _Locked();
    return ar_.empty() ? nullptr : ar_.front();
}

std::shared_ptr<_FrcRecord> _FrcRecMgr::FindFrcRecord(std::optional<_ELcCompID> cid_, const _AbsCoreTask* atask_) {
    if (!cid_) {
        _LcPhase::_RaiseException(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_001));
        return nullptr;
    }
    const auto lock = _Locked();
    std::shared_ptr<_FrcRecord> found;
    // No early exit: with matches at positions 0 and 2, both are asked and record 2 is returned.
    for (const std::shared_ptr<_FrcRecord>& rec : ar_)
        if (rec->_IsMatching(*cid_, atask_))
            found = rec;
    return found;
}

bool _FrcRecMgr::AddFrcRecord(std::optional<_ELcCompID> cid_, const std::shared_ptr<_LogItem>& ferr_,
                              const _AbsCoreTask* atask_) {
    // A null ferr_ fails the cast, and the && then stops before isClone() is called on it.
    const bool bFatalClone = dynamic_cast<const _FatalLog*>(ferr_.get()) != nullptr && ferr_->isClone();
    if (!cid_ || !bFatalClone) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00408);
        _LcPhase::_RaiseException(
            _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_002), TextOf(cid_), TextOf(ferr_)));
        return false;
    }
    // Without a task the record would describe the calling thread, which need not be the thread of
    // the entry's own task.
    if (atask_ == nullptr && !ferr_->_taskInstance().isNone()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00409);
        return false;
    }
    // Built before the lock is taken, so the thread lookup does not run under a lock taken here,
    // and a throw leaves the list unchanged.
    auto rec = std::make_shared<_FrcRecord>(*cid_, ferr_, atask_);
    const auto lock = _Locked();
    ar_.push_back(std::move(rec));
    return true;
}

void _FrcRecMgr::_DropLastFrcRecord() {
    const auto lock = _Locked();
    if (ar_.empty())
        return;
    // Moved out first so that the record outlives pop_back() and can still be cleaned up.
    const std::shared_ptr<_FrcRecord> last = std::move(ar_.back());
    ar_.pop_back();
    last->CleanUp();
}

std::optional<std::string> _FrcRecMgr::ToString() const {
    const auto lock = _Locked();
    if (ar_.empty())
        return std::nullopt;
    std::string text;
    // The first record gets no number. With three records, text 001 appears once before the
    // second, which is numbered 1, and the third is numbered 2.
    for (std::size_t i = 0; i < ar_.size(); ++i) {
        if (i == 1)
            text += _FwTDbCore::GetText(_EFwPhraseID::eLcPhaseImpl_FrcList_ToString_001);
        if (i > 0)
            text += _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLcPhaseImpl_FrcList_ToString_002), i);
        text += ar_[i]->ToString().value_or(std::string());
    }
    return text;
}

void _FrcRecMgr::CleanUp() {
    const auto lock = _Locked();
    // Each record is cleaned before the list lets go of it, because a caller may still share it
    // through firstFrcRecord() or FindFrcRecord().
    for (const std::shared_ptr<_FrcRecord>& rec : ar_)
        rec->CleanUp();
    ar_.clear();
}

}  // namespace velmor
