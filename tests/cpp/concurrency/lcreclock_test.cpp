// The re-entrant API lock from several threads at once: its holder takes it again
// without waiting, no two threads hold it together, and a lock built over a host lock
// leaves waiting, counting and owning to that lock.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_ILcHostLock;
using velmor::_LcRecLock;
using velmor::_LcRecLockHold;

constexpr int kThreads = 4;
constexpr int kRounds = 500;

TEST(LcRecLockShared, HolderTakesAgainAndNoTwoThreadsHoldIt) {
    const auto lock = std::make_shared<_LcRecLock>();
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    long long guarded = 0;  // plain on purpose: the lock alone orders its writers
    velmor::test::RunTogether(kThreads, [&](int) {
        for (int round = 0; round < kRounds; ++round) {
            const _LcRecLockHold outer(lock);
            const _LcRecLockHold inner(lock);  // re-entrant: the holder does not wait for itself
            if (inside.fetch_add(1) != 0)
                overlaps.fetch_add(1);
            EXPECT_TRUE(lock->_IsOwnedByCaller());
            ++guarded;
            inside.fetch_sub(1);
        }
    });
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(guarded, static_cast<long long>(kThreads) * kRounds);
    EXPECT_FALSE(lock->_IsOwnedByCaller());
    EXPECT_FALSE(lock->_Give());
}

// A host lock: a recursive mutex that counts what it was asked.
class CountingHostLock final : public _ILcHostLock {
public:
    void _HostTake() override {
        m_.lock();
        ++takes_;
    }
    bool _HostGive() override {
        m_.unlock();
        return true;
    }
    bool _HostIsOwnedByCaller() const override { return false; }  // not asked here
    [[nodiscard]] int takes() const { return takes_; }

private:
    std::recursive_mutex m_;
    int takes_ = 0;  // under m_
};

TEST(LcRecLockShared, HostLockDoesTheWork) {
    auto host = std::make_unique<CountingHostLock>();
    CountingHostLock* seen = host.get();
    const auto lock = std::make_shared<_LcRecLock>(std::move(host));
    EXPECT_EQ(lock->_hostLock(), seen);
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    velmor::test::RunTogether(kThreads, [&](int) {
        for (int round = 0; round < kRounds; ++round) {
            const _LcRecLockHold outer(lock);
            const _LcRecLockHold inner(lock);
            if (inside.fetch_add(1) != 0)
                overlaps.fetch_add(1);
            inside.fetch_sub(1);
        }
    });
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(seen->takes(), 2 * kThreads * kRounds);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
