#pragma once
// _SSDeputySupervisor: the deputy of the supervisor subsystem and owner of the logging
// and IPC deputies. Each scope step goes to the deputies the transition table names,
// in its order, and stops at the first that fails. Takes no lock: the dependency
// manager drives it from the scope-switching thread, one step at a time.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcssysenvoy.hpp"

#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace velmor {

class _SSConfigSupervisor;

#define VELMOR_SINGLE_SCOPE_TRANS_IDS_(X)                                                                     \
    X(ePreIPC_2_Idle, -11001) X(eSemiIPC_2_PreIPC, -11002) X(eFullIPC_2_SemiIPC, -11003) X(eReEnter, 11000) \
    X(eIdle_2_PreIPC, 11001) X(ePreIPC_2_SemiIPC, 11002) X(eSemiIPC_2_FullIPC, 11003)
VELMOR_ENUM_CLASS(_ESingleScopeTransID, int, VELMOR_SINGLE_SCOPE_TRANS_IDS_)
#undef VELMOR_SINGLE_SCOPE_TRANS_IDS_

class _SSDeputySupervisor final : public _LcSSysEnvoy {
public:
    using _ESingleScopeTransID = velmor::_ESingleScopeTransID;
    // Builds the deputy of a core subsystem with the supervisor's pass; null for an id
    // without one. Tests hand in recording deputies.
    using _DeputyMaker = std::function<std::shared_ptr<_LcSSysEnvoy>(_ESubSysID, long long)>;

    explicit _SSDeputySupervisor(long long ppass_) noexcept : _LcSSysEnvoy(ppass_) {}

    // The supervisor exists in any case; a refused one is cleaned up, reported and has
    // no deputyID. ssysCfgSupv_ null stands for an argument of another type.
    [[nodiscard]] static std::shared_ptr<_SSDeputySupervisor> Create(long long ppass_,
                                                                     std::shared_ptr<_SSConfigSupervisor> ssysCfgSupv_,
                                                                     const _DeputyMaker& maker_ = {});

    // The step from srcScope_ to tgtScope_, and the deputies that take part in it.
    [[nodiscard]] static _ESingleScopeTransID _TransIDOf(_ELcScope tgtScope_, _ELcScope srcScope_) noexcept;
    [[nodiscard]] static std::span<const _ESubSysID> _DeputiesOf(_ESingleScopeTransID transID_) noexcept;

    [[nodiscard]] int numSubsystems() const noexcept;
    // False without a call when cleaned up; else whether every deputy of the step
    // succeeded. The walk stops at the first deputy that fails (reported).
    [[nodiscard]] bool SwitchLcScope(_ELcScope tgtScope_, _ELcScope srcScope_, bool bForceReinject_ = false,
                                     bool bFinalize_ = false);

    // The construction's checks and the deputies, once the object is owned (a refusal's
    // clean-up may run through its face). maker_ empty: the real deputies.
    void _Setup(std::shared_ptr<_SSConfigSupervisor> ssysCfgSupv_, const _DeputyMaker& maker_);

    void _CleanUpByOwnerRequest() override;

    // The registered supervisor, or null.
    [[nodiscard]] static _SSDeputySupervisor* _Singleton() noexcept;

private:
    [[nodiscard]] bool _CreateDeputies(const _DeputyMaker& maker_);
    [[nodiscard]] _LcSSysEnvoy* _DeputyOf(_ESubSysID id_) noexcept;

    // The scope-switching thread's alone; table in insertion order, none once released.
    std::shared_ptr<_SSConfigSupervisor> s_;
    std::optional<std::vector<std::pair<_ESubSysID, std::shared_ptr<_LcSSysEnvoy>>>> ad_;
};

}  // namespace velmor
