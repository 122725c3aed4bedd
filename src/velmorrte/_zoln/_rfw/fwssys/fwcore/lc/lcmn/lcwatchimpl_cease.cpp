// The monitor's wait timespans and its wait for the tasks' cease blocks before the
// ceasing gate of a coordinated shutdown.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <algorithm>

namespace velmor {
namespace {

// The fixed values, as the type's defaults give them; one atomic per field: a reader
// may meet a mix only while a test swaps them.
constexpr _LcMonitorImpl::_WaitTimespans kCeaseFixedSpans{};
struct CeaseWaitSpans {
    std::atomic<long long> singleStepMS{kCeaseFixedSpans.singleStepMS};
    std::atomic<long long> openGateMS{kCeaseFixedSpans.openGateMS};
    std::atomic<long long> shutdownRequestMS{kCeaseFixedSpans.shutdownRequestMS};
    std::atomic<long long> shutdownPhaseMS{kCeaseFixedSpans.shutdownPhaseMS};
    std::atomic<long long> shutdownPhaseFwcMS{kCeaseFixedSpans.shutdownPhaseFwcMS};
};
// One set serves the whole process: the static is made from the fixed values on first use, and the
// getters and _SetWaitTimespans below all go through it.
CeaseWaitSpans& CeaseSpans() {
    static CeaseWaitSpans spans;
    return spans;
}

// What one call of the wait keeps across its passes, by task id.
struct CeaseWaitLists {
    // An id stands in at most one of these lists. The first two hold tasks whose cease block was
    // met in the wanted state, passedOver those that are not to be looked at again, and waitedFor
    // those that had no cease block at the last look.
    std::vector<long long> fwIDs;
    std::vector<long long> xIDs;
    std::vector<long long> passedOver;
    std::vector<long long> waitedFor;

    [[nodiscard]] bool Settled(long long uid_) const {
        return std::ranges::find(fwIDs, uid_) != fwIDs.end() || std::ranges::find(xIDs, uid_) != xIDs.end() ||
               std::ranges::find(passedOver, uid_) != passedOver.end();
    }
    void StopWaitingFor(long long uid_) { std::erase(waitedFor, uid_); }
    void PassOver(long long uid_) {
        passedOver.push_back(uid_);
        StopWaitingFor(uid_);
    }
};

}  // namespace

long long _LcMonitorImpl::_GetPerSingleStepWaitTimespanMS() noexcept { return CeaseSpans().singleStepMS.load(); }
long long _LcMonitorImpl::_GetPerOpenGateWaitTimespanMS() noexcept { return CeaseSpans().openGateMS.load(); }
long long _LcMonitorImpl::_GetPerShutdownRequestWaitTimespanMS() noexcept {
    return CeaseSpans().shutdownRequestMS.load();
}
long long _LcMonitorImpl::_GetPerShutdownPhaseWaitTimespanMS() noexcept { return CeaseSpans().shutdownPhaseMS.load(); }
long long _LcMonitorImpl::_GetPerShutdownPhaseFwcWaitTimespanMS() noexcept {
    return CeaseSpans().shutdownPhaseFwcMS.load();
}

// Hands back the former values, so a caller restores them by passing the result in again. Each
// field is swapped on its own; the five together are not one atomic step.
_LcMonitorImpl::_WaitTimespans _LcMonitorImpl::_SetWaitTimespans(const _WaitTimespans& spans_) noexcept {
    CeaseWaitSpans& s = CeaseSpans();
    return {s.singleStepMS.exchange(spans_.singleStepMS), s.openGateMS.exchange(spans_.openGateMS),
            s.shutdownRequestMS.exchange(spans_.shutdownRequestMS), s.shutdownPhaseMS.exchange(spans_.shutdownPhaseMS),
            s.shutdownPhaseFwcMS.exchange(spans_.shutdownPhaseFwcMS)};
}

// Works in two stages. Passes over the table first sort task ids until no task is left to wait for
// or the bound is reached; then the listed ids are turned into cease blocks. No value means that
// the monitor refused the operation or that the wait was broken off, whereas two empty lists are a
// regular result.
std::optional<_LcMonitorImpl::_CeaseTLBLists> _LcMonitorImpl::_GetCeaseTLBLists(
    std::optional<_ELcCeaseTLBState> cstate_, bool bRSorted_) const {
    const _OpScope op(*this);
    if (!op)
        return std::nullopt;
    // The floor of 1 keeps the division below from dividing by zero. The bound counts sleeps, not
    // elapsed time: a step of 50 and a total of 1000 give 20 sleeps and at most 21 passes, and a
    // total below one step leaves a single pass.
    const long long step = std::max(_GetPerSingleStepWaitTimespanMS(), 1LL);
    const long long maxSteps = _GetPerShutdownPhaseTotalWaitTimespanMS() / step;
    const bool releaseMode = vlogapi::_IsReleaseModeEnabled();
    const bool byMainRunner = _isCsdsManagedByMR();

    CeaseWaitLists lists;
    for (long long n = 0;; ++n) {
        // A release under way ends the wait like a stopped shutdown.
        if (released_.load() || !_isCsdsRunning())
            return std::nullopt;
        {
            // Held for one pass only and free during the sleep: _CreateCeaseTLB takes the same
            // mutex, so a task could not deliver its cease block while the wait kept it.
            _MutexScope lock(*md_);
            std::vector<long long> seen;
            for (const _TlbEntry& e : tt_) {
                seen.push_back(e.uid);
                // Listing and passing over are final; a state that changes afterwards does not
                // move the id.
                if (lists.Settled(e.uid))
                    continue;
                const _LcTLB& tlb = *e.tlb;
                // A task that ended without a cease block never gets one: waiting for it
                // would cost every shutdown the whole bound.
                if (!tlb.isValid() || tlb.isCleanedUp() || tlb.isTerminated()) {
                    lists.PassOver(e.uid);
                    continue;
                }
                const std::shared_ptr<_LcCeaseTLB> cease = tlb.lcCeaseTLB();
                if (!cease) {
                    // The same task is met again on every pass; entered twice, it would be counted
                    // twice in the warning below.
                    if (std::ranges::find(lists.waitedFor, e.uid) == lists.waitedFor.end())
                        lists.waitedFor.push_back(e.uid);
                    continue;
                }
                // Such a block counts as an answer, so the wait for the task ends, yet it goes
                // into neither result list.
                if (!cease->isValid() || cease->_isDeceased() || cease->_isEndingCease()) {
                    lists.PassOver(e.uid);
                    continue;
                }
                lists.StopWaitingFor(e.uid);
                // A block in another state stays unsettled without prolonging the wait. While
                // other tasks are still waited for, each pass reads it again and lists it if it
                // has reached cstate_ by then.
                if (cease->ceaseState() == cstate_)
                    (tlb.lcStaticTLB()->isXTaskTLB() ? lists.xIDs : lists.fwIDs).push_back(e.uid);
            }
            // A block taken out of the table between two passes can no longer deliver anything;
            // left in waitedFor, its id would hold the wait up to the bound.
            std::erase_if(lists.waitedFor, [&seen](long long uid) { return std::ranges::find(seen, uid) == seen.end(); });
        }
        if (lists.waitedFor.empty())
            break;
        if (n >= maxSteps) {
            if (releaseMode)
                vlogapi::_LogUrgentWarning(
                    _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcMonitorImpl_TID_003), lists.waitedFor.size()),
                    true);
            // A cease block may have arrived between the last pass and this lock. These are
            // collected under md_ and updated after it is released. Their ids are in neither list,
            // so they do not appear in the result.
            std::vector<std::shared_ptr<_LcCeaseTLB>> late;
            {
                _MutexScope lock(*md_);
                for (const long long uid : lists.waitedFor) {
                    const auto it = std::ranges::find(tt_, uid, &_TlbEntry::uid);
                    if (it != tt_.end())
                        if (auto cease = it->tlb->lcCeaseTLB())
                            late.push_back(std::move(cease));
                }
            }
            for (const auto& cease : late)
                cease->UpdateCeaseState(true);
            break;
        }
        // _GetAliveCounter reads the main block's cease counter while the coordinated shutdown is
        // enabled. If the main runner manages the shutdown, the counter is moved on once per step,
        // so that it does not stand still during a long wait.
        if (byMainRunner)
            if (const std::shared_ptr<_LcTLB> main = _mainTLB())
                if (const auto cease = main->lcCeaseTLB())
                    cease->IncrementCeaseAliveCounter();
        _TaskKit::SleepMS(step);
    }

    _CeaseTLBLists result;
    _MutexScope lock(*md_);
    // Looks each id up again because md_ was free in between; a task that has left the table is
    // dropped silently. With bRSorted_ the latest start comes first: starts 100, 300, 200 come out
    // as 300, 200, 100, and equal starts keep their listing order.
    const auto blocksOf = [this, bRSorted_](const std::vector<long long>& ids_) {
        std::vector<std::shared_ptr<_LcTLB>> tlbs;
        for (const long long uid : ids_)
            if (const auto it = std::ranges::find(tt_, uid, &_TlbEntry::uid); it != tt_.end())
                tlbs.push_back(it->tlb);
        if (bRSorted_)
            std::ranges::stable_sort(tlbs, std::ranges::greater(), &_LcTLB::startTimeTicksUS);
        std::vector<std::shared_ptr<_LcCeaseTLB>> blocks;
        for (const auto& tlb : tlbs)
            if (auto cease = tlb->lcCeaseTLB())
                blocks.push_back(std::move(cease));
        return blocks;
    };
    result.xTasks = blocksOf(lists.xIDs);
    result.fwTasks = blocksOf(lists.fwIDs);
    return result;
}

}  // namespace velmor
