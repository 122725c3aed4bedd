#pragma once
// _LcDepManager: the process-wide dependency manager of one framework start. Its
// construction prints the start preamble, builds the framework and subsystem
// configurations and the deputy supervisor, and takes the first scope step; afterwards
// it keeps the lifecycle scope. Built, stepped and released on the guard thread only;
// takes no lock.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcscopestep.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ssdoverseer.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

class _FwConfig;
class _FwSChoicesImpl;
class _FwStartupRules;
class _SSConfigSupervisor;

// What the construction takes from its caller, beyond the owner pass.
struct _LcDepManagerArgs {
    // Null stands for an argument that is no start-up policy.
    std::shared_ptr<_FwStartupRules> suPolicy;
    // Whether the guard argument is a lifecycle guard; phase reads its state.
    bool bIsLcWarden = false;
    _LcScopeStepper::_PhaseOfGuard phase;
    // Builds start options with the pass: the trial over an empty list (bTrial_), else
    // over the caller's list. May throw; the construction turns that into a failure.
    std::function<std::shared_ptr<_FwSChoicesImpl>(long long ppass_, bool bTrial_)> startOptions;
    // Empty: the real deputies.
    _SSDeputySupervisor::_DeputyMaker deputyMaker;
    // The text form of the exception being handled; called inside a handler only.
    _LcScopeStepper::_XcpText xcpText;
};

class _LcDepManager final : public _ProtAbsSlotsObject {
public:
    // Every field none until _Setup; the creator's pass keeps the clean-up ban on.
    explicit _LcDepManager(long long ppass_) noexcept : _ProtAbsSlotsObject(ppass_) {}

    // The construction, once the object is owned (a refusal's clean-up runs through its
    // face). A failure, an exception of its steps included, is recorded as a set-up
    // failure and leaves the manager cleaned up, with lcScope none; only what the
    // recording of a caught exception raises itself reaches the caller.
    void _Setup(_LcDepManagerArgs args_);

    [[nodiscard]] std::optional<_ELcScope> lcScope() const noexcept;
    [[nodiscard]] const std::shared_ptr<_FwConfig>& fwConfig() const noexcept { return c_; }
    [[nodiscard]] const std::shared_ptr<_SSConfigSupervisor>& subsystemConfigSupervisor() const noexcept { return sc_; }

    // One scope step (see _LcScopeStepper); NOK without a call once invalid.
    [[nodiscard]] _EExecutionCmdID UpdateLcScope(std::optional<_ELcScope> tgtScope_, bool bForceReinject_ = false,
                                                 bool bFinalize_ = false);

    [[nodiscard]] bool _isInvalid() const noexcept { return !h_.has_value(); }

    // The registered manager, or null.
    [[nodiscard]] static _LcDepManager* _Singleton() noexcept;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUpByOwnerRequest || hook_ == _EAOHook::eToString;
    }
    void _CleanUpByOwnerRequest() override;
    // None (nullopt) when invalid; className_ names the face's class.
    [[nodiscard]] std::optional<std::string> _ToStringAs(std::string_view className_) const;
    [[nodiscard]] std::string _ToString() override { return _ToStringAs("_LcDepManager").value_or(std::string()); }

private:
    // The input checks; the code of the first that fails.
    [[nodiscard]] std::optional<_EFwErrorCode> _CheckInputs(const _LcDepManagerArgs& args_) const;
    // The start options of the caller's list, after the preamble; null when none could
    // be built (a failure of the policy or the trial is recorded and reported here).
    [[nodiscard]] std::shared_ptr<_FwSChoicesImpl> _StartOptionsAndPreamble(const _LcDepManagerArgs& args_,
                                                                          long long ownPass_);
    // The steps after the input checks; false when the construction failed and the
    // manager has cleaned itself up.
    [[nodiscard]] bool _Build(const _LcDepManagerArgs& args_);
    void _CleanUpSelf();

    // The guard thread's alone.
    std::optional<long long> h_;
    _LcScopeStepper::_PhaseOfGuard g_;
    std::shared_ptr<_FwConfig> c_;
    std::shared_ptr<_SSConfigSupervisor> sc_;
    std::shared_ptr<_SSDeputySupervisor> sd_;
    // The scope, the guard's state and the deputy supervisor: set together with h_.
    std::unique_ptr<_LcScopeStepper> st_;
};

// The start preamble (with the free-threaded mark on a host without the interpreter
// lock) and the runtime configuration line, as printed at a start.
[[nodiscard]] std::string _LcDepStartPreamble(bool bGilDisabled_);
[[nodiscard]] std::string _LcDepRteConfigLine();

}  // namespace velmor
