// The coordinated shutdown on the guard thread and its gate wait.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

namespace velmor {
namespace {

// Runs one step of the shutdown; what escapes it is reported and the next step follows.
template <class F>
void LcwardenShutdownStep(F step_) noexcept {
    try {
        step_();
    } catch (...) {
        _ReportLcWardenEscape(std::current_exception());
    }
}

}  // namespace

void _LcWarden::_RunShutdown() {
    const std::shared_ptr<_ILcWardenMon> mon = m_.load();
    const std::shared_ptr<_ILcWardenMgr> mgr = mi_.load();
    if (!mon || !mgr)
        return;
    if (const std::shared_ptr<_LcMonData> md = md_.load())
        md->aliveCounter(0);
    LcwardenShutdownStep([&] {
        if (!mon->_hpDivAC())
            mgr->_TIFOnLcShutdownRequest(_ELcSDRequest::eRPreShutdown);
    });
    std::unique_ptr<_ILcWardenGates> gates;
    bool bByGuard = false;  // the guard runs the gates itself (with a coordinator, if one is had)
    LcwardenShutdownStep([&] {
        if (!mon->_isCsdsRunning())
            return;
        if (mon->_isCsdsManagedByMR()) {
            _WaitForGate(false);
            return;
        }
        bByGuard = true;
        gates = mon->_CreateStopCoordinator();
        if (!gates)
            return;
        gates->_ExecuteCoordinatedCeasingGate();
        if (mon->_isCsdsRunning())
            gates->_ExecuteCoordinatedPreShutdownGate();
    });
    LcwardenShutdownStep([&] { mgr->_TIFOnLcShutdownRequest(_ELcSDRequest::eRShutdown); });
    LcwardenShutdownStep([&] {
        if (!mon->_isCsdsRunning())
            return;
        if (!bByGuard) {
            _WaitForGate(true);
            return;
        }
        if (!gates)
            return;
        gates->_ExecuteCoordinatedShutdownGate();
        vlogapi::_LogKPI(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcWarden_TID_003), true);
    });
    gates.reset();
    LcwardenShutdownStep([&] { mon->_StopCoordinatedShutdown(); });
    LcwardenShutdownStep([&] { mgr->_TIFFinalizeStopFW(false); });
    LcwardenShutdownStep([] {
        vlogapi::_LogNewline();
        vlogapi::_LogNewline();
    });
    LcwardenShutdownStep([&] {
        const std::shared_ptr<_LcPhase> state = _GGetLcPhase(true);
        if (state && !state->isLcStopped())
            (void)_GSetLcOperationalState(_ELcCompID::eLcDirector, false);
    });
}

void _LcWarden::_WaitForGate(bool bPendingShutdownGate_) {
    const std::shared_ptr<_ILcWardenMon> mon = m_.load();
    if (!mon)
        return;
    const auto gateOpen = [&] {
        return bPendingShutdownGate_ ? mon->_isCsdsShutdownGateOpened() : mon->_isCsdsPreShutdownGateOpened();
    };
    while (!gateOpen()) {
        // The main runner opens the gate only while the shutdown runs and it runs itself:
        // without either, waiting on would never end.
        if (!mon->_isCsdsRunning()) {
            vlogapi::_LogUrgentWarning(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLcWarden_ToString_001),
                                             _CompactName(_mst())));
            return;
        }
        const std::optional<_LcWardenMainBlock> block = mon->_mainTLB();
        if (block && !block->isRunning) {
            vlogapi::_LogUrgentWarning(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcWarden_TID_001),
                                             block->elapsedTimeSinceLastUpdate));
            return;
        }
        // Ends when the gate opens or the shutdown stops: the look after the step sees it.
        (void)mon->_RestUntil(kGateWaitStepMS, [&] { return gateOpen() || !mon->_isCsdsRunning(); });
        const std::shared_ptr<_LcMonData> md = md_.load();
        if (!md)
            return;  // released meanwhile
        const std::optional<long long> prev = md->aliveCounter();
        const std::optional<_LcWardenReading> reading = mon->_GetAliveCounter();
        md->_Update(reading ? std::optional<bool>(reading->bSDEnabled) : std::nullopt,
                    reading ? reading->curSDPh : std::nullopt,
                    reading ? std::optional<long long>(reading->aliveCtr) : std::nullopt);
        const bool moved = reading && prev && reading->aliveCtr > *prev;
        md->aliveAlarmCounter(moved ? 0 : md->aliveAlarmCounter().value_or(0) + 1);
    }
}

}  // namespace velmor
