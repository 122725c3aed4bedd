#pragma once
// A clock the test sets by hand: while it lives, every tick and wall-clock reading of
// the system comes from it, so a test moves time instead of sleeping. The two clocks
// move apart, as the monotonic clock and a system time set back by hand do.
#include "velmorrte/support/clock_source.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace velmor::test {

class ManualClock {
public:
    explicit ManualClock(std::int64_t ticksNS_ = 1'000'000'000,
                         std::chrono::system_clock::time_point wall_ = std::chrono::system_clock::now()) {
        ticks.store(ticksNS_);
        wallNS.store(std::chrono::duration_cast<std::chrono::nanoseconds>(wall_.time_since_epoch()).count());
        _ClockSource::_SetForTest(&Ticks, &Wall);
    }
    ~ManualClock() { _ClockSource::_SetForTest(nullptr, nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    // Both clocks move on by the span, as time passing does.
    static void Advance(std::chrono::nanoseconds span_) {
        ticks.fetch_add(span_.count());
        wallNS.fetch_add(span_.count());
    }
    // Only the system time moves, as when it is set by hand.
    static void SetWallBack(std::chrono::nanoseconds span_) { wallNS.fetch_sub(span_.count()); }
    static void SetTicks(std::int64_t ticksNS_) { ticks.store(ticksNS_); }
    [[nodiscard]] static std::int64_t NowNS() { return ticks.load(); }

private:
    static std::int64_t Ticks() noexcept { return ticks.load(); }
    static std::chrono::system_clock::time_point Wall() noexcept {
        return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(wallNS.load())));
    }

    static inline std::atomic<std::int64_t> ticks{0};
    static inline std::atomic<std::int64_t> wallNS{0};
};

}  // namespace velmor::test
