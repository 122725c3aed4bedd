#pragma once
// _TaskPhase: the current state of one framework task, read as the task's state mutex
// (a _Mutex the task shares) lets it be seen, with the correction of an enclosed thread
// that has ended, and changed through a filter of late stop and cancel requests. Any
// thread may call; the state itself is one atomic value, and the fields a clean-up
// drops (owner, mutex) are read through copied shared pointers, so a racing clean-up
// frees nothing under a reader. The phase reads its owner's host thread: an attached thread.
// A step of the mutex's holder may write several states; a reader sees only the state
// a step ends with: it reads without the mutex only while no other thread holds it and
// no write moved meanwhile (a write counter read before and after), else it takes it.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/support/enum_table.hpp"
#include "velmorrte/support/settled_read.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmor {

class _TaskEmblem;

#define VELMOR_TASK_STATES_(X)                                                                          \
    X(eInitialized, 0) X(ePendingRun, 1) X(eRunning, 2) X(eDone, 3) X(eCanceled, 4) X(eFailed, 5)       \
    X(ePendingStopRequest, 6) X(ePendingCancelRequest, 7) X(eProcessingCanceled, 8)                     \
    X(eProcessingStopped, 9) X(eFailedByXCmdReturn, 10) X(eRunProgressAborted, 11) X(ePreRunAborted, 12) \
    X(eSetupAborted, 13) X(eProcessingAborted, 14) X(eTeardownAborted, 15) X(eTimerProcessingAborted, 16)
VELMOR_ENUM_CLASS(_ETaskState, int, VELMOR_TASK_STATES_)
#undef VELMOR_TASK_STATES_

// ---- The thirteen groups of a state; every bound is a member, every bound strict.
namespace detail {
[[nodiscard]] constexpr int _V(_ETaskState s_) { return static_cast<int>(s_); }
}  // namespace detail
[[nodiscard]] constexpr bool IsStarted(_ETaskState s_) { return detail::_V(s_) > detail::_V(_ETaskState::eInitialized); }
[[nodiscard]] constexpr bool IsPendingRun(_ETaskState s_) { return s_ == _ETaskState::ePendingRun; }
[[nodiscard]] constexpr bool IsRunning(_ETaskState s_) { return s_ == _ETaskState::eRunning; }
[[nodiscard]] constexpr bool IsDone(_ETaskState s_) { return s_ == _ETaskState::eDone; }
[[nodiscard]] constexpr bool IsCanceled(_ETaskState s_) { return s_ == _ETaskState::eCanceled; }
[[nodiscard]] constexpr bool IsFailed(_ETaskState s_) { return s_ == _ETaskState::eFailed; }
[[nodiscard]] constexpr bool IsTerminated(_ETaskState s_) {
    return detail::_V(s_) > detail::_V(_ETaskState::eRunning) && detail::_V(s_) < detail::_V(_ETaskState::ePendingStopRequest);
}
[[nodiscard]] constexpr bool IsTerminating(_ETaskState s_) { return detail::_V(s_) > detail::_V(_ETaskState::eFailed); }
[[nodiscard]] constexpr bool IsPendingStopRequest(_ETaskState s_) { return s_ == _ETaskState::ePendingStopRequest; }
[[nodiscard]] constexpr bool IsPendingCancelRequest(_ETaskState s_) { return s_ == _ETaskState::ePendingCancelRequest; }
[[nodiscard]] constexpr bool IsStopping(_ETaskState s_) {
    return detail::_V(s_) > detail::_V(_ETaskState::eFailed) && detail::_V(s_) < detail::_V(_ETaskState::eFailedByXCmdReturn);
}
[[nodiscard]] constexpr bool IsCanceling(_ETaskState s_) {
    return detail::_V(s_) > detail::_V(_ETaskState::ePendingStopRequest) &&
           detail::_V(s_) < detail::_V(_ETaskState::eProcessingStopped);
}
[[nodiscard]] constexpr bool IsAborting(_ETaskState s_) { return detail::_V(s_) > detail::_V(_ETaskState::eProcessingStopped); }

// What the phase reads of its owner (the framework task implements it). Every call
// needs an attached thread; errors of the host pass as nanobind::python_error.
class _ITaskPhaseOwner {
public:
    virtual ~_ITaskPhaseOwner() = default;
    // The owner's host thread (a threading.Thread), or None.
    [[nodiscard]] virtual nanobind::object dHThrd() = 0;
    // The owner's emblem; null when it has none that the phase can refresh.
    [[nodiscard]] virtual std::shared_ptr<_TaskEmblem> taskEmblem() = 0;
    [[nodiscard]] virtual bool isEnclosingPyThread() = 0;
    // Whether the owner drives an execution unit (its dxUnit is not None).
    [[nodiscard]] virtual bool hasDXUnit() = 0;
    // Whether the owner's emblem says for good that it encloses no host thread, so that
    // isEnclosingPyThread stays false until the phase is told that the emblem changed;
    // false where the answer may change (an owner of Python, an emblem not yet set).
    [[nodiscard]] virtual bool neverEncloses() { return false; }
};

class _TaskPhase : public _AbsSlotsObject {
public:
    using _EState = _ETaskState;

    // An invalid phase; _Construct makes it one.
    _TaskPhase() noexcept = default;
    // The phase never owns its owner: a C++ owner is known weakly; ownerKeep_ is an
    // adapter the phase keeps (it knows its own owner weakly). Refused (invalid) without a mutex.
    void _Construct(std::weak_ptr<_ITaskPhaseOwner> owner_, std::shared_ptr<_ITaskPhaseOwner> ownerKeep_,
                    std::shared_ptr<_Mutex> mtx_, _EState eStateID_ = _EState::eInitialized);

    [[nodiscard]] bool isValid() const noexcept { return ma_.load() != nullptr; }
    // The current state after the correction, under the mutex; none when invalid.
    // Blocks, detached, while another thread holds the mutex. Inline: a delivery and the
    // run loop read a dozen states per message, and a settled one with no correction due
    // is a few atomic loads.
    [[nodiscard]] std::optional<_EState> _GetStateID() {
        const int code = _StateCode();
        if (code == kNoStateCode)
            return std::nullopt;
        return static_cast<_EState>(code);
    }
    // The same state as its number, kNoStateCode when invalid: every way through yields
    // an integer in a register, where optionals met from several ways went through memory.
    static constexpr int kNoStateCode = -1;
    [[nodiscard, gnu::always_inline]] int _StateCode() {
        const std::uint64_t writes = w_.Before();
        const int seen = ai_.load(std::memory_order_acquire);
        if (seen == kNone)
            return kNoStateCode;
        if (IsSettled(writes) && !MayNeedCorrection(static_cast<_EState>(seen)))
            return seen;
        const std::optional<_EState> state = _GetState();
        return state ? static_cast<int>(*state) : kNoStateCode;
    }
    // The predicate pred_ of the current state; false when invalid.
    [[nodiscard]] bool Is(bool (*pred_)(_EState)) {
        const std::optional<_EState> state = _GetStateID();
        return state && pred_(*state);
    }
    // Requests eNewStateID_ and answers the state held afterwards: a request equal to
    // the current state, or a stop or cancel request once the task stops, cancels or
    // aborts, writes nothing. eNewStateID_ unchanged when invalid. Reads under the
    // mutex, decides and writes after it: callers that need one step hold the mutex.
    [[nodiscard]] _EState _SetGetStateID(_EState eNewStateID_);
    // The mutex shared with the owner; null when invalid.
    [[nodiscard]] std::shared_ptr<_Mutex> _stateMutex() const { return ma_.load(); }
    // The owner's emblem was replaced: its enclosing is asked anew at the next read.
    void _OwnerEmblemChanged() noexcept { emblemGen_.fetch_add(1, std::memory_order_acq_rel); }

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    // Leaves the mutex to its owner.
    void _CleanUp() override;
    // The compact name of the current state; empty when invalid.
    [[nodiscard]] std::string _ToString() override;

private:
    static constexpr int kNone = -1;

    [[nodiscard]] std::optional<_EState> _GetState();
    // Writes the state; entering eRunning refreshes the emblem's native thread id.
    void _UpdateState(_EState newState_);
    [[nodiscard]] std::shared_ptr<_ITaskPhaseOwner> Owner() const;
    // Whether an enclosing owner without execution unit lost its thread while state_ says it lives.
    [[nodiscard]] bool NeedsCorrection(_EState state_) const {
        return MayNeedCorrection(state_) && OwnerLostThread();
    }
    // Whether the owner must be asked about state_: a state that says the task lives, of
    // an owner not known never to enclose a host thread.
    [[nodiscard]] bool MayNeedCorrection(_EState state_) const noexcept {
        if (state_ == _EState::eInitialized || IsTerminated(state_))
            return false;
        const std::uint32_t gen = emblemGen_.load(std::memory_order_acquire);
        return neverEnclosesAt_.load(std::memory_order_acquire) != gen + 1;
    }
    // Whether the owner encloses a host thread that has ended, without execution unit.
    [[nodiscard]] bool OwnerLostThread() const;
    // Whether a state read after the write count writesBefore_ is one a step ended with:
    // no other thread holds the state mutex and no write came since.
    [[nodiscard]] bool IsSettled(std::uint64_t writesBefore_) const noexcept {
        const _Mutex* mtx = mr_.load(std::memory_order_acquire);
        return w_.Settled(writesBefore_, mtx != nullptr && mtx->_IsHeldByOther());
    }

    std::atomic<std::shared_ptr<_ITaskPhaseOwner>> keep_;  // an owner adapter the phase holds
    // The owner's emblem generation, and 1 + the generation at which the owner said it
    // never encloses a host thread (0: not said): while the two agree, a state read asks
    // the owner nothing, which spares every read two weak-pointer locks.
    std::atomic<std::uint32_t> emblemGen_{0};
    mutable std::atomic<std::uint32_t> neverEnclosesAt_{0};
    std::atomic<std::weak_ptr<_ITaskPhaseOwner>> t_;
    std::atomic<int> ai_{kNone};
    // The owner's state mutex, shared; re-entrant. It guards every state read, with the
    // thread test and the correction as one step.
    std::atomic<std::shared_ptr<_Mutex>> ma_;
    // Counts the writes of ai_: a reader that sees it move reads again under the mutex.
    _SettledWrites w_;
    // The state mutex as the lock-free read asks it for its holder: a plain pointer, kept
    // valid by km_ for the phase's life (a clean-up drops only ma_).
    std::atomic<const _Mutex*> mr_{nullptr};
    std::mutex kmtx_;                                           // guards km_; taken only to construct
    std::vector<std::shared_ptr<_Mutex>> km_ VELMOR_GUARDED_BY(kmtx_);  // every mutex mr_ ever named
};

}  // namespace velmor
