// The monitor's block registry and its life-sign supervision.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"

#include <algorithm>

namespace velmor {

std::shared_ptr<_LcTLB> _LcMonitorImpl::_CreateTLB(std::shared_ptr<_ILcTLBTask> tskInst_,
                                                   const std::optional<_LcTLBEmblem>& tskBadg_,
                                                   std::shared_ptr<_TaskXSheet> xcard_, bool bUTask_) {
    const _OpScope op(*this);
    if (!op || !tskInst_ || !tskInst_->isValid() || !tskBadg_ || !tskBadg_->dtaskUID || !xcard_ || !xcard_->isValid())
        return nullptr;
    const long long uid = *tskBadg_->dtaskUID;
    std::shared_ptr<_LcTLB> tlb;
    {
        _MutexScope lock(*md_);
        const auto it = std::ranges::find(tt_, uid, &_TlbEntry::uid);
        if (it != tt_.end())
            return it->tlb;
        tlb = std::make_shared<_LcTLB>(std::move(tskInst_), tskBadg_, std::move(xcard_), bUTask_, changes_);
        if (tlb->isValid()) {
            tt_.push_back({uid, tlb});
            changes_->Bump();
            if (tlb->lcStaticTLB()->taskEmblem().isFwHub)
                mt_ = tlb;
            return tlb;
        }
        tlb->CleanUp();
    }
    vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00418);
    return nullptr;
}

std::shared_ptr<_LcCeaseTLB> _LcMonitorImpl::_CreateCeaseTLB(std::optional<long long> tskID_,
                                                             std::shared_ptr<_Mutex> md_, bool bEnding_) {
    const _OpScope op(*this);
    if (!op || !tskID_ || !md_)
        return nullptr;
    {
        _MutexScope lock(*this->md_);
        const auto it = std::ranges::find(tt_, *tskID_, &_TlbEntry::uid);
        if (it == tt_.end() || !it->tlb->isValid())
            return nullptr;
        auto cease = std::make_shared<_LcCeaseTLB>(it->tlb->lcStaticTLB(), std::move(md_), bEnding_);
        if (cease->isValid()) {
            it->tlb->_SetCeaseTLB(cease);
            return cease;
        }
        cease->CleanUp();
    }
    vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00419);
    return nullptr;
}

std::shared_ptr<_LcTLB> _LcMonitorImpl::_GetCurrentTLB() const {
    const _OpScope op(*this);
    if (!op)
        return nullptr;
    // The emblem keys a task by its host thread object, not by the kernel's thread id.
    // Asked before the lock: the ask may attach to the interpreter.
    const std::optional<long long> threadUID = _CurThreadUIDOrNone();
    if (!threadUID)
        return nullptr;
    std::vector<std::shared_ptr<_LcTLB>> keyed;
    {
        _MutexScope lock(*md_);
        for (const _TlbEntry& e : tt_)
            if (const auto& st = e.tlb->lcStaticTLB(); st && st->isValid() && st->taskEmblem().threadUID == *threadUID)
                keyed.push_back(e.tlb);
    }
    // The identity of a thread object is unique only among the objects alive at once, and
    // an ended task's block stays in the table: a new thread object made where an ended
    // one was carries its identity. A task keeps its host thread object until its
    // clean-up, so a block whose task is still valid is the one of a living thread.
    // Asked after md_: a task answers under locks of its own.
    const auto own = std::ranges::find_if(keyed, [](const std::shared_ptr<_LcTLB>& tlb_) {
        const std::shared_ptr<_ILcTLBTask> task = tlb_->_taskInstance();
        return task && task->isValid();
    });
    return own == keyed.end() ? nullptr : *own;
}

bool _LcMonitorImpl::_isCurThreadAttachedToFW() const {
    const std::shared_ptr<_LcTLB> tlb = _GetCurrentTLB();
    if (!tlb || !tlb->isValid())
        return false;
    if (const auto cease = tlb->lcCeaseTLB(); cease && cease->isValid())
        return !cease->_isNone() && !cease->_isDeceased();
    const auto& dyn = tlb->lcDynamicTLB();
    return dyn && dyn->isValid() && !dyn->isTerminated();
}

std::size_t _LcMonitorImpl::_tlbCount() const {
    const _OpScope op(*this);
    if (!op)
        return 0;
    _MutexScope lock(*md_);
    return tt_.size();
}

std::optional<std::vector<_LcMonGCItem>> _LcMonitorImpl::_agingItems() const {
    const _OpScope op(*this);
    if (!op)
        return std::nullopt;
    _MutexScope lock(*md_);
    const std::vector<_LcMonGCItem>* items = gc_._items();
    return items ? std::optional(*items) : std::nullopt;
}

std::optional<_LcMonitorImpl::_AliveReading> _LcMonitorImpl::_GetAliveCounter() const {
    const _OpScope op(*this);
    if (!op)
        return std::nullopt;
    std::optional<_ELcSDRequest> curSDPh;
    bool bSDEnabled = false;
    {
        _MutexScope lock(*ma_);
        curSDPh = cph_;
        bSDEnabled = _IsCsdsEnabled(m_);
    }
    // The main block stays readable after a pass dropped and cleaned it up: it keeps
    // its last counts and lives as long as mt_ holds it.
    _MutexScope lock(*md_);
    if (!mt_)
        return std::nullopt;
    const auto cease = mt_->lcCeaseTLB();
    const long long counter = (bSDEnabled && cease) ? cease->ceaseAliveCounter() : mt_->aliveCounter();
    return _AliveReading{bSDEnabled, curSDPh, counter};
}

void _LcMonitorImpl::_Update(_TlbSummary* tlbSum_) {
    const _OpScope op(*this);
    if (!op || _isCsdsEnabled())
        return;
    std::string report;
    std::vector<long long> removals;
    std::vector<std::shared_ptr<_ILcTLBTask>> finished;

    _MutexScope lock(*md_);
    // Read before the blocks: a change told after it makes the next pass a full one.
    const std::uint64_t changes = changes_->Read();
    const bool bFull = changes != seenChanges_ || _LcTLB::_isAliveAlarmOn();
    const auto visit = [&](const _TlbEntry& e_) VELMOR_REQUIRES(md_) {
        _LcTLB& tlb = *e_.tlb;
        if (!tlb.isValid() || tlb.isCleanedUp()) {
            removals.push_back(e_.uid);
            return;
        }
        const bool bFinished = tlb.isTerminatedAfterStart();
        if (bFull && bFinished)
            finishedTT_.push_back(e_);
        const auto& st = *tlb.lcStaticTLB();
        if (st.taskEmblem().isFwHub)
            return;  // the guard watches it through the alive counter
        const bool isX = st.isXTaskTLB();
        if (bFinished) {
            if (auto task = tlb._taskInstance(); isX && task && task->isValid())
                finished.push_back(std::move(task));
            return;
        }
        tlb._UpdateTLB(false, report);
        counted_.numTasks(counted_.numTasks() + 1);
        if (isX)
            counted_.numXTasks(counted_.numXTasks() + 1);
        if (!tlb.lcDynamicTLB()->isRunning())
            return;
        counted_.numRunningTasks(counted_.numRunningTasks() + 1);
        if (isX)
            counted_.numRunningXTasks(counted_.numRunningXTasks() + 1);
    };
    if (bFull) {
        counted_ = _TlbSummary();
        finishedTT_.clear();
        for (const _TlbEntry& e : tt_)
            visit(e);
        seenChanges_ = changes;
    } else {
        for (const _TlbEntry& e : finishedTT_)
            visit(e);
    }
    if (tlbSum_) {
        tlbSum_->_Update(counted_);
        tlbSum_->lifeSignAlarmReport(report.empty() ? std::nullopt : std::optional(std::move(report)));
    }
    for (const long long uid : removals) {
        const auto it = std::ranges::find(tt_, uid, &_TlbEntry::uid);
        const std::shared_ptr<_LcTLB> tlb = it->tlb;
        tt_.erase(it);
        std::erase_if(finishedTT_, [uid](const _TlbEntry& e_) { return e_.uid == uid; });
        tlb->CleanUp();
    }
    if (!finished.empty())
        gc_.CleanUpItems(finished);
}

}  // namespace velmor
