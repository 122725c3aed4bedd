// The rest of an idle run cycle: a wake from another thread ends it at once, a wake that
// came while the cycle ran ends the next rest at once, and an unwoken rest to a deadline
// lasts to it.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/cyclepause.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
namespace VELMOR_TEST_FILE {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kLongRest = 10s;   // only a lost wake lets a rest run this long
constexpr auto kShortRest = 50ms;
constexpr auto kWakeAfter = 50ms;

bool RestFor(velmor::_CyclePause& pause_, Clock::duration span_) { return pause_.RestUntil(Clock::now() + span_); }

TEST(CyclePause, WakeBeforeRestEndsItAtOnce) {
    velmor::_CyclePause pause;
    pause.Wake();
    const auto t0 = Clock::now();
    EXPECT_TRUE(RestFor(pause, kLongRest));
    EXPECT_LT(Clock::now() - t0, kLongRest / 2);
    EXPECT_FALSE(RestFor(pause, kShortRest));  // consumed
}

TEST(CyclePause, WakeFromAnotherThreadEndsRest) {
    velmor::_CyclePause pause;
    std::thread waker([&] {
        std::this_thread::sleep_for(kWakeAfter);
        pause.Wake();
    });
    const auto t0 = Clock::now();
    const bool woken = RestFor(pause, kLongRest);
    waker.join();
    EXPECT_TRUE(woken);
    EXPECT_LT(Clock::now() - t0, kLongRest / 2);
}

TEST(CyclePause, WakeFromAnotherThreadEndsUnboundedRest) {
    velmor::_CyclePause pause;
    std::atomic<bool> woke{false};
    std::thread waker([&] {
        std::this_thread::sleep_for(kWakeAfter);
        woke.store(true);
        pause.Wake();
    });
    pause.Rest();
    EXPECT_TRUE(woke.load());  // only the wake ends it
    waker.join();
    EXPECT_FALSE(RestFor(pause, kShortRest));  // consumed
}

TEST(CyclePause, UnwokenRestLastsItsSpan) {
    velmor::_CyclePause pause;
    const auto t0 = Clock::now();
    EXPECT_FALSE(RestFor(pause, kShortRest));
    EXPECT_GE(Clock::now() - t0, kShortRest);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
