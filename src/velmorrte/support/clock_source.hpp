#pragma once
// The clocks every time reading of the system comes from: ticks of the monotonic clock
// (nanoseconds that never go back, whatever happens to the system time) for spans,
// expiry, alerts and stop watches, and the wall clock for times of day. Tests replace
// either clock; any thread may read at any time.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace velmor {

class _ClockSource {
public:
    using _TicksFn = std::int64_t (*)() noexcept;
    using _WallFn = std::chrono::system_clock::time_point (*)() noexcept;

    // Nanoseconds of the host's monotonic clock, the one time.monotonic_ns() reads.
    [[nodiscard]] static std::int64_t TicksNS() noexcept {
        if (const _TicksFn fake = fakeTicks_.load(std::memory_order_acquire)) [[unlikely]]
            return fake();
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    [[nodiscard]] static std::chrono::system_clock::time_point WallNow() noexcept {
        if (const _WallFn fake = fakeWall_.load(std::memory_order_acquire)) [[unlikely]]
            return fake();
        return std::chrono::system_clock::now();
    }

    // Tests only: readings come from ticks_ and wall_ until they are set back to null.
    static void _SetForTest(_TicksFn ticks_, _WallFn wall_) noexcept {
        fakeTicks_.store(ticks_, std::memory_order_release);
        fakeWall_.store(wall_, std::memory_order_release);
    }

private:
    // Defined once in the core library, so every module reads the same clocks.
    static std::atomic<_TicksFn> fakeTicks_;
    static std::atomic<_WallFn> fakeWall_;
};

}  // namespace velmor
