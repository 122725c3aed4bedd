// The lifecycle manager object: construction, release, text form, the private queries
// and the set-up runner.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_kpi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/afwfacility.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/hostlocks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdepdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/iflogrdhost.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/enum_table.hpp"
#include "velmorrte/support/text_format.hpp"

namespace nb = nanobind;

namespace velmor {

// Claims the single process-wide manager slot, equips the manager with its locks, phase history,
// guard and helpers, and takes all of it down again. _Create makes the object, shows it to the
// caller's callback and then runs _Construct, where a refusal or failure ends in
// CleanUpByOwnerRequest. The dependency manager, delegate and monitor come later from the set-up,
// so release and queries must cope with their absence. A query that finds its field empty answers
// with none, null or another neutral value.
std::atomic<std::shared_ptr<_LcManager>> _LcManager::sgltn_;

// ---- The set-up runner.

_LcManager::_LcDirectorSetupRunner::_LcDirectorSetupRunner(std::optional<long long> ppass_, _LogValue startOptions_,
                                                           _LogValue mainXT_)
    : a_(std::move(startOptions_)), m_(std::move(mainXT_)), p_(ppass_), bS_(false) {}

std::optional<long long> _LcManager::_LcDirectorSetupRunner::_p() const {
    std::lock_guard lock(mtx_);
    return p_;
}
_LogValue _LcManager::_LcDirectorSetupRunner::_m() const {
    std::lock_guard lock(mtx_);
    return m_;
}
_LogValue _LcManager::_LcDirectorSetupRunner::_a() const {
    std::lock_guard lock(mtx_);
    return a_;
}
std::optional<bool> _LcManager::_LcDirectorSetupRunner::_bS() const {
    std::lock_guard lock(mtx_);
    return bS_;
}
void _LcManager::_LcDirectorSetupRunner::_bS(std::optional<bool> val_) {
    std::lock_guard lock(mtx_);
    bS_ = val_;
}
void _LcManager::_LcDirectorSetupRunner::_CleanUp() {
    // Declared outside the locked block because dropping a host value can run host code, which
    // must not happen while mtx_ is held.
    _LogValue a;
    _LogValue m;
    {
        std::lock_guard lock(mtx_);
        // The exchange leaves a definite empty value behind, which _a() and _m() then return after
        // the clean-up.
        a = std::exchange(a_, {});
        m = std::exchange(m_, {});
        p_.reset();
        bS_.reset();
    }
}  // the host values are dropped after the lock

// ---- Shared helpers.

nb::object _LcKpiMember(_ELcKpiID kpi_) {
    // The host enum must spell its members as the C++ one does. The temporary string gives attr a
    // terminated name and lives until the expression ends.
    return nb::module_::import_(modpath::lcxphase).attr("_ELcKpiID").attr(std::string(_EnumName(kpi_)).c_str());
}

// Drops the one-letter prefix: eIdle gives "Idle", and no scope gives "None". An empty enumerator
// name would make substr throw.
std::string _LcScopeCompactName(std::optional<_ELcScope> scope_) {
    return scope_ ? std::string(_EnumName(*scope_)).substr(1) : std::string("None");
}

// ---- Construction.

_LcManager::_LcManager(_Token, long long ppass_)
    : _FwApiDirector(ppass_), pp_(ppass_), xd_(std::make_shared<_LcXPhaseDriver>(ppass_)), rs_(_HCLZ::_Create()) {}

std::shared_ptr<_LcManager> _LcManager::_Create(std::optional<long long> ppass_, std::shared_ptr<_FwStartupRules> suPolicy_,
                                                nb::handle startOptions_,
                                                const std::function<void(const std::shared_ptr<_LcManager>&)>& made_) {
    // The object needs a shared owner before _Construct runs, since that calls shared_from_this.
    auto mgr = std::make_shared<_LcManager>(_Token{}, ppass_.value_or(0));
    if (made_)
        made_(mgr);
    if (ppass_)
        mgr->_Construct(std::move(suPolicy_), startOptions_);
    return mgr;
}

void _LcManager::_Construct(std::shared_ptr<_FwStartupRules> suPolicy_, nb::handle startOptions_) {
    const auto self = std::static_pointer_cast<_LcManager>(shared_from_this());
    // The test and the claim are one step, so two racing constructions never both win.
    std::shared_ptr<_LcManager> none;
    if (!sgltn_.compare_exchange_strong(none, self)) {
        // The losing manager's release finds another holder in the slot and leaves it and the peek
        // pointer alone. It has no phase history yet, so the release also returns early.
        CleanUpByOwnerRequest(pp_);
        _LcFailure::CheckSetLcSetupFailure(_EFwErrorCode::FE_LCSF_047);
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00359);
        return;
    }
    // The release store pairs with the acquire loads of the presence checks, which read this
    // pointer instead of taking a reference.
    sgltnPeek_.store(this, std::memory_order_release);

    const std::shared_ptr<_KpiLogBook> kpi = _KpiLogBook::_GetStartupKPI();
    if (kpi)
        (void)kpi->AddKPI(_LcKpiMember(_ELcKpiID::eLcConfigStart));

    auto la = std::make_shared<_LcRecLock>();
    la_.store(la);
    ld_.store(std::make_shared<_LcRecLock>());
    // The connector base gets the same lock object that la_ holds, so API calls and the manager
    // exclude each other; ld_ stays a separate lock.
    _FwCNSetFwApiLock(la);

    const _ELcScope target = _LcConfig::GetTargetScope();
    const std::shared_ptr<_LcXPhaseHistory> xh = _LcFailure::_GetLcXPhaseHistory();
    xh_.store(xh);

    // The first failing check decides the code, and the null test of xh must lead because the next
    // test dereferences it. Reporting waits until the manager has been released.
    std::optional<_EFwErrorCode> refused;
    if (!xh || !xh->IsLcExecutionStateSet(_ELcXPhase::ePreConfigPhase))
        refused = _EFwErrorCode::FE_LCSF_092;
    else if (!startOptions_.is_none() && !PyList_Check(startOptions_.ptr()))
        refused = _EFwErrorCode::FE_LCSF_093;
    else if (target == _ELcScope::eIdle)  // the C++ target is always a scope: no FE_LCSF_094
        refused = _EFwErrorCode::FE_LCSF_095;

    if (refused) {
        CleanUpByOwnerRequest(pp_);
    } else {
        const std::shared_ptr<_LcWarden> guard = _LcWarden::_Create(pp_, self);
        // Making the guard can itself record a failure, so the failure record decides here and not
        // the returned pointer.
        if (_LcFailure::IsLcNotErrorFree()) {
            // The guard is not in gi_ yet, so the manager's own release would not reach it.
            if (guard)
                guard->CleanUpByOwnerRequest(pp_);
            CleanUpByOwnerRequest(pp_);
        } else {
            // These fields are filled on the error-free path alone. After a refusal the release
            // therefore finds no policy or KPI book to clean up; the manager merely drops its
            // reference to the policy.
            gi_.store(guard);
            kpi_.store(kpi);
            sdh_.store(std::make_shared<_LcSDHelper>());
            sup_.store(std::move(suPolicy_));
        }
    }

    const bool bFailed = refused.has_value() || _LcFailure::IsLcNotErrorFree();
    // A failure already on record is kept; the refusal's code is entered only where there is none.
    if (bFailed && refused && _LcFailure::IsLcErrorFree())
        _LcFailure::CheckSetLcSetupFailure(*refused);
    if (refused)
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00361);

    // The outcome is set before the run state is handed on, so the two receivers get one that
    // already carries it. Both share the object that rs_ keeps.
    rs_->_HMLZBC({.bFailure_ = bFailed});
    _FwSSCommon::_HMDivCG(rs_);
    _VLoggingImpl::_HMDivCG(rs_);
}

// ---- Release.

void _LcManager::_CleanUpByOwnerRequest() {
    std::shared_ptr<_LcManager> me = std::static_pointer_cast<_LcManager>(shared_from_this());
    // Only the slot's holder runs the base clean-up, so a repeated release skips it. On a mismatch
    // the exchange overwrites me with the current holder, so me must not be taken for this manager
    // afterwards.
    if (sgltn_.compare_exchange_strong(me, nullptr)) {
        const _LcManager* released = this;
        (void)sgltnPeek_.compare_exchange_strong(released, nullptr, std::memory_order_acq_rel);
        _FwApiDirector::_CleanUpByOwnerRequest();
    }

    // The delegate is released before the dependency manager, and only while the latter exists;
    // guard, monitor and policy follow. The fields are emptied further down, as these calls still
    // reach their objects through them.
    if (_dm()) {
        if (const auto pi = _pi())
            pi->CleanUpByOwnerRequest(pp_);
        _dm()->CleanUpByOwnerRequest(pp_);
    }
    if (const auto gi = _gi())
        gi->CleanUpByOwnerRequest(pp_);
    if (hpDivBE_())
        _mi()->CleanUpByOwnerRequest(pp_);
    if (const auto sup = _sup())
        sup->CleanUpByOwnerRequest(pp_);
    if (const auto kpi = _kpi())
        kpi->CleanUp();
    if (const auto sdh = _sdh())
        sdh->CleanUp();
    if (!_xh())
        return;  // construction ended before it found the history: at most the locks are set

    // The host's main task is dropped attached, whichever thread releases.
    std::shared_ptr<const _LogValue> m = m_.exchange(nullptr);
    s_.store(nullptr);
    dm_.store(nullptr);
    gi_.store(nullptr);
    la_.store(nullptr);
    ld_.store(nullptr);
    mi_.store(nullptr);
    // Makes _ts() answer none again, as before the first scope was set.
    ts_.store(kNoScope, std::memory_order_release);
    pi_.store(nullptr);
    xh_.store(nullptr);
    kpi_.store(nullptr);
    sdh_.store(nullptr);
    sup_.store(nullptr);
}

// ---- Text form and statics.

const std::string& _LcManager::_MSG_PREFIX() {
    // Whatever the text database answers on the first call stays for the process, so that call
    // must come after the database exists.
    static const std::string prefix = _FwTDbCore::GetText(_EFwPhraseID::eLcManager_MsgPrefix);
    return prefix;
}

std::optional<std::string> _LcManager::_Render() {
    const std::shared_ptr<_LcDepManager> dm = _dm();
    if (!dm)
        return std::nullopt;
    const std::optional<_ELcScope> ts = _ts();
    // Reads dm_ a second time: if a release empties it in between, the text shows "Idle" as the
    // current scope.
    const std::optional<_ELcScope> cur = curLcScope_();
    const std::shared_ptr<_LcPhase> phase = lcPhase_();
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLcManager_ToString), _LcScopeCompactName(ts),
                       _LcScopeCompactName(cur), phase ? phase->_ToString() : std::string("None"));
}

_LogValue _LcManager::_m() const {
    const std::shared_ptr<const _LogValue> m = m_.load();
    return m ? *m : _LogValue();
}

// ---- Private queries and setters.

bool _LcManager::hpDivBC_() const {
    // One missing part is enough for true: no registered manager, no guard, no monitor, or a run
    // state that says so. The plain pointer read comes first as the cheapest.
    return hpDivBD_() || gi_.get() == nullptr || !mi_.load() || rs_->_HMLZAC();
}

std::shared_ptr<_LcPhase> _LcManager::lcPhase_() const {
    const std::shared_ptr<_LcWarden> gi = gi_.load();
    // The true argument bypasses the API lock, so this may be called where waiting for la_ is
    // forbidden.
    return gi ? gi->_GGetLcPhase(true) : nullptr;
}

std::optional<_ELcScope> _LcManager::curLcScope_() const {
    const std::shared_ptr<_LcDepManager> dm = dm_.load();
    return dm ? dm->lcScope() : std::optional<_ELcScope>(_ELcScope::eIdle);
}

std::shared_ptr<_ILogRDService> _LcManager::GetLogRDService_(bool bEnablePM_) {
    if (!_FwSSCommon::_IsLogRDActiveServiceRequired() || !_CFwsTable::_IsDefinedFws(_EFwsID::eSvcLogRD))
        return nullptr;
    // The cast gives null for a missing instance as well as for one of another type, hence the
    // test before _EnablePM. Callers see the same null as when the service is not required.
    auto svc = std::dynamic_pointer_cast<_ILogRDService>(_CFwsTable::_GetFwsInstance(_EFwsID::eSvcLogRD));
    if (svc && bEnablePM_)
        svc->_EnablePM();
    return svc;
}

bool _LcManager::SetLcOpState_(_ELcCompID lcCID_, bool bStartStopFlag_, std::shared_ptr<_AbsCoreTask> atask_) {
    const std::shared_ptr<_LcWarden> gi = gi_.load();
    // Without a guard nothing is recorded, and the caller gets the same false as for a change the
    // guard turned down.
    if (!gi)
        return false;
    return gi->_GSetLcOperationalState(lcCID_, bStartStopFlag_, {.task = std::move(atask_)});
}

}  // namespace velmor
