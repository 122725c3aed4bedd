#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_info.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace velmor {

namespace {

using _Clock = std::chrono::steady_clock;

constexpr auto kSignalSlice = std::chrono::milliseconds(100);

// The interpreter's main thread, where the signal handlers run, asked while attached.
bool IsAttachedMainThread() { return PyThreadState_GetUnchecked() != nullptr && _PyOnMainThread(); }

// Waits to deadline_, detached, through waitUntil_(until), which answers true to end
// early. On the interpreter's main thread it waits in slices and runs the signal handlers
// between them: a handler's exception is thrown as nanobind::python_error.
template <class WaitUntil>
bool SleepSliced(_Clock::time_point deadline_, WaitUntil waitUntil_) {
    if (!IsAttachedMainThread()) {
        _DetachScope detached;
        return waitUntil_(deadline_);
    }
    for (_Clock::time_point now = _Clock::now(); now < deadline_; now = _Clock::now()) {
        bool bEnded = false;
        {
            _DetachScope detached;
            bEnded = waitUntil_(deadline_ - now > kSignalSlice ? now + kSignalSlice : deadline_);
        }
        if (PyErr_CheckSignals() != 0)
            throw nanobind::python_error();
        if (bEnded)
            return true;
    }
    return false;
}

}  // namespace

std::mutex _TaskKit::countersMtx_;
_TaskKit::_Counters _TaskKit::counters_;
std::atomic<int> _TaskKit::nativeIdEval_{-1};
std::atomic<int> _TaskKit::gilDisabled_{-1};

thread_local constinit long long _TaskKit::curRuntimeID_ = 0;

long long _TaskKit::_ReadCurPyThreadRuntimeID() noexcept {
    // The host's own reading, so the id matches threading.get_native_id(); it needs no
    // interpreter, and a thread keeps its id for life.
    curRuntimeID_ = static_cast<long long>(PyThread_get_thread_native_id());
    return curRuntimeID_;
}

bool _TaskKit::IsNativeThreadIdSupported() {
    int eval = nativeIdEval_.load(std::memory_order_acquire);
    if (eval < 0) {
        // The running interpreter's version is known without the interpreter's help.
        eval = _SystemInfo::_IsPythonVersionCompatible(3, 8) ? 1 : 0;
        nativeIdEval_.store(eval, std::memory_order_release);
    }
    return eval == 1;
}

bool _TaskKit::_IsGilDisabled() {
    int known = gilDisabled_.load(std::memory_order_acquire);
    if (known < 0) {
        known = _SystemInfo::_IsGilDisabled() ? 1 : 0;
        gilDisabled_.store(known, std::memory_order_release);
    }
    return known == 1;
}

_Clock::time_point _TaskKit::DeadlineAfterMS(long long timeMS_) {
    const long long ms = std::clamp(timeMS_, 1LL, kMaxSleepMS);
    const _Clock::time_point now = _Clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(_Clock::time_point::max() - now);
    return ms >= left.count() ? _Clock::time_point::max() : now + std::chrono::milliseconds(ms);
}

void _TaskKit::SleepMS(long long timeMS_) {
    (void)SleepSliced(DeadlineAfterMS(timeMS_), [](_Clock::time_point until_) {
        std::this_thread::sleep_until(until_);
        return false;
    });
}

bool _TaskKit::SleepMSUntilReadable(long long timeMS_, int fd_) {
    return SleepSliced(DeadlineAfterMS(timeMS_), [fd_](_Clock::time_point until_) {
        pollfd watched{fd_, POLLIN, 0};
        for (auto left = until_ - _Clock::now(); left > _Clock::duration::zero(); left = until_ - _Clock::now()) {
            const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
            const timespec span{static_cast<time_t>(secs.count()),
                                static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - secs).count())};
            if (::ppoll(&watched, 1, &span, nullptr) > 0)
                return true;  // readable, hung up or no descriptor: the wait is over either way
        }
        return false;
    });
}

bool _TaskKit::SleepMSUntil(long long timeMS_, _WaitRef waitUntil_) {
    return SleepSliced(DeadlineAfterMS(timeMS_), waitUntil_);
}

bool _TaskKit::SleepUntil(_Clock::time_point deadline_, _WaitRef waitUntil_) {
    return SleepSliced(deadline_, waitUntil_);
}

long long _TaskKit::_HMPRVZ() noexcept {
    return 0;
}

void _TaskKit::_HMVPR() {
    if (const long long delay = _HMPRVZ(); delay > 0)
        SleepMS(delay);
}

}  // namespace velmor
