// The log manager's life: construction and announcement, the one instance, the
// queries on its configuration, its text form and its clean-up.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirector.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_kpi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirector_kpi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

namespace nb = nanobind;

namespace velmor {

_LogDirectorStartup _LogDirectorStartupOf(const _FwStartupSetup& setup_) {
    return {.bValid = setup_._isValid(),
            .levels = {.fwLogLevel = setup_._fwLogLevel(),
                       .userLogLevel = setup_._userLogLevel(),
                       .bReleaseMode = setup_._isReleaseModeEnabled()}};
}

// Built in two steps because publishing needs a shared owner, which does not exist yet inside a
// constructor. Construct reports most failures by returning early, so the director handed back may
// hold no data: callers check isValid().
std::shared_ptr<_LogDirector> _LogDirector::_Create(std::shared_ptr<_ILcDelegate> lcpxy_,
                                                    const std::optional<_LogDirectorStartup>& startupCfg_) {
    auto director = std::make_shared<_LogDirector>();
    director->Construct(director, std::move(lcpxy_), startupCfg_);
    return director;
}

std::shared_ptr<_LogDirector> _LogDirector::_GetInstance(std::shared_ptr<_ILcDelegate> lcpxy_,
                                                         const std::optional<_LogDirectorStartup>& startupCfg_) {
    if (auto published = std::dynamic_pointer_cast<_LogDirector>(GetInstance()))
        return published;
    if (GetInstance())
        return nullptr;  // another kind of director holds the slot
    std::shared_ptr<_LogDirector> director = _Create(std::move(lcpxy_), startupCfg_);
    if (!director->isValid()) {
        director->DoCleanUp(true);
        return nullptr;
    }
    // The slot is read again, so the caller gets what is published now, and null if it was
    // withdrawn in between.
    return std::dynamic_pointer_cast<_LogDirector>(GetInstance());
}

void _LogDirector::Construct(const std::shared_ptr<_LogDirector>& self_, std::shared_ptr<_ILcDelegate> lcpxy_,
                             const std::optional<_LogDirectorStartup>& startupCfg_) {
    if (GetInstance()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00437);
        return;
    }
    // The order protects the reads: the pointer and the optional are each tested before they are
    // used.
    if (!lcpxy_ || lcpxy_->_PxyHasLcAnyFailureState() || !startupCfg_ || !startupCfg_->bValid) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00438);
        return;
    }
    auto data = std::make_shared<_LogDirectorData>(startupCfg_->levels);
    if (!data->isValid())
        return;  // the data reported why; nothing was published
    // Stored before the later steps: _ToString reads the levels through d_, and DoCleanUp undoes
    // nothing while d_ is empty.
    d_.store(data);
    _PcSetLcDelegate(lcpxy_);
    if (!_RPSetUp(data)) {
        DoCleanUp(true);
        return;
    }
    bool failed = false;
    try {
        // The announcement comes before publishing, so a director whose announcement throws is not
        // put in the slot.
        try {
            const std::string text =
                _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogDirector_AddLog_FmtStr_02), _ToString());
            (void)_AddLogOutcome(_ELogType::DBG, {.msg = text});
            if (!_PublishInstance(self_))
                failed = true;  // another director was published meanwhile
        } catch (const nb::python_error&) {
            failed = true;  // the host's exception (a plain-logging system exit included) is the mark of the failure
        } catch (const std::exception&) {
            failed = true;
        }
    } catch (...) {
        // Handling the failure failed in turn: still nothing may stay half set up.
        DoCleanUp(true);
        throw;
    }
    if (failed) {
        DoCleanUp(true);
        // Reported after the clean-up, which when called with true leaves the vlogapi history
        // alone.
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00440);
        return;
    }
    // Reached on full success alone; _CleanUp measures the lifetime from this mark.
    _RecordKpi(_ELcKpiID::eLogApiCreate);
}

// The local shared_ptr keeps the director alive while its own clean-up takes it out of the slot.
void _LogDirector::_ClsDepInjection(_EDepInjCmd) {
    if (const std::shared_ptr<_AbsLogDirector> director = GetInstance())
        director->CleanUp();
}

// One load serves the whole query, so a clean-up on another thread cannot free the data under it.
// Without data the answer is false.
bool _LogDirector::_isReleaseModeEnabled() const {
    const auto d = d_.load();
    const auto cfg = d ? d->logConf() : std::nullopt;
    return cfg && cfg->bRM;
}

std::optional<_ELogLevel> _LogDirector::_logLevel() const {
    const auto d = d_.load();
    const auto cfg = d ? d->logConf() : std::nullopt;
    return cfg ? std::optional(cfg->eLL) : std::nullopt;
}

std::optional<_ELogLevel> _LogDirector::_userLogLevel() const {
    const auto d = d_.load();
    const auto cfg = d ? d->logConf() : std::nullopt;
    return cfg ? std::optional(cfg->eULL) : std::nullopt;
}

// The two levels come from separate loads, so a clean-up in between can leave just one of them;
// the text is then empty.
std::string _LogDirector::_ToString() {
    const std::optional<_ELogLevel> fw = _logLevel();
    const std::optional<_ELogLevel> user = _userLogLevel();
    if (!fw || !user)
        return std::string(_CommonDefines::_STR_EMPTY);
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogDirector_ToString_01), std::string("_LogDirector"),
                       CompactName(*fw), CompactName(*user));
}

// The exchange lets a single caller take the data: a second or concurrent call finds null and
// returns. The slot is given up before the data is cleaned, and this is passed along because the
// clean-up also runs for directors that never got the slot.
void _LogDirector::DoCleanUp(bool bSkipVLogCleanup_) {
    const std::shared_ptr<_LogDirectorData> d = d_.exchange(nullptr);
    if (!d)
        return;
    (void)_WithdrawInstance(this);
    _PcSetLcDelegate(nullptr, true);
    d->CleanUp();
    if (!bSkipVLogCleanup_)
        vlogapi::_ClearLogHistory();
}

// The destroy mark must be recorded before the span up to it is asked for, and the KPI line and
// summary go out while the data is still in d_. DoCleanUp() then clears the vlogapi history too,
// and the base classes follow last.
void _LogDirector::_CleanUp() {
    if (_HasStartupKpiBook()) {
        _RecordKpi(_ELcKpiID::eLogApiDestroy);
        if (const std::optional<std::string> lifetime = _KpiSpanText(_ELcKpiID::eLogApiDestroy, _ELcKpiID::eLogApiCreate))
            vlogapi::_LogKPI(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogDirector_Shutdown_Finished), *lifetime), true);
        _PrintSummary(true);
    }
    DoCleanUp();
    _FwFaultRp::_CleanUp();
    _AbsLogDirector::CleanUp();
}

// The vlogapi history is cleared even when this director has no data left.
void _LogDirector::_ClearLogHistory() {
    vlogapi::_ClearLogHistory();
    if (const auto d = d_.load())
        d->_ClearLogHistory();
}

}  // namespace velmor
