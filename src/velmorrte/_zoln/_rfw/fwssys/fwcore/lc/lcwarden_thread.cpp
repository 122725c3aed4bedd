// The guard thread: its start, the set-up hand-over and the run-cycle loop.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/detach_scope.hpp"

namespace velmor {

bool _LcWarden::_GStart(std::shared_ptr<_ILcWardenSem> semStartStop_,
                        std::shared_ptr<_ILcWardenRunner> lcDirectorSetupRunner_, const _LcWardenThreadMaker& makeThread_) {
    std::optional<std::pair<_EFwErrorCode, _EFwErrorCode>> refusal;
    if (h_.load())
        refusal = {_EFwErrorCode::VFE_00354, _EFwErrorCode::FE_LCSF_042};
    else if (!semStartStop_)
        refusal = {_EFwErrorCode::VFE_00355, _EFwErrorCode::FE_LCSF_043};
    else if (!lcDirectorSetupRunner_)
        refusal = {_EFwErrorCode::VFE_00356, _EFwErrorCode::FE_LCSF_044};
    if (refusal) {
        _LcFailure::CheckSetLcSetupFailure(refusal->second);  // before the report, which may raise
        vlogapi::_LogOEC(true, refusal->first);
        return false;
    }
    // Asked before the thread exists: a set-up must not run on top of a recorded failure,
    // and once the thread runs its own failures must not turn the answer, or the
    // lifecycle manager would not wait for the release that is coming.
    if (!_LcFailure::IsLcErrorFree())
        return false;
    const std::string name = _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcWarden_TID_004);
    s_.store(semStartStop_);
    std::shared_ptr<_ILcWardenThread> thread =
        makeThread_ ? makeThread_(name, [self = shared_from_this()] { self->_ThreadBody(); }) : nullptr;
    if (!thread) {
        s_.store(nullptr);
        return false;
    }
    h_.store(thread);
    _mst(_ELcWardenState::ePendingRun);
    msr_.store(std::move(lcDirectorSetupRunner_));
    if (thread->Start())
        return true;
    // Never ran: nobody will release the semaphore, and nobody may wait for it.
    s_.store(nullptr);
    _mst(_ELcWardenState::eFailed);
    return false;
}

void _LcWarden::_ThreadBody() {
    _mst(_ELcWardenState::eRunning);
    if (!_RunSetup())
        return;
    try {
        _RunCycleLoop();
    } catch (...) {
        _ReportLcWardenEscape(std::current_exception());
    }
    _ReleaseHeldSem();
    _mst(_ELcWardenState::eDone);
    _ReleaseHeldSem();  // a stop that raced with the end of the loop
}

bool _LcWarden::_RunSetup() {
    const std::shared_ptr<_ILcWardenRunner> runner = msr_.load();
    if (!runner) {
        _LcFailure::CheckSetLcSetupFailure(_EFwErrorCode::FE_LCSF_045);
        _mst(_ELcWardenState::eFailed);
        _ReleaseHeldSem();
        return false;
    }
    bool ok = false;
    try {
        if (const std::shared_ptr<_ILcWardenMgr> mgr = mi_.load()) {
            mgr->_HMBS(*runner);
            ok = runner->isLcDirectorSetupRunnerSucceeded() && _LcFailure::IsLcErrorFree();
        }
    } catch (...) {
        // A host exception, SystemExit included, fails the set-up like a false result.
        _ReportLcWardenEscape(std::current_exception());
        ok = false;
    }
    if (!ok) {
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00032);  // not fatal: never raises
        _mst(_ELcWardenState::eFailed);
        if (_LcFailure::IsLcErrorFree())
            _LcFailure::CheckSetLcSetupFailure(_EFwErrorCode::FE_LCSF_046);
    }
    _ReleaseHeldSem();
    return ok;
}

void _LcWarden::_RunCycleLoop() {
    if (_SuperviseUntilShutdown())
        _RunShutdown();
}

bool _LcWarden::_SuperviseUntilShutdown() {
    // A cycle's steps are C++ on the monitor: the loop stays detached, so a wake costs no
    // re-attach; what may run Python (an escalation, a report) attaches for itself.
    const _DetachScope detached;
    while (_isGRunning()) {
        const std::shared_ptr<_ILcWardenMon> mon = m_.load();
        // Without a monitor a cycle only sleeps: nothing to supervise, nothing to stop.
        // Without a main block the supervision's one reading comes back empty: asking
        // for the block first would take the monitor's locks twice on every cycle.
        if (mon) {
            try {
                if (!mon->_isCsdsIdle() && mon->_isCsdsByMR())
                    _RunAliveSupervision();
            } catch (...) {
                _ReportLcWardenEscape(std::current_exception());
            }
            bool shutdown = false;
            try {
                shutdown = mon->_isCsdsEnabled();
            } catch (...) {
                _ReportLcWardenEscape(std::current_exception());
            }
            if (shutdown)
                return true;
        }
        _TaskKit::SleepMS(f_.load(std::memory_order_relaxed));
    }
    return false;
}

}  // namespace velmor
