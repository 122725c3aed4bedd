// The lifecycle cease mode at the end of a run: the task side of the coordinated
// shutdown, met only through the task's cease block, which the runnable polls.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_run.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// The prepare-ceasing poll: fixed, the coordinator waits for the ceasing gate in steps of
// it; a gate opened on the task's block ends a rest early.
constexpr long long kPrepareCeasingPollMS = 20;
constexpr long long kDefaultCeaseTimespanMS = 20;

bool CeaseIsHub(h self_) {
    const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self_);
    const std::optional<_ERblType> type = rbl ? rbl->_rblType() : std::nullopt;
    return type && IsFwHubRunnable(*type);
}

bool CeaseProviding(h self_, _ERblApiFuncTag tag_) {
    const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self_);
    return rbl && rbl->_IsProviding(tag_);
}

nb::object CeaseBlock(h self_) { return _RblAttr(self_, "_lcCeaseTLB"); }
bool CeaseBlockIs(h block_, const char* predicate_) { return _PyTruth(_RblAttr(block_, predicate_)); }

// The cease state's predicate; without a task the state is none.
bool CeaseStateIs(h self_, const char* predicate_) {
    const nb::object task = _RblTask(self_);
    if (task.is_none())
        return std::string_view(predicate_) == "_isNone";
    return _PyTruth(_RblAttr(_RblAttr(task, "ceaseTLBState"), predicate_));
}

// A task without a dynamic block counts as not taking part in a coordinated shutdown.
bool CeaseCsdsEnabled(h self_) {
    const nb::object dyn = _RblAttr(self_, "_lcDynamicTLB");
    return !dyn.is_none() && _PyTruth(_RblAttr(dyn, "_isCsdsEnabled"));
}

bool CeaseAborting(h self_) { return _RblTaskIs(self_, _ERblTaskPredicate::eIsAborting); }

void CeaseCreate(h self_, bool bEnding_) { (void)_RblAttr(self_, "_CreateCeaseTLB")(nb::arg("bEnding_") = bEnding_); }

void CeaseHop(h block_, bool bEnding_) { (void)_RblAttr(block_, "HopToNextCeaseState")(nb::arg("bEnding_") = bEnding_); }
void CeaseUpdate(h block_) { (void)_RblAttr(block_, "UpdateCeaseState")(true); }
void CeaseAliveSign(h block_) { (void)_RblAttr(block_, "IncrementCeaseAliveCounter")(); }

long long CeaseTimespanMS(h self_) {
    const nb::object card = _GetField(self_, _ERblField::xc);
    const nb::object ms = card.is_none() ? nb::none() : nb::object(_RblAttr(card, "cyclicCeaseTimespanMS"));
    return ms.is_none() ? kDefaultCeaseTimespanMS : nb::cast<long long>(nb::int_(ms));
}

nb::object CeaseHook(h self_, const char* guideName_) {
    return _RblAttr(_GetField(self_, _ERblField::ag), guideName_);
}

// The rest between two looks at the block. A gate the coordinator opens on the block
// meanwhile ends it: the look after it then finds the gate open, as the look after the
// whole rest would, and the coordinator, which waits for the task to move past the gate,
// waits no longer than it takes the task to look.
void CeaseRest(h block_, long long ms_) {
    const std::shared_ptr<_LcCeaseTLB> tlb = _LcCeaseTLBOfPy(block_);
    if (!tlb) {
        _TaskKit::SleepMS(ms_);
        return;
    }
    const unsigned mark = tlb->_openedGatesMark();
    (void)_TaskKit::SleepMSUntil(ms_, [&tlb, mark](std::chrono::steady_clock::time_point until_) {
        return tlb->_WaitGatesBeyond(mark, until_);
    });
}

// A phase entered in another state than its own: reported, the block refreshed.
bool CeaseWrongState(h self_, const char* predicate_, _EFwErrorCode code_) {
    if (CeaseStateIs(self_, predicate_))
        return false;
    vlogapi::_LogOEC(true, code_);
    if (const nb::object block = CeaseBlock(self_); !block.is_none())
        CeaseUpdate(block);
    return true;
}

void CeasePrepare(h self_) {
    if (!_RblInLcCeaseMode(self_) || CeaseWrongState(self_, "_isPrepareCeasing", _EFwErrorCode::VFE_00132))
        return;
    if (CeaseProviding(self_, _ERblApiFuncTag::eRFTPrepareCeasing)) {
        const nb::object block = CeaseBlock(self_);
        const nb::object monitor = block.is_none() ? nb::none() : nb::object(_RblAttr(block, "_lcMonitor"));
        const bool byMainRunner = !monitor.is_none() && _PyTruth(_RblAttr(monitor, "_isCsdsManagedByMR"));
        if (byMainRunner || !CeaseIsHub(self_)) {
            (void)CeaseHook(self_, "prepareCeasing")();
            return;
        }
    }
    for (;;) {
        nb::object block = CeaseBlock(self_);
        if (block.is_none())
            return;
        CeaseAliveSign(block);
        CeaseRest(block, kPrepareCeasingPollMS);
        block = CeaseBlock(self_);
        if (block.is_none())
            return;
        if (!CeaseBlockIs(block, "_isCsdsRunning")) {
            CeaseUpdate(block);
            break;
        }
        if (CeaseBlockIs(block, "_isCeasingGateOpened"))
            break;
    }
    if (const nb::object block = CeaseBlock(self_); !block.is_none())
        CeaseHop(block, CeaseAborting(self_));
}

void CeaseCeasing(h self_) {
    if (!_RblInLcCeaseMode(self_) || CeaseWrongState(self_, "_isEnterCeasing", _EFwErrorCode::VFE_00133))
        return;
    if (const nb::object block = CeaseBlock(self_); !block.is_none())
        CeaseHop(block, CeaseAborting(self_));
    const bool iterating = CeaseProviding(self_, _ERblApiFuncTag::eRFTRunCeaseIteration);
    const long long timespan = CeaseTimespanMS(self_);
    bool teardownPassed = false;
    for (nb::object block = CeaseBlock(self_); !block.is_none() && CeaseBlockIs(block, "_isCeasing"); block = CeaseBlock(self_)) {
        CeaseAliveSign(block);
        // A cease iteration keeps its period: only a loop without one looks early.
        if (iterating)
            _TaskKit::SleepMS(timespan);
        else
            CeaseRest(block, timespan);
        if (_RblIsInvalid(self_))
            break;
        if (iterating)
            (void)CeaseHook(self_, "runCeaseIteration")();
        if (!CeaseBlockIs(block, "_isCeasing")) {
            CeaseUpdate(block);
            break;
        }
        if (!teardownPassed && CeaseBlockIs(block, "_isPreShutdownGateOpened")) {
            teardownPassed = true;
            if (!_PyTruth(_RblAttr(self_, "_PcHasLcAnyFailureState")()))
                (void)_RblExecuteTeardown(self_);
            CeaseHop(block, CeaseAborting(self_));
            continue;
        }
        if (CeaseBlockIs(block, "_isShutdownGateOpened"))
            break;
    }
    if (const nb::object block = CeaseBlock(self_); !block.is_none())
        CeaseHop(block, CeaseAborting(self_));
}

void CeaseEnding(h self_) {
    if (!_RblInLcCeaseMode(self_))
        return;
    if (!CeaseStateIs(self_, "_isEndingCease")) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00134);
        if (CeaseStateIs(self_, "_isDeceased"))
            return;
        if (const nb::object block = CeaseBlock(self_); !block.is_none())
            CeaseUpdate(block);
    }
    const long long timespan = CeaseTimespanMS(self_);
    for (nb::object block = CeaseBlock(self_); !block.is_none(); block = CeaseBlock(self_)) {
        if (!CeaseBlockIs(block, "_isCsdsRunning") || CeaseBlockIs(block, "_isCsdsShutdownGateOpened"))
            break;
        CeaseAliveSign(block);
        if (const std::shared_ptr<_LcCeaseTLB> tlb = _LcCeaseTLBOfPy(block))
            tlb->_RestWhileCsdsEnds(timespan);  // the look before the next rest sees what ended it
        else
            _TaskKit::SleepMS(timespan);
        if (_RblIsInvalid(self_) || CeaseBlockIs(block, "_hpDivAA"))
            break;
    }
    if (const nb::object block = CeaseBlock(self_); !block.is_none())
        CeaseHop(block, true);
}

}  // namespace

void _RblCeaseEntry(h self_) {
    if (_RblIsInvalid(self_))
        return;
    if (CeaseIsHub(self_)) {
        const nb::object dyn = _RblAttr(self_, "_lcDynamicTLB");
        const nb::object monitor = dyn.is_none() ? nb::none() : nb::object(_RblAttr(dyn, "_lcMonitor"));
        if (!monitor.is_none()) {
            const bool ending = CeaseAborting(self_);
            if (!_RblInLcCeaseMode(self_))
                CeaseCreate(self_, ending);
        }
    }
    bool csds = CeaseCsdsEnabled(self_);
    if (_PyTruth(_RblAttr(self_, "_CheckNotifyLcFailure")()))
        csds = true;
    if (!_RblInLcCeaseMode(self_) && csds)
        CeaseCreate(self_, CeaseAborting(self_));
}

void _RblCeaseSequence(h self_) {
    if (_RblIsInvalid(self_))
        return;
    if (!CeaseIsHub(self_) && !_RblInLcCeaseMode(self_)) {
        if (!CeaseCsdsEnabled(self_))
            return;
        CeaseCreate(self_, CeaseAborting(self_));
    }
    if (CeaseStateIs(self_, "_isPrepareCeasing"))
        CeasePrepare(self_);
    if (CeaseStateIs(self_, "_isEnterCeasing"))
        CeaseCeasing(self_);
    if (CeaseStateIs(self_, "_isEndingCease"))
        CeaseEnding(self_);
    if (!CeaseStateIs(self_, "_isDeceased"))
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00131);
}

}  // namespace velmor
