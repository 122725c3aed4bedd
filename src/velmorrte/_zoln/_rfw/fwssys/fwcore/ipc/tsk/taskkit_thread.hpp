#pragma once
// _TaskKit: the static task helpers every subsystem shares: the calling thread's runtime
// id, task-id allocation and validity, the millisecond sleep, the pre-run delay and the
// host answers it caches. Plain C++; any thread, attached to the interpreter or not,
// except where a function says it needs an attached thread. The operations over host
// thread objects are in taskkit_py.hpp.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_ids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <type_traits>

namespace velmor {

class _TaskKit {
public:
    _TaskKit() = delete;

    // The host's native id of the calling thread (the kernel's thread id), read once per
    // thread and cached; never fails. Inline: every take and give of a mutex asks it.
    [[nodiscard]] static long long GetCurPyThreadRuntimeID() noexcept {
        const long long id = curRuntimeID_;
        return id != 0 ? id : _ReadCurPyThreadRuntimeID();
    }

    [[nodiscard]] static constexpr long long GetInvalidTaskID() noexcept { return _TaskIDDefines::_INVALID_TASK_ID; }

    // Framework-task UIDs lie in 1002..101001, application-task UIDs above 501002.
    [[nodiscard]] static constexpr bool IsValidCoreTaskID(long long tskID_) noexcept {
        return tskID_ > _TaskIDDefines::_CORETASK_ID_BASE && tskID_ < _TaskIDDefines::_AENCL_TASK_ID_BASE;
    }
    [[nodiscard]] static constexpr bool IsValidAppTaskID(long long tskID_) noexcept {
        return tskID_ > _TaskIDDefines::_UTASK_ID_BASE;
    }

    // The UID for a new task or thread; the first flag that holds decides, in the order
    // bEnclSThrd_ (the start-up thread's own UID, no index), bAEnclHThrd_, bAppTask_
    // (indexed from 1), else a framework task. A bounded range that is used up is
    // reported (VFE_00321) and gives the invalid id: no id of another range is handed
    // out. With bEnclSThrd_ the thread must be attached (the start-up thread is asked);
    // a start-up thread given a UID that is no integer gives the invalid id here.
    [[nodiscard]] static _CompoundTUID GetNextTaskID(bool bAppTask_, bool bEnclSThrd_ = false, bool bAEnclHThrd_ = false);
    // The id and index (from 1) of a new child process.
    [[nodiscard]] static _CompoundTUID GetNextProcessID();
    // Fills the lock-state cache (attached thread); a de-injection discards the counters,
    // any other command creates the missing ones.
    static void _DepInjection(_EDepInjCmd dinjCmd_);

    // Always true on the supported hosts (3.8 and later); the first call stores the answer.
    [[nodiscard]] static bool IsNativeThreadIdSupported();
    // -1 while the native-id test has not run, else 0 or 1.
    [[nodiscard]] static int _NativeThreadIdSupportEval() noexcept { return nativeIdEval_.load(std::memory_order_acquire); }
    // Whether the host runs without its global lock, asked once (attached thread).
    [[nodiscard]] static bool _IsGilDisabled();

    // Sleeps timeMS_ milliseconds (at least 1), detached from the interpreter, to one
    // deadline. On the interpreter's main thread it sleeps in slices of at most 100 ms
    // and runs the signal handlers between them, so an interrupt reaches the caller: a
    // handler's exception is thrown as nanobind::python_error.
    static void SleepMS(long long timeMS_);
    // SleepMS cut short once the descriptor fd_ turns readable or hung up (a child
    // process's sentinel); answers whether it was. Same slices and signal checks.
    [[nodiscard]] static bool SleepMSUntilReadable(long long timeMS_, int fd_);
    // The wait a sleep hands its time to: the caller's callable, called detached as
    // wait(until_), which waits itself at most to until_ and answers true to end the sleep.
    // Refers to the callable, which outlives the sleep: no copy, no allocation.
    class _WaitRef {
    public:
        template <class Wait>
            requires(!std::is_same_v<std::remove_cvref_t<Wait>, _WaitRef>)
        _WaitRef(Wait&& wait_) noexcept  // implicit: a lambda passed to a sleep converts
            : wait_(&wait_), call_([](void* w_, std::chrono::steady_clock::time_point until_) {
                  return static_cast<bool>((*static_cast<std::remove_reference_t<Wait>*>(w_))(until_));
              }) {}
        bool operator()(std::chrono::steady_clock::time_point until_) const { return call_(wait_, until_); }

    private:
        void* wait_;
        bool (*call_)(void*, std::chrono::steady_clock::time_point);
    };
    // SleepMS cut short once waitUntil_(until_) answers true: it is called detached and
    // waits itself, at most to until_ (a slice's end on the main thread). Answers whether
    // it was cut short. Same slices and signal checks.
    [[nodiscard]] static bool SleepMSUntil(long long timeMS_, _WaitRef waitUntil_);
    // The same to deadline_, a time DeadlineAfterMS gave.
    [[nodiscard]] static bool SleepUntil(std::chrono::steady_clock::time_point deadline_, _WaitRef waitUntil_);
    // The time timeMS_ milliseconds (at least 1, at most kMaxSleepMS) from now: one clock read.
    [[nodiscard]] static std::chrono::steady_clock::time_point DeadlineAfterMS(long long timeMS_);
    // The pre-run delay in milliseconds (0: no setting gives it another value).
    [[nodiscard]] static long long _HMPRVZ() noexcept;
    // Sleeps the pre-run delay when it is positive.
    static void _HMVPR();

    // The longest sleep: the host's longest wait, in milliseconds.
    static constexpr long long kMaxSleepMS = 9223372036LL * 1000;

private:
    // The counters of the four id kinds: the last id handed out, none until the first.
    struct _Counters {
        std::optional<long long> core;
        std::optional<long long> aencl;
        std::optional<long long> utask;
        std::optional<long long> puid;
    };
    // The next id after counter_ (created at base_ when missing), or none when the
    // id would pass last_. Creation and step are one step under the class lock.
    [[nodiscard]] static std::optional<long long> NextOf(std::optional<long long> _Counters::*counter_, long long base_,
                                                         std::optional<long long> last_) VELMOR_EXCLUDES(countersMtx_);

    [[nodiscard]] static long long _ReadCurPyThreadRuntimeID() noexcept;

    // The calling thread's id once read, 0 before: no thread has the id 0. Constant-
    // initialised, so a read from any library needs no initialisation call.
    static thread_local constinit long long curRuntimeID_;
    static std::mutex countersMtx_;  // guards counters_; held for the bookkeeping only
    static _Counters counters_ VELMOR_GUARDED_BY(countersMtx_);
    static std::atomic<int> nativeIdEval_;  // each cache written once with its final value
    static std::atomic<int> gilDisabled_;   // -1 unknown, 0, 1
};

}  // namespace velmor
