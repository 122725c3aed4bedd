// The rest of an idle run cycle: a wake from another thread ends it at once, a wake that
// came while the cycle ran ends the next rest at once, and an unwoken rest lasts its span.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/cyclepause.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {
namespace VELMOR_TEST_FILE {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kLongRest = 10s;   // only a lost wake lets a rest run this long
constexpr auto kShortRest = 50ms;
constexpr auto kWakeAfter = 50ms;

TEST(CyclePause, WakeBeforeRestEndsItAtOnce) {
    velmor::_CyclePause pause;
    pause.Wake();
    const auto t0 = Clock::now();
    EXPECT_TRUE(pause.Rest(std::chrono::duration_cast<std::chrono::milliseconds>(kLongRest)));
    EXPECT_LT(Clock::now() - t0, kLongRest / 2);
    EXPECT_FALSE(pause.Rest(std::chrono::duration_cast<std::chrono::milliseconds>(kShortRest)));  // consumed
}

TEST(CyclePause, WakeFromAnotherThreadEndsRest) {
    velmor::_CyclePause pause;
    std::thread waker([&] {
        std::this_thread::sleep_for(kWakeAfter);
        pause.Wake();
    });
    const auto t0 = Clock::now();
    const bool woken = pause.Rest(std::chrono::duration_cast<std::chrono::milliseconds>(kLongRest));
    waker.join();
    EXPECT_TRUE(woken);
    EXPECT_LT(Clock::now() - t0, kLongRest / 2);
}

TEST(CyclePause, UnwokenRestLastsItsSpan) {
    velmor::_CyclePause pause;
    const auto t0 = Clock::now();
    EXPECT_FALSE(pause.Rest(std::chrono::duration_cast<std::chrono::milliseconds>(kShortRest)));
    EXPECT_GE(Clock::now() - t0, kShortRest);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
