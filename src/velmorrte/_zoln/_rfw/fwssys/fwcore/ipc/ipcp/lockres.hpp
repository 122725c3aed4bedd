#pragma once
// The framework's lock resources: the re-entrant mutex with an owner (_Mutex) and the
// counting, bounded and binary semaphores (_Semaphore, _BoundedSemaphore,
// _BinarySemaphore) on their common base _SemaphoreBase. Make them with Create: they are
// shared-owned. Any thread may call any operation; the waits detach from the interpreter.
//
// A mutex's resource lock (a _PyRLock) is the mutex proper; its owner and take counter
// are atomic fields that only the resource lock's holder writes, by plain stores, so an
// uncontended take or give is the resource lock's one atomic exchange; its API lock
// orders the clean-up and the string form. Only the owner gives it back, and it is free
// after as many gives as takes. A semaphore's counter (its free units) and its host
// semaphore move in one step under the host semaphore's own lock, so a give never meets
// a take half done; its API lock orders the gives, the release of an ended task's units
// and the clean-up.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"

#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

class _Mutex final : public _LockResourceBase {
public:
    // Free and valid. take_ true only starts the take counter at 1 without taking the
    // lock: gives are then refused (silently) until a take, which raises the counter to 2.
    explicit _Mutex(bool take_ = false);
    [[nodiscard]] static std::shared_ptr<_Mutex> Create(bool take_ = false) { return std::make_shared<_Mutex>(take_); }

    // The runtime id of the holder, the invalid task id while free; none when invalid.
    [[nodiscard]] std::optional<long long> _owner() const noexcept;
    // Whether a thread other than the caller holds the mutex; false when invalid. Lock-free,
    // and inline: every phase read asks it.
    [[nodiscard]] bool _IsHeldByOther() const noexcept {
        const long long owner = owner_.load(std::memory_order_acquire);
        return owner != kNoOwner && owner != _TaskKit::GetInvalidTaskID() &&
               owner != _TaskKit::GetCurPyThreadRuntimeID() && _isValid();
    }

    // The base's Take and Give as a mutex answers them, called without the hooks'
    // dispatch: a mutex tells the guard of neither, and a send passes several holds.
    [[nodiscard]] bool Take() { return _isValid() && _Take(); }
    [[nodiscard]] bool Give() { return _isValid() && _Give().value_or(false); }

    [[nodiscard]] bool _Take() override;
    [[nodiscard]] bool _TakeWait(const _Timeout& timeout_) override;
    [[nodiscard]] bool _TakeNowait() override;
    [[nodiscard]] std::optional<bool> _Give() override;
    // Gives back the takes of the cleaning thread, then invalidates the mutex.
    void _CleanUp() override;
    [[nodiscard]] std::optional<std::string> _Text(std::string_view className_) override;
    [[nodiscard]] std::string_view _ClassName() const noexcept override { return "_Mutex"; }

private:
    enum class _EGiveVerdict { eRelease, eFree, eNotOwner, eNoTakes };

    // The take's and the give's steps on the owner and the counter, inline into each take
    // and give (lockres.cpp): the give's verdict says whether the resource lock is to be
    // released.
    void _TakeBookkeeping();
    [[nodiscard]] _EGiveVerdict _GiveBookkeeping();
    // A refused give's report and answer, and a release the resource lock refused: out of
    // the give's line, which stays a few steps.
    [[nodiscard]] std::optional<bool> _RefuseGive(_EGiveVerdict verdict_);
    [[nodiscard]] std::optional<bool> _ReleaseRefused();
    friend class _MutexLockHold;
    // The resource lock, always a re-entrant one for a mutex; null once cleaned up.
    [[nodiscard]] _PyRLock* _resRLockRef() const noexcept { return static_cast<_PyRLock*>(_resLockRef()); }

    static constexpr long long kNoOwner = std::numeric_limits<long long>::max();  // the field is empty
    // Stored by the resource lock's holder, and emptied by the clean-up's last step. A
    // holder that checked validity just before a clean-up by another thread may store
    // after it: every reader asks validity too, so an invalid mutex has no owner.
    std::atomic<long long> owner_{kNoOwner};
};

// Scoped use of a mutex: the blocking take at the start, its give at the end. A mutex
// cleaned up meanwhile refuses the give; the host lock the take acquired is released
// all the same, or a thread already waiting on it would wait for ever.
class _MutexScope {
public:
    explicit _MutexScope(_Mutex& mutex_) : mutex_(mutex_), res_(mutex_._resLockRef()), bTaken_(mutex_.Take()) {}
    ~_MutexScope() {
        if (bTaken_ && !mutex_.Give() && !mutex_._isValid() && res_ != nullptr)
            (void)res_->Release();
    }
    _MutexScope(const _MutexScope&) = delete;
    _MutexScope& operator=(const _MutexScope&) = delete;

private:
    _Mutex& mutex_;
    _HostLock* const res_;  // outlives the mutex's clean-up: a resource keeps every lock it stored
    const bool bTaken_;
};

// Scoped hold of a mutex's own lock, without the take's record of its holder and count:
// for a mutex that nothing asks for either, held where that record cost more than the
// hold's work. An invalid mutex's scope runs unheld, as a _MutexScope's does.
class _MutexLockHold {
public:
    explicit _MutexLockHold(const _Mutex& mutex_) : _MutexLockHold(&mutex_) {}
    // The same for a mutex that may be gone (null: unheld).
    explicit _MutexLockHold(const _Mutex* mutex_) : res_(mutex_ != nullptr && mutex_->_isValid() ? mutex_->_resRLockRef() : nullptr) {
        if (res_ != nullptr)
            res_->_AcquireForBookkeeping();
    }
    ~_MutexLockHold() {
        if (res_ != nullptr)
            (void)res_->Release();  // held by this thread: cannot be refused
    }
    _MutexLockHold(const _MutexLockHold&) = delete;
    _MutexLockHold& operator=(const _MutexLockHold&) = delete;

private:
    _PyRLock* const res_;  // outlives the mutex's clean-up: a resource keeps every lock it stored
};

class _SemaphoreBase : public _LockResourceBase {
public:
    // A none count: refused by the caller's own check, which reported it.
    _SemaphoreBase(std::optional<long long> initialCount_, bool bBounded_);
    [[nodiscard]] static std::shared_ptr<_SemaphoreBase> Create(long long initialCount_, bool bBounded_) {
        return std::make_shared<_SemaphoreBase>(initialCount_, bBounded_);
    }

    // The recorded initial count; none before it is recorded and after clean-up.
    [[nodiscard]] std::optional<long long> _initialCount() const override;

    [[nodiscard]] bool _Take() override;
    [[nodiscard]] bool _TakeWait(const _Timeout& timeout_) override;
    [[nodiscard]] bool _TakeNowait() override;
    [[nodiscard]] std::optional<bool> _Give() override;
    // Gives back what is out, then invalidates the semaphore.
    void _CleanUp() override;
    [[nodiscard]] long long _TryRelease(long long maxTryNum_ = 1) override;
    [[nodiscard]] std::optional<std::string> _Text(std::string_view className_) override;
    [[nodiscard]] std::string_view _ClassName() const noexcept override { return "_SemaphoreBase"; }

private:
    [[nodiscard]] _PySemaphore* _hostSemaphore() const noexcept;

    static constexpr long long kNoCount = -1;     // the recorded count is none (counts are never negative)
    std::atomic<long long> initial_{kNoCount};    // set by the constructor, emptied by the clean-up
};

class _Semaphore : public _SemaphoreBase {
public:
    explicit _Semaphore(std::optional<long long> initialCount_ = 1) : _SemaphoreBase(initialCount_, false) {}
    [[nodiscard]] static std::shared_ptr<_Semaphore> Create(long long initialCount_ = 1) {
        return std::make_shared<_Semaphore>(initialCount_);
    }
    [[nodiscard]] std::string_view _ClassName() const noexcept override { return "_Semaphore"; }
};

class _BoundedSemaphore : public _SemaphoreBase {
public:
    explicit _BoundedSemaphore(std::optional<long long> initialCount_) : _SemaphoreBase(initialCount_, true) {}
    [[nodiscard]] static std::shared_ptr<_BoundedSemaphore> Create(long long initialCount_) {
        return std::make_shared<_BoundedSemaphore>(initialCount_);
    }
    [[nodiscard]] std::optional<long long> maxCount() const { return initialCount(); }
    [[nodiscard]] std::string_view _ClassName() const noexcept override { return "_BoundedSemaphore"; }
};

// The semaphore of start and stop hand-shakes: bounded with one unit, which Create takes
// unless told otherwise.
class _BinarySemaphore final : public _BoundedSemaphore {
public:
    _BinarySemaphore() : _BoundedSemaphore(1) {}
    [[nodiscard]] static std::shared_ptr<_BinarySemaphore> Create(bool take_ = true);
    [[nodiscard]] std::string_view _ClassName() const noexcept override { return "_BinarySemaphore"; }
};

}  // namespace velmor
