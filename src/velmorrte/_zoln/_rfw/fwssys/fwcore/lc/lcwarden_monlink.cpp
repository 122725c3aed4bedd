// The guard's view of the lifecycle monitor, and the maker of its stop coordinators.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"

namespace velmor {

bool _ILcWardenMon::_RestUntil(long long ms_, const std::function<bool()>& bOver_) {
    (void)bOver_;  // told no change: the caller looks again after the whole rest
    _TaskKit::SleepMS(ms_);
    return false;
}

namespace {

std::mutex lcwardenGatesMakerMtx;
_LcWardenGatesMaker lcwardenGatesMaker VELMOR_GUARDED_BY(lcwardenGatesMakerMtx);

class LcwardenMonView final : public _ILcWardenMon {
public:
    LcwardenMonView(std::shared_ptr<_LcMonitorImpl> mon_, _LcWardenGatesMaker maker_)
        : mon_(std::move(mon_)), maker_(std::move(maker_)) {}

    bool _isCsdsIdle() override { return mon_->_isCsdsIdle(); }
    bool _isCsdsByMR() override { return mon_->_isCsdsByMR(); }
    bool _isCsdsEnabled() override { return mon_->_isCsdsEnabled(); }
    bool _isCsdsRunning() override { return mon_->_isCsdsRunning(); }
    bool _isCsdsManagedByMR() override { return mon_->_isCsdsManagedByMR(); }
    bool _isCsdsPreShutdownGateOpened() override { return mon_->_isCsdsPreShutdownGateOpened(); }
    bool _isCsdsShutdownGateOpened() override { return mon_->_isCsdsShutdownGateOpened(); }
    std::optional<_ELcSDRequest> _hpDivAC() override { return mon_->_hpDivAC(); }
    std::optional<long long> _lcMonRunPhaseFreqMS() override { return mon_->_lcMonRunPhaseFreqMS(); }
    std::optional<_LcWardenMainBlock> _mainTLB() override {
        const std::shared_ptr<_LcTLB> tlb = mon_->_mainTLB();
        if (!tlb)
            return std::nullopt;
        return _LcWardenMainBlock{tlb->elapsedTimeSinceLastUpdate(), tlb->isRunning()};
    }
    std::optional<_LcWardenReading> _GetAliveCounter() override {
        const std::optional<_LcMonitorImpl::_AliveReading> r = mon_->_GetAliveCounter();
        if (!r)
            return std::nullopt;
        return _LcWardenReading{r->bSDEnabled, r->curSDPh, r->aliveCtr};
    }
    void _EnableCoordinatedShutdown(bool bManagedByMR_) override { mon_->_EnableCoordinatedShutdown(bManagedByMR_); }
    void _StopCoordinatedShutdown() override { mon_->_StopCoordinatedShutdown(false); }
    std::unique_ptr<_ILcWardenGates> _CreateStopCoordinator() override { return maker_ ? maker_(mon_) : nullptr; }
    bool _RestUntil(long long ms_, const std::function<bool()>& bOver_) override { return mon_->_RestUntil(ms_, bOver_); }

private:
    const std::shared_ptr<_LcMonitorImpl> mon_;
    const _LcWardenGatesMaker maker_;
};

}  // namespace

std::shared_ptr<_ILcWardenMon> _LcWardenMonOf(std::shared_ptr<_LcMonitorImpl> mon_, _LcWardenGatesMaker maker_) {
    if (!mon_ || !mon_->isValid() || mon_->_isDummyMonitor())
        return nullptr;
    return std::make_shared<LcwardenMonView>(std::move(mon_), std::move(maker_));
}

void _SetLcWardenGatesMaker(_LcWardenGatesMaker maker_) {
    std::lock_guard lock(lcwardenGatesMakerMtx);
    lcwardenGatesMaker = std::move(maker_);
}

_LcWardenGatesMaker _LcWardenGatesMakerGet() {
    std::lock_guard lock(lcwardenGatesMakerMtx);
    return lcwardenGatesMaker;
}

}  // namespace velmor
