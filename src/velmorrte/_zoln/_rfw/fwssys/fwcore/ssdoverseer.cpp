#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ssdoverseer.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ssdlinkduty_envoy.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/ssdlogduty.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"

#include <atomic>

namespace velmor {
namespace {

using OverseerSSysId = _ESubSysID;
using OverseerTransId = _ESingleScopeTransID;

struct OverseerTransRow {
    OverseerTransId trans;
    OverseerSSysId deputies[3];
    int count;
};

// The deputies of each single step, in calling order; the supervisor's own step last,
// so a step that fails at another deputy leaves the supervisor's own state.
constexpr OverseerTransRow kOverseerTransTable[] = {
    {OverseerTransId::eIdle_2_PreIPC, {OverseerSSysId::eLogging, OverseerSSysId::eIPC, OverseerSSysId::eSupervisor}, 3},
    {OverseerTransId::ePreIPC_2_SemiIPC, {OverseerSSysId::eIPC, OverseerSSysId::eSupervisor}, 2},
    {OverseerTransId::eSemiIPC_2_FullIPC, {OverseerSSysId::eIPC, OverseerSSysId::eSupervisor}, 2},
    {OverseerTransId::eReEnter, {OverseerSSysId::eLogging, OverseerSSysId::eIPC, OverseerSSysId::eSupervisor}, 3},
    {OverseerTransId::ePreIPC_2_Idle, {OverseerSSysId::eLogging, OverseerSSysId::eSupervisor}, 2},
    {OverseerTransId::eSemiIPC_2_PreIPC, {OverseerSSysId::eIPC, OverseerSSysId::eSupervisor}, 2},
    {OverseerTransId::eFullIPC_2_SemiIPC, {OverseerSSysId::eIPC, OverseerSSysId::eSupervisor}, 2},
};

constexpr int kOverseerReEnterKey = static_cast<int>(OverseerTransId::eReEnter);

std::atomic<_SSDeputySupervisor*> overseerSingleton{nullptr};

std::shared_ptr<_LcSSysEnvoy> OverseerRealDeputy(OverseerSSysId id_, long long ppass_) {
    if (id_ == OverseerSSysId::eLogging)
        return _SSDeputyLogging::Create(ppass_);
    if (id_ == OverseerSSysId::eIPC)
        return _SSDeputyIPC::Create(ppass_);
    return nullptr;
}

}  // namespace

_SSDeputySupervisor* _SSDeputySupervisor::_Singleton() noexcept { return overseerSingleton.load(); }

OverseerTransId _SSDeputySupervisor::_TransIDOf(_ELcScope tgtScope_, _ELcScope srcScope_) noexcept {
    if (tgtScope_ == srcScope_)
        return OverseerTransId::eReEnter;
    if (LcTransitionalOrder(tgtScope_) < LcTransitionalOrder(srcScope_))
        return static_cast<OverseerTransId>(-(kOverseerReEnterKey + static_cast<int>(srcScope_)));
    return static_cast<OverseerTransId>(kOverseerReEnterKey + static_cast<int>(tgtScope_));
}

std::span<const OverseerSSysId> _SSDeputySupervisor::_DeputiesOf(OverseerTransId transID_) noexcept {
    for (const OverseerTransRow& row : kOverseerTransTable)
        if (row.trans == transID_)
            return {row.deputies, static_cast<std::size_t>(row.count)};
    return {};
}

std::shared_ptr<_SSDeputySupervisor> _SSDeputySupervisor::Create(long long ppass_,
                                                                 std::shared_ptr<_SSConfigSupervisor> ssysCfgSupv_,
                                                                 const _DeputyMaker& maker_) {
    auto supv = std::make_shared<_SSDeputySupervisor>(ppass_);
    supv->_Setup(std::move(ssysCfgSupv_), maker_);
    return supv;
}

void _SSDeputySupervisor::_Setup(std::shared_ptr<_SSConfigSupervisor> ssysCfgSupv_, const _DeputyMaker& maker_) {
    // The table exists before the base's checks: a refusal there runs our clean-up hook.
    ad_.emplace();
    _Construct(_ESubSysID::eSupervisor, _ELcScope::eFullIPC);
    if (!deputyID())
        return;
    if (overseerSingleton.load()) {
        CleanUpByOwnerRequest(_myPPass());
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00001);
        return;
    }
    if (!ssysCfgSupv_) {
        CleanUpByOwnerRequest(_myPPass());
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00002);
        return;
    }
    if (!_CreateDeputies(maker_ ? maker_ : _DeputyMaker(OverseerRealDeputy))) {
        CleanUpByOwnerRequest(_myPPass());
        return;
    }
    s_ = std::move(ssysCfgSupv_);
    overseerSingleton.store(this);
}

bool _SSDeputySupervisor::_CreateDeputies(const _DeputyMaker& maker_) {
    const long long pass = _myPPass().value_or(0);
    for (const _EnumEntry& entry : _EnumTable<OverseerSSysId>::entries) {
        const auto id = static_cast<OverseerSSysId>(entry.value);
        if (_IsTLSubsystem(id) || !_IsCoreMember(id) || _IsSupervisor(id))
            continue;
        std::shared_ptr<_LcSSysEnvoy> deputy = maker_(id, pass);
        if (!deputy || !deputy->deputyID()) {
            if (deputy)
                deputy->CleanUpByOwnerRequest(pass);
            break;
        }
        ad_->emplace_back(*deputy->deputyID(), std::move(deputy));
    }
    if (numSubsystems() == _GetCoreMembersCount() - 1)
        return true;
    vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00006);
    return false;
}

int _SSDeputySupervisor::numSubsystems() const noexcept {
    if (!deputyID() || !ad_)
        return 0;
    return static_cast<int>(ad_->size());
}

_LcSSysEnvoy* _SSDeputySupervisor::_DeputyOf(OverseerSSysId id_) noexcept {
    if (id_ == OverseerSSysId::eSupervisor)
        return this;
    if (!ad_)
        return nullptr;
    for (const auto& [id, deputy] : *ad_)
        if (id == id_)
            return deputy.get();
    return nullptr;
}

bool _SSDeputySupervisor::SwitchLcScope(_ELcScope tgtScope_, _ELcScope srcScope_, bool bForceReinject_, bool bFinalize_) {
    if (!deputyID())
        return false;
    for (const OverseerSSysId id : _DeputiesOf(_TransIDOf(tgtScope_, srcScope_))) {
        _LcSSysEnvoy* deputy = _DeputyOf(id);
        if (!deputy || deputy->isDeputyFailed()) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00003);
            return false;
        }
        const std::shared_ptr<_FwSSysConfigBase> cfg = s_ ? s_->GetSubSystemConfig(id) : nullptr;
        if (!cfg) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00004);
            return false;
        }
        if (!deputy->ProcLcScopeUpdateRequest(tgtScope_, srcScope_, cfg, bForceReinject_, bFinalize_) ||
            deputy->isDeputyFailed()) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00005);
            return false;
        }
    }
    return true;
}

void _SSDeputySupervisor::_CleanUpByOwnerRequest() {
    _SSDeputySupervisor* self = this;
    (void)overseerSingleton.compare_exchange_strong(self, nullptr);  // another's registration stays
    if (ad_) {
        const long long pass = _myPPass().value_or(0);
        // Moved out first: a deputy's clean-up must not find itself still in the table.
        auto deputies = std::move(*ad_);
        ad_->clear();
        for (auto& [id, deputy] : deputies)
            if (deputy)
                deputy->CleanUpByOwnerRequest(pass);
        s_.reset();
        ad_.reset();
    }
    _LcSSysEnvoy::_CleanUpByOwnerRequest();
}

}  // namespace velmor
