#pragma once
// _FwApiDirector: the face the lifecycle manager turns to the API. Each front operation
// asks whether the director is published (its flag, under the API lock) and either
// forwards to the lifecycle manager's operation, without the lock, or answers its
// fallback. Publication and withdrawal run under the API lock as a whole, the grace
// sleep included. Front operations run on any thread, several at once; the lock is set,
// published and cleaned up on the lifecycle manager's threads. The lock reference is
// read once per operation, so a racing clean-up never leaves a caller on a lock it did
// not test. Needs an attached thread: answers are Python objects.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include <atomic>
#include <memory>
#include <optional>

namespace velmor {

class _TaskEmblem;

class _FwApiDirector : public _ProtAbsSlotsObject, public std::enable_shared_from_this<_FwApiDirector> {
public:
    explicit _FwApiDirector(long long ppass_) noexcept : _ProtAbsSlotsObject(ppass_) {}

    // False without a lock; else the flag, read under the lock (waits, detached, while a
    // publication or withdrawal holds it).
    [[nodiscard]] bool _FwCNIsFwApiAvailable() const;
    // The flag without the lock, for a reader that may not wait: set only while a lock
    // is stored.
    [[nodiscard]] bool _FwCNIsFwApiAvailableNow() const noexcept { return bA_.load(std::memory_order_acquire); }

    // The front operations: the lifecycle manager's answer while available, else the
    // fallback (the failure record's, false, none, (0, None) or 0).
    [[nodiscard]] nanobind::object _FwCNIsLcErrorFree();
    [[nodiscard]] nanobind::object _FwCNIsXTaskRunning(nanobind::handle xtUID_);
    [[nodiscard]] nanobind::object _FwCNGetLcFailure();
    // A C++ caller's emblem_ receives the found task's emblem where the manager gives it.
    [[nodiscard]] nanobind::object FwCNGetXTask(nanobind::handle xtUID_, std::shared_ptr<_TaskEmblem>* emblem_ = nullptr);
    [[nodiscard]] nanobind::object FwCNGetCurXTask(std::shared_ptr<_TaskEmblem>* emblem_ = nullptr);
    [[nodiscard]] nanobind::object FwCNGetCurRcTask();
    [[nodiscard]] nanobind::object FwCNStopVmoFW();
    [[nodiscard]] nanobind::object FwCNJoinVmoFW();
    // A new pair of the two elements the lifecycle manager gives; a result of another
    // length raises ValueError.
    [[nodiscard]] nanobind::object FwCNJoinTasks(nanobind::handle tasks_, nanobind::handle timeout_);
    [[nodiscard]] nanobind::object FwCNJoinProcesses(nanobind::handle procs_, nanobind::handle timeout_);
    [[nodiscard]] nanobind::object FwCNTerminateProcesses(nanobind::handle procs_);

    // Registers (bDisconnect_ false) or withdraws the director at the access point under
    // the lock; a withdrawal sleeps disconnectSleepMS_ before giving the lock back.
    // Nothing without a lock, for a second publication or a withdrawal of an unpublished
    // director.
    void _FwCNPublishFwApiDirector(bool bDisconnect_ = false, std::optional<long long> disconnectSleepMS_ = std::nullopt);
    void _FwCNSetFwApiLock(std::shared_ptr<_LcRecLock> fwApiLck_) noexcept;
    [[nodiscard]] std::shared_ptr<_LcRecLock> _fwApiLock() const noexcept { return l_.load(std::memory_order_acquire); }

    // The director's own clean-up: withdraws without sleeping, then forgets lock and flag.
    // A Python subclass overriding the hook reaches it through the same name on its face.
    void _CleanUpByOwnerRequest() override;
    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUpByOwnerRequest;
    }

protected:
    // The lifecycle manager's operations. Their bodies here reach the override a Python
    // subclass gives on the face; without one they answer None, as the interface does.
    [[nodiscard]] virtual nanobind::object _IsLcErrorFree();
    [[nodiscard]] virtual nanobind::object _IsXTaskRunning(nanobind::handle xtUID_);
    [[nodiscard]] virtual nanobind::object _GetLcFailure();
    // The task lookups give the found task's emblem to emblem_ where they know it (a
    // face's override does not).
    [[nodiscard]] virtual nanobind::object _GetXTask(nanobind::handle xtUID_, std::shared_ptr<_TaskEmblem>* emblem_ = nullptr);
    [[nodiscard]] virtual nanobind::object _GetCurXTask();
    // The first element of _GetCurXTask alone: every send asks it, and the lifecycle
    // manager answers it without reading the remote-call task as well.
    [[nodiscard]] virtual nanobind::object _GetCurXTaskOnly(std::shared_ptr<_TaskEmblem>* /*emblem_*/ = nullptr) {
        return _GetCurXTask()[0];
    }
    [[nodiscard]] virtual nanobind::object _GetCurRcTask();
    [[nodiscard]] virtual nanobind::object _StopFW();
    [[nodiscard]] virtual nanobind::object _JoinFW();
    [[nodiscard]] virtual nanobind::object _JoinTasks(nanobind::handle tasks_, nanobind::handle timeout_);
    [[nodiscard]] virtual nanobind::object _JoinProcesses(nanobind::handle procs_, nanobind::handle timeout_);
    [[nodiscard]] virtual nanobind::object _TerminateProcesses(nanobind::handle procs_);

private:
    // The face's override of name_ called with args_, or None when there is none.
    template <class... Args>
    [[nodiscard]] nanobind::object _RunAbstract(const char* name_, Args&&... args_);

    std::atomic<std::shared_ptr<_LcRecLock>> l_;
    // Changed under l_. Atomic as well: a host lock orders it for Python, not for C++.
    std::atomic<bool> bA_{false};
};

// The two elements of a join result as a new pair; ValueError for another length.
[[nodiscard]] nanobind::object _FwApiJoinPair(nanobind::handle result_);
// The join fallback: the pair (0, None).
[[nodiscard]] nanobind::object _FwApiNoJoinPair();
// Whether a task uid stands for the calling task: equal to 0 by value.
[[nodiscard]] bool _FwApiIsCurrentTaskUID(nanobind::handle xtUID_);

}  // namespace velmor
