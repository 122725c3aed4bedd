#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/errorjournal.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

using _EI = _EErrorImpact;

bool IsLinked(std::optional<_EI> impact_) {
    return impact_ == _EI::eNIByFrcLinkage || impact_ == _EI::eNIByFrcLinkageDueAbortCmd;
}

// Runs f_ under the holder's mutex; neutral_ when the holder is not live.
template <class F, class R>
R Locked(const std::shared_ptr<_Mutex>& mtx_, R neutral_, F&& f_) {
    if (!mtx_)
        return neutral_;
    _MutexScope locked(*mtx_);
    return f_();
}

}  // namespace

void _CoreTaskError::_Construct(std::shared_ptr<_Mutex> ma_, std::shared_ptr<_TaskEmblem> taskEmblem_,
                                std::optional<std::shared_ptr<_FwInvocable>> teCBIF_) {
    if (!ma_ || !taskEmblem_) {
        CleanUp();
        return;
    }
    if (!teCBIF_ && taskEmblem_->hasForeignErrorListnerTaskRight()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00255);
        CleanUp();
        return;
    }
    if (teCBIF_ && (!*teCBIF_ || !(*teCBIF_)->isValid())) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00256);
        CleanUp();
        return;
    }
    cbi_.store(teCBIF_.value_or(nullptr));
    tb_.store(std::move(taskEmblem_));
    this->ma_.store(std::move(ma_));
}

void _CoreTaskError::CheckResetCurError() {
    std::shared_ptr<_ErrorJournal> entry = cee_.load();
    if (!entry)
        return;
    const std::optional<_EI> impact = entry->errorImpact();
    const bool keep = impact && (static_cast<int>(*impact) >= static_cast<int>(_EI::eByUserError) || IsLinked(impact));
    if (!keep && cee_.compare_exchange_strong(entry, nullptr))  // a newer entry stays
        bEntry_.store(false);
}

bool _CoreTaskError::EntryJudgedFree() {
    // Under the mutex, where a reset may drop the entry.
    return Locked(ma_.load(), true, [this] {
        CheckResetCurError();
        return cee_.load() == nullptr;
    });
}

bool _CoreTaskError::isUserError() {
    return Locked(ma_.load(), false, [this] {
        CheckResetCurError();
        const std::shared_ptr<_ErrorJournal> entry = cee_.load();
        return entry && entry->hasErrorImpact() && entry->isUserError();
    });
}

bool _CoreTaskError::IsFatalError(bool bCheckNoImpactByFrcLinkage_) {
    return Locked(ma_.load(), false, [this, bCheckNoImpactByFrcLinkage_] {
        CheckResetCurError();
        const std::shared_ptr<_ErrorJournal> entry = cee_.load();
        if (!entry)
            return false;
        bool result = entry->hasErrorImpact();
        if (!result && bCheckNoImpactByFrcLinkage_)
            result = IsLinked(entry->errorImpact());
        return result && entry->isFatalError();
    });
}

_LogValue _CoreTaskError::dtaskUID() const {
    const std::shared_ptr<_TaskEmblem> emblem = tb_.load();
    return emblem ? emblem->dtaskUID() : _LogValue();
}

std::optional<std::string> _CoreTaskError::dtaskName() const {
    const std::shared_ptr<_TaskEmblem> emblem = tb_.load();
    return emblem ? emblem->dtaskName() : std::nullopt;
}

std::shared_ptr<_ErrorJournal> _CoreTaskError::_currentErrorEntry() {
    return Locked(ma_.load(), std::shared_ptr<_ErrorJournal>(), [this] {
        CheckResetCurError();
        return cee_.load();
    });
}

_LogValue _CoreTaskError::currentErrorUniqueID() {
    return Locked(ma_.load(), _LogValue(), [this] {
        const std::shared_ptr<_ErrorJournal> entry = isErrorFree() ? nullptr : cee_.load();
        return entry ? entry->uniqueID() : _LogValue();
    });
}

_LogValue _CoreTaskError::currentErrorShortMessage() {
    return Locked(ma_.load(), _LogValue(), [this] {
        const std::shared_ptr<_ErrorJournal> entry = isErrorFree() ? nullptr : cee_.load();
        return entry ? entry->shortMessage() : _LogValue();
    });
}

_LogValue _CoreTaskError::currentErrorCode() {
    const std::shared_ptr<_ErrorJournal> entry = _currentErrorEntry();
    return entry ? entry->errorCode() : _LogValue();
}

bool _CoreTaskError::ClearError() {
    return Locked(ma_.load(), false, [this] { return ClearErrorImpl(false); });
}

bool _CoreTaskError::ClearErrorImpl(bool bOnCleanup_) {
    if (isErrorFree())
        return true;
    CheckResetCurError();
    if (isNoImpactFatalErrorByFrcLinkage()) {
        if (bOnCleanup_) {
            cee_.store(nullptr);  // dropped uncleaned: the fatal entry stays with its other owners
            bEntry_.store(false);
        } else {
            logapi::_LogWarning(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_CoreTaskError_TID_001),
                                            dtaskUID(), currentErrorUniqueID()));
        }
        return false;
    }
    std::shared_ptr<_ErrorJournal> entry = cee_.load();
    if (entry) {
        entry->CleanUp();
        if (cee_.compare_exchange_strong(entry, nullptr))
            bEntry_.store(false);
    }
    return true;
}

std::string _CoreTaskError::MsgPrefix() const {
    std::string prefix = _FwTDbCore::GetText(_EFwPhraseID::eCoreTaskError_MsgPrefix);
    const std::optional<std::string> name = dtaskName();
    if (!name)
        return prefix;
    prefix.erase(prefix.find_last_not_of(" \t\n\r\f\v") + 1);
    return prefix + _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_010), *name) +
           std::string(_CommonDefines::_CHAR_SIGN_SPACE);
}

std::optional<std::string> _CoreTaskError::_ToText() {
    return Locked(ma_.load(), std::optional<std::string>(), [this] {
        if (isErrorFree())
            return std::optional<std::string>(MsgPrefix() + std::string(_CommonDefines::_STR_NONE));
        const std::shared_ptr<_ErrorJournal> entry = cee_.load();
        return std::optional<std::string>(MsgPrefix() + (entry ? entry->ToString() : std::string()));
    });
}

void _CoreTaskError::_CleanUp() {
    if (!tb_.load())
        return;
    if (const std::shared_ptr<_FwInvocable> callback = cbi_.exchange(nullptr))
        callback->CleanUp();
    (void)ClearErrorImpl(true);
    ma_.store(nullptr);
    tb_.store(nullptr);
}

bool _CoreTaskError::_PreCheckNotification(const std::shared_ptr<_ErrorJournal>& errLog_, bool bOwnError_) {
    const auto refuse = [](_EFwErrorCode code_) {
        vlogapi::_LogOEC(true, code_);
        return false;
    };
    if (!errLog_)
        return refuse(_EFwErrorCode::VFE_00257);
    if (errLog_->hasNoErrorImpact())
        return refuse(_EFwErrorCode::VFE_00258);
    if (bOwnError_) {
        if (errLog_->IsForeignTaskError(dtaskUID()))
            return refuse(_EFwErrorCode::VFE_00259);
        if (isFatalError())
            return refuse(_EFwErrorCode::VFE_00260);
        return true;
    }
    if (errLog_->IsMyTaskError(dtaskUID()))
        return refuse(_EFwErrorCode::VFE_00261);
    const std::shared_ptr<_TaskEmblem> emblem = tb_.load();
    if (!emblem || !emblem->hasForeignErrorListnerTaskRight())
        return refuse(_EFwErrorCode::VFE_00262);
    return true;
}

nb::object _CoreTaskError::_CallOnTaskErrorIF(const std::shared_ptr<_ErrorJournal>& errLog_, bool bForeignError_) {
    (void)bForeignError_;  // own and foreign entries reach the callback alike
    const std::shared_ptr<_FwInvocable> callback = cbi_.load();
    if (!callback)
        return nb::bool_(false);
    try {
        const nb::object face =
            errLog_ ? _PyItemOf(_LogPacket::_Item{std::shared_ptr<_IRDLogRP>(errLog_)}) : nb::none();
        return callback->Call(nb::make_tuple(face));
    } catch (nb::python_error& xcp) {
        // An interrupt or an exit is the user's, not the callback's failure: it leaves.
        if (xcp.matches(PyExc_KeyboardInterrupt) || xcp.matches(PyExc_SystemExit))
            throw;
        // Urgent: release mode must not hide a failure the caller only sees as False.
        vlogapi::_LogUrgentWarning(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_001), MsgPrefix(),
                                               _PyText(nb::repr(xcp.value()))));
        return nb::bool_(false);
    }
}

nb::object _CoreTaskError::_OnErrorNotification(const std::shared_ptr<_ErrorJournal>& errLog_) {
    return Locked(ma_.load(), nb::object(nb::bool_(false)), [this, &errLog_]() -> nb::object {
        if (!_PreCheckNotification(errLog_, true))
            return nb::bool_(false);
        if (isUserError()) {
            // A superseded user error keeps living with its other owners, without impact.
            if (const std::shared_ptr<_ErrorJournal> old = cee_.exchange(nullptr))
                old->_UpdateErrorImpact(_EI::eNIByLogTypePrecedence);
        }
        bEntry_.store(true);
        cee_.store(errLog_);
        return _CallOnTaskErrorIF(errLog_);
    });
}

nb::object _TaskErrorExtended::_OnErrorNotification(const std::shared_ptr<_ErrorJournal>& errLog_) {
    if (!errLog_ || !_apiMutex())
        return nb::bool_(false);
    if (errLog_->IsMyTaskError(dtaskUID()))
        return _CoreTaskError::_OnErrorNotification(errLog_);
    if (!_PreCheckNotification(errLog_, false))
        return nb::bool_(false);
    return _CallOnTaskErrorIF(errLog_, true);
}

}  // namespace velmor
