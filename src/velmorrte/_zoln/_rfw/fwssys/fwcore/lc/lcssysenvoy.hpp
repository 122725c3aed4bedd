#pragma once
// _LcSSysEnvoy: the base of the subsystem deputies. For each step of the lifecycle
// scope it derives one dependency-injection command for its subsystem, lets the deputy
// carry it out (_ProcDeputyCmd) and records the outcome as the deputy's state. A deputy
// holds no lock: the deputy supervisor drives it during scope switches, one at a time.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <memory>
#include <optional>

namespace velmor {

class _FwSSysConfigBase;

#define VELMOR_LC_SSYS_ENVOY_STATES_(X) X(eSSysDFailed, -1) X(eIdle, 0) X(eInjected, 1) X(eReInjected, 2) X(eDeInjected, 3)
VELMOR_ENUM_CLASS(_ELcSSysEnvoyState, int, VELMOR_LC_SSYS_ENVOY_STATES_)
#undef VELMOR_LC_SSYS_ENVOY_STATES_

// The command a scope step derives for a deputy of highest scope highest_; bIdle_ is
// whether the deputy is still idle.
[[nodiscard]] _EDepInjCmd _DeriveDepInjCmd(_ELcScope tgt_, _ELcScope src_, _ELcScope highest_, bool bIdle_,
                                                         bool bForceReinject_, bool bFinalize_);

class _LcSSysEnvoy : public _ProtAbsSlotsObject {
public:
    using _ELcSSysEnvoyState = velmor::_ELcSSysEnvoyState;

    // Fields none until _Construct; the owner's pass keeps the clean-up ban on.
    explicit _LcSSysEnvoy(long long ppass_) noexcept : _ProtAbsSlotsObject(ppass_) {}

    // The checks of the construction, run once the object is complete, so that a
    // refusal's clean-up runs the deputy's own hook: a subsystem id that is no member
    // (VFE_00405) or a highest scope that is none or eIdle (VFE_00406) is reported and
    // leaves the deputy without fields.
    void _Construct(std::optional<_ESubSysID> eSSysID_, std::optional<_ELcScope> highestScope_);

    [[nodiscard]] bool isDeputyIdle() const noexcept { return st_ == _ELcSSysEnvoyState::eIdle; }
    [[nodiscard]] bool isDeputyFailed() const noexcept { return st_ == _ELcSSysEnvoyState::eSSysDFailed; }
    [[nodiscard]] std::optional<_ESubSysID> deputyID() const noexcept { return sid_; }
    [[nodiscard]] std::optional<_ELcScope> highestScope() const noexcept { return hs_; }
    [[nodiscard]] std::optional<_ELcSSysEnvoyState> _deputyState() const noexcept { return st_; }

    // False for a deputy without fields, and after reporting a scope that is none
    // (VFE_00407); True when the step asks nothing of the deputy; else the deputy's
    // result, from which the state follows. An exception of the deputy passes through
    // and leaves the state.
    [[nodiscard]] bool ProcLcScopeUpdateRequest(std::optional<_ELcScope> tgtScope_, std::optional<_ELcScope> srcScope_,
                                                const std::shared_ptr<_FwSSysConfigBase>& subsysCfg_,
                                                bool bForceReinject_ = false, bool bFinalize_ = false);

    // Carries a command out; dinjCmd_ none stands for a value that is no command.
    [[nodiscard]] virtual bool _ProcDeputyCmd(std::optional<_ELcScope> tgtScope_, std::optional<_EDepInjCmd> dinjCmd_,
                                              const std::shared_ptr<_FwSSysConfigBase>& subsysCfg_);

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUpByOwnerRequest || hook_ == _EAOHook::eToString;
    }
    void _CleanUpByOwnerRequest() override;
    [[nodiscard]] std::string _ToString() override { return std::string(_CommonDefines::_STR_EMPTY); }

    void _SetInjected() noexcept { st_ = _ELcSSysEnvoyState::eInjected; }
    void _SetReInjected() noexcept { st_ = _ELcSSysEnvoyState::eReInjected; }
    void _SetDeInjected() noexcept { st_ = _ELcSSysEnvoyState::eDeInjected; }
    void _SetFailed() noexcept { st_ = _ELcSSysEnvoyState::eSSysDFailed; }

private:
    // The scope-switching thread's alone.
    std::optional<_ELcScope> hs_;
    std::optional<_ELcSSysEnvoyState> st_;
    std::optional<_ESubSysID> sid_;
};

}  // namespace velmor
