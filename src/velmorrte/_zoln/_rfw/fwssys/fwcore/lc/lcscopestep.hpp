#pragma once
// _LcScopeStepper: the dependency manager's lifecycle scope. One call moves it by at
// most one step, re-enters or finalizes it: the step is checked against the lifecycle
// state and the failure history, handed to the deputy supervisor, and the new scope is
// kept only when the step succeeded. The guard thread's alone; takes no lock.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

class _LcPhase;
class _SSDeputySupervisor;

class _LcScopeStepper {
public:
    // The lifecycle state as the guard has it now, read without the guard's lock.
    using _PhaseOfGuard = std::function<std::shared_ptr<_LcPhase>()>;
    // The text form of the exception being handled, as a failed switch reports it;
    // called inside a handler only. Empty: the C++ exception's own text.
    using _XcpText = std::function<std::string()>;

    // Starts at eIdle; invalid (every step NOK, nothing recorded) without a supervisor.
    _LcScopeStepper(std::shared_ptr<_SSDeputySupervisor> sd_, _PhaseOfGuard phase_, _XcpText xcpText_ = {}) noexcept;

    [[nodiscard]] std::optional<_ELcScope> lcScope() const noexcept { return s_; }

    // eContinueOrOK or eStopOrNOK. A refused step (no scope, a stopped lifecycle, more
    // than one step, a failed one) is recorded while the set-up runs; a failed switch
    // is recorded then and reported always. Raises nothing; the scope stays on NOK.
    [[nodiscard]] _EExecutionCmdID UpdateLcScope(std::optional<_ELcScope> tgtScope_, bool bForceReinject_ = false,
                                                 bool bFinalize_ = false);

    // Forgets the supervisor, the guard and the scope; the owner releases the supervisor.
    void _Clear() noexcept;

private:
    [[nodiscard]] std::optional<_EFwErrorCode> _PreCheck(std::optional<_ELcScope> tgtScope_, bool& bSkip_) const;

    std::shared_ptr<_SSDeputySupervisor> sd_;
    _PhaseOfGuard phase_;
    _XcpText xcpText_;
    std::optional<_ELcScope> s_;
};

}  // namespace velmor
