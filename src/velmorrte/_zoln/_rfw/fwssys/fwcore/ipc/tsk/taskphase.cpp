#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifroutebroker.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

void _TaskPhase::_Construct(std::weak_ptr<_ITaskPhaseOwner> owner_, std::shared_ptr<_ITaskPhaseOwner> ownerKeep_,
                            std::shared_ptr<_Mutex> mtx_, _EState eStateID_) {
    if (!mtx_) {
        CleanUp();
        return;
    }
    keep_.store(std::move(ownerKeep_));
    t_.store(std::move(owner_));
    {
        std::lock_guard lock(kmtx_);
        km_.push_back(mtx_);
    }
    mr_.store(mtx_.get(), std::memory_order_release);
    ai_.store(static_cast<int>(eStateID_), std::memory_order_release);
    w_.Wrote();
    ma_.store(std::move(mtx_));
}

std::shared_ptr<_ITaskPhaseOwner> _TaskPhase::Owner() const {
    return t_.load().lock();
}

bool _TaskPhase::OwnerLostThread() const {
    const std::uint32_t gen = emblemGen_.load(std::memory_order_acquire);
    const std::shared_ptr<_ITaskPhaseOwner> owner = Owner();
    if (!owner)
        return false;
    if (!owner->isEnclosingPyThread()) {
        if (owner->neverEncloses())
            neverEnclosesAt_.store(gen + 1, std::memory_order_release);
        return false;
    }
    if (owner->hasDXUnit())
        return false;
    const nb::object thrd = owner->dHThrd();
    return thrd.is_none() || !_PyTruth(thrd.attr("is_alive")());
}

std::optional<_TaskPhase::_EState> _TaskPhase::_GetState() {
    // Read without the state mutex when no step is under way and no correction is due:
    // the mutex's bookkeeping would cost more than the rest of a phase read, which the
    // run loop makes per step. A state read while another thread holds the mutex, or
    // with a write since the count was read, may be half a step: read it under the mutex.
    // A writer raises the count after its store, and the holder's give comes after its
    // last one, so a state seen with the mutex free and the count unchanged is final.
    const std::uint64_t writes = w_.Before();
    const int seen = ai_.load(std::memory_order_acquire);
    if (seen == kNone)
        return std::nullopt;
    if (IsSettled(writes) && !NeedsCorrection(static_cast<_EState>(seen)))
        return static_cast<_EState>(seen);
    const std::shared_ptr<_Mutex> mtx = ma_.load();
    if (!mtx)
        return std::nullopt;
    _MutexScope locked(*mtx);
    // The clean-up empties the state before the mutex: no state, no phase.
    const int value = ai_.load(std::memory_order_acquire);
    if (value == kNone)
        return std::nullopt;
    const auto state = static_cast<_EState>(value);
    if (!NeedsCorrection(state))
        return state;
    _UpdateState(_EState::eDone);
    return _EState::eDone;
}

void _TaskPhase::_UpdateState(_EState newState_) {
    ai_.store(static_cast<int>(newState_), std::memory_order_release);
    w_.Wrote();
    if (IsTerminating(newState_) || IsTerminated(newState_))
        _DispAgentEnds::Note();  // the task's runnable may no longer take messages
    if (newState_ != _EState::eRunning)
        return;
    const std::shared_ptr<_ITaskPhaseOwner> owner = Owner();
    if (!owner || !_TaskKit::IsNativeThreadIdSupported())
        return;
    const nb::object thrd = owner->dHThrd();
    if (thrd.is_none())
        return;
    const nb::object nid = thrd.attr("native_id");
    const std::shared_ptr<_TaskEmblem> emblem = owner->taskEmblem();
    if (!nid.is_none() && emblem)
        emblem->_UpdateRuntimeIDs(nb::none(), nid);
}

_TaskPhase::_EState _TaskPhase::_SetGetStateID(_EState eNewStateID_) {
    const std::optional<_EState> current = _GetState();
    if (!current || eNewStateID_ == *current)
        return current.value_or(eNewStateID_);
    const bool bStopOrCancel =
        eNewStateID_ == _EState::ePendingStopRequest || eNewStateID_ == _EState::ePendingCancelRequest;
    // A late stop or cancel request never replaces what already stops, cancels or aborts.
    if (bStopOrCancel && static_cast<int>(*current) >= static_cast<int>(_EState::ePendingStopRequest))
        return *current;
    _UpdateState(eNewStateID_);
    const int value = ai_.load(std::memory_order_acquire);
    return value == kNone ? eNewStateID_ : static_cast<_EState>(value);
}

std::string _TaskPhase::_ToString() {
    const std::optional<_EState> state = _GetState();
    if (!state)
        return std::string(_CommonDefines::_STR_EMPTY);
    return std::string(_CompactName(*state));
}

void _TaskPhase::_CleanUp() {
    if (!isValid())
        return;
    std::shared_ptr<_ITaskPhaseOwner> keep = keep_.exchange(nullptr);  // dropped after the fields
    t_.store({});
    ai_.store(kNone, std::memory_order_release);
    ma_.store(nullptr);
}

}  // namespace velmor
