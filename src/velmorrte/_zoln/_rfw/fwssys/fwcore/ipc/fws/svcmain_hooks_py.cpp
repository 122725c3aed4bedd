// The main service's runnable hooks: the run cycle, the two message hooks, the run
// progress, the error-handler callback, and the ceasing with the coordinated-shutdown
// gates when the main runner manages them. All on the framework main task's thread but
// the callback, which runs wherever the main task's error handler processes.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcmain.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_xtor.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcmain_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcstopc.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/slots.hpp"
#include "velmorrte/support/text_format.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;
using X = _EExecutionCmdID;

constexpr long long kSvmModePollMS = 20;

std::shared_ptr<_LcMonitorImpl> SvmMonitor(h self_) {
    const std::shared_ptr<_SvcMain> svc = _SvcMainOf(self_);
    return svc ? svc->_lcMonitor() : nullptr;
}

// Read from the task in C++ unless a Python class overrides it: asked on every cycle.
bool SvmIsRunning(h self_, const _SvmParts& parts_) {
    const _AbsRunnable* const rbl = parts_.rbl();
    return rbl ? _RblIsRunning(self_, *rbl, parts_.Task(self_)) : _RblIsRunning(self_);
}

// The main runner takes charge of a coordinated shutdown to come, with its cycle period.
void SvmActivateByMR(h self_) {
    const nb::object mon = self_.attr("_lcMonitorImpl");
    if (!mon.is_none())
        (void)mon.attr("_ActivateCsdsByMR")(self_.attr("_xcard").attr("runPhaseFreqMS"));
}

// Every cycle: the service's C++ objects found once and handed to each step. The command
// the hook's answer converts to: True continues, False stops, None aborts.
X SvmCycle(h self_, const _SvmParts& parts) {
    _SvcMain* const svc = parts.svc.get();
    const std::shared_ptr<_LcMonitorImpl> mon = svc ? svc->_lcMonitor() : nullptr;
    if (!mon || mon->_isCsdsEnabled())
        return X::eStopOrNOK;
    if (const std::shared_ptr<_HCDRS> gate = svc->_fwSSM(); gate && gate->hpDrsAA()) {
        gate->_HMDrsBA();
        return X::eContinueOrOK;
    }
    if (mon->_isCsdsIdle()) {
        SvmActivateByMR(self_);
        parts.Passed(false);
    }
    const X ffe = _SvmProcFFErrors(self_, parts, nb::none(), false, false);
    if (ffe != X::eContinueOrOK)
        return ffe == X::eAbortOrFailed ? X::eAbortOrFailed : X::eStopOrNOK;
    if (!SvmIsRunning(self_, parts))
        return X::eStopOrNOK;
    static constinit const _PySlotName summarySlot("_SvcMain__s");
    nb::object sum = summarySlot.Get(self_);
    if (!sum.is_valid())
        sum = self_.attr(summarySlot.text());  // unset: raises as the look-up does
    _TlbSummary* summary = nullptr;
    // The pass and its report may release or log through Python code.
    parts.Passed(false);
    if (nb::try_cast<_TlbSummary*>(sum, summary) && summary != nullptr) {
        mon->_Update(summary);
        if (const std::optional<std::string>& report = summary->lifeSignAlarmReport())
            logapi::_LogWarning(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_SvcMain_TID_001), *report));
    }
    return SvmIsRunning(self_, parts) ? X::eContinueOrOK : X::eStopOrNOK;
}

nb::object SvmRunExecutable(h self_) {
    const X cmd = SvmCycle(self_, _SvmParts(self_));
    return cmd == X::eAbortOrFailed ? nb::none() : nb::object(nb::bool_(cmd == X::eContinueOrOK));
}

// The same as the run phase's cycle calls it, with the parts it found: the command's own
// member, which the executor takes as it is.
nb::object SvmRunExecutableBody(h self_, const std::shared_ptr<_AbsRunnable>& part_, const _RblDelivery& cycle_) {
    return nb::borrow(_RblMember(SvmCycle(self_, _SvmParts(self_, part_, cycle_.task))));
}

// The run hook, which the run phase's executor calls directly while it is this very method.
_PyAttr SvmRunHook() {
    nb::object fn = _PyMethod("_RunExecutable", &SvmRunExecutable);
    _RblRegisterRunHookBody(fn, &SvmRunExecutableBody);
    return {"_RunExecutable", std::move(fn)};
}

// The main service consumes no messages; one that comes with a filter's callback is
// an internal error.
nb::object SvmProcessMsg(h self_, h callback_, _EFwErrorCode code_) {
    if (!callback_.is_none()) {
        vlogapi::_LogOEC(true, code_);
        return nb::none();
    }
    return nb::bool_(SvmIsRunning(self_, _SvmParts(self_)));
}

nb::object SvmOnRunProgress(h self_, h eRunProgressID_) {
    if (!_PyTruth(self_.attr("_PcIsLcOperable")()))
        return nb::none();
    _ERunProgressID id{};
    if (!_PyIsInstance(eRunProgressID_, _PyEnumClass<_ERunProgressID>::Get()) ||
        !nb::try_cast(eRunProgressID_.attr("value"), id)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00072);
        return nb::none();
    }
    if (id != _ERunProgressID::eReadyToRun)
        return nb::bool_(true);
    const std::shared_ptr<_LcMonitorImpl> mon = SvmMonitor(self_);
    if (mon && mon->_isCsdsIdle())
        SvmActivateByMR(self_);
    // No limit: the lifecycle delegate becomes normal once the framework main task runs,
    // or the coordinated shutdown ends the wait.
    while (!_PyTruth(self_.attr("_PcIsLcDelegateModeNormal")())) {
        _TaskKit::SleepMS(kSvmModePollMS);
        if (mon && mon->_isCsdsEnabled())
            break;
    }
    if (mon && mon->_isCsdsEnabled())
        return nb::bool_(false);
    if (!_PyTruth(self_.attr("_StartFWCs")()))
        return nb::none();
    return nb::bool_(true);
}

nb::object SvmErrorHandlerCallback(h self_, h cbID_, h curFE_, h lstFFE_) {
    const _SvmParts parts(self_);
    const X feasible = _SvmCheckFeasibility(self_, parts, cbID_, curFE_);
    if (feasible != X::eContinueOrOK)
        return nb::cast(feasible);
    if (!_PyEquals(cbID_, nb::cast(_EPcFaultHandlerCBID::eProcessObservedForeignFatalErrors))) {
        _SvmNotifyLcFailure(self_, nb::cast(_ELcCompID::eFwHub), curFE_, self_.attr("_dTask"));
        return nb::cast(_SvmMapped(self_, parts));
    }
    return nb::cast(_SvmProcFFErrors(self_, parts, lstFFE_, true, false));
}

// The three gates over the tasks' cease blocks, each opened while the coordinated
// shutdown still runs; the coordinated shutdown is stopped at the end either way.
void SvmRunGates(const std::shared_ptr<_LcMonitorImpl>& mon_) {
    _LcStopCoordinator coordinator(mon_);
    coordinator._ExecuteCoordinatedCeasingGate();
    if (mon_->_isCsdsRunning())
        coordinator._ExecuteCoordinatedPreShutdownGate();
    if (mon_->_isCsdsRunning())
        coordinator._ExecuteCoordinatedShutdownGate();
    mon_->_StopCoordinatedShutdown();
}

void SvmPrepareCeasing(h self_) {
    const std::shared_ptr<_LcMonitorImpl> mon = SvmMonitor(self_);
    if (!mon || !mon->isValid() || !_PyTruth(self_.attr("_isInLcCeaseMode")))
        return;
    const bool bEnabled = mon->_isCsdsEnabled();
    const bool bManagedByMR = mon->_isCsdsManagedByMR();
    if (bEnabled && bManagedByMR)
        SvmRunGates(mon);
    (void)_AbsRunnableClass().attr("_ExecuteTeardown")(self_);
    const nb::object tlb = self_.attr("_lcCeaseTLB");
    if (!tlb.is_none())
        (void)tlb.attr("UpdateCeaseState")(true);
}

}  // namespace

_PyAttrs _SvmHookAttrs() {
    return {
        SvmRunHook(),
        {"_ProcessInternalMsg",
         _PyMethod("_ProcessInternalMsg", [](h self, h, h cb) { return SvmProcessMsg(self, cb, _EFwErrorCode::VFE_00070); },
                   _PyAnyArg("msg_"), nb::arg("callback_").none() = nb::none())},
        {"_ProcessExternalMsg",
         _PyMethod("_ProcessExternalMsg", [](h self, h, h cb) { return SvmProcessMsg(self, cb, _EFwErrorCode::VFE_00071); },
                   _PyAnyArg("msg_"), nb::arg("callback_").none() = nb::none())},
        {"_OnRunProgressNotification",
         _PyMethod("_OnRunProgressNotification", &SvmOnRunProgress, _PyAnyArg("eRunProgressID_"))},
        {"_ProcFwcErrorHandlerCallback",
         _PyMethod("_ProcFwcErrorHandlerCallback", &SvmErrorHandlerCallback, _PyAnyArg("cbID_"),
                   nb::arg("curFE_").none() = nb::none(), nb::arg("lstFFE_").none() = nb::none())},
        {"_PrepareCeasing", _PyMethod("_PrepareCeasing", &SvmPrepareCeasing)},
        {"_RunCeaseIteration", _PyMethod("_RunCeaseIteration", [](h) {})},
    };
}

}  // namespace velmor
