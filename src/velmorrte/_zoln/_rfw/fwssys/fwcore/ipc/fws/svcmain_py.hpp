#pragma once
// What the parts of the Python class _SvcMain share: the operations over the instance
// (self_) that the hooks, the shutdown actions and the error-handler callback call, and
// the attributes each part contributes. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfaulthandler.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/enums.hpp"

#include <memory>
#include <optional>

VELMOR_PY_ENUM_CASTER(velmor::_EPcFaultHandlerCBID)

namespace velmor {

enum class _EExecutionCmdID : int;
class _AbsRunnable;
class _SvcMain;

// The C++ objects behind the instance self_ that a hook reads, found once per hook call:
// the main service, or for any other object handed to the class's methods the runnable it
// carries (null: none). The holder keeps self_ for as long as it keeps them.
struct _SvmParts {
    explicit _SvmParts(nanobind::handle self_);
    // The same where the caller found rbl_, self_'s runnable, and task_, a view of its
    // driving task standing with no Python code run since (null: none).
    _SvmParts(nanobind::handle self_, const std::shared_ptr<_AbsRunnable>& rbl_, const _RblTaskView* task_);
    [[nodiscard]] _AbsRunnable* rbl() const noexcept;
    // The view of the driving task that the hook's state questions share: made by the
    // first, made anew only when Python code run since replaced the task or changed its
    // class; each question reads the phase anew. The caller's view is taken as it stands
    // until a step says it may have run Python code (Passed).
    [[nodiscard]] const _RblTaskView& Task(nanobind::handle self_) const;
    // What a step ran: bInCpp_, C++ alone.
    void Passed(bool bInCpp_) const noexcept { fresh_ = fresh_ && bInCpp_; }

    std::shared_ptr<_SvcMain> svc;
    std::shared_ptr<_AbsRunnable> other;  // set only without svc

private:
    mutable const _RblTaskView* task_ = nullptr;  // own_'s, or the caller's
    mutable std::optional<_RblTaskView> own_;
    mutable bool fresh_ = false;  // task_ is the caller's, no Python code run since
};

// The command the service's execution state maps to.
[[nodiscard]] _EExecutionCmdID _SvmMapped(nanobind::handle self_, const _SvmParts& parts_);
// Passes one lifecycle failure to the service's lifecycle delegate client.
void _SvmNotifyLcFailure(nanobind::handle self_, nanobind::handle failedCompID_, nanobind::handle frcError_,
                         nanobind::handle atask_);
// Whether the framework main task may go on with its error processing.
[[nodiscard]] _EExecutionCmdID _SvmCheckFeasibility(nanobind::handle self_, const _SvmParts& parts_, nanobind::handle cbID_,
                                                    nanobind::handle curFE_);
// The foreign fatal errors: the hand-over, or the pruning and harvest with the reports.
[[nodiscard]] _EExecutionCmdID _SvmProcFFErrors(nanobind::handle self_, const _SvmParts& parts_, nanobind::handle lstFFErrors_,
                                                bool bOnErrHdlrCallback_, bool bIgnoreFeasibility_);

// The shutdown action, the failure notification, the feasibility and the processing of
// foreign fatal errors as attributes of the class.
[[nodiscard]] _PyAttrs _SvmFailureAttrs();
// The runnable hooks: run cycle, message hooks, run progress, error-handler callback
// and the two cease hooks.
[[nodiscard]] _PyAttrs _SvmHookAttrs();

}  // namespace velmor
