// A lock registered for the forked child is free there even when another thread of
// the parent held it at the fork; an entry that went before the fork resets nothing.
#include <gtest/gtest.h>

#include "velmorrte/support/fork_reset.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>

namespace {
namespace VELMOR_TEST_FILE {

using namespace std::chrono_literals;

constexpr auto kChildDeadline = 10s;  // the child's try_lock answers at once; this only ends a hang
constexpr int kChildLocked = 3;       // the child found the lock taken

// Forks while a second thread holds lock_; the child's status: 0 when it could take the
// lock, kChildLocked when not.
template <class M>
int ForkWhileHeld(M& lock_) {
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    bool release = false;
    std::thread holder([&] {
        const std::unique_lock hold(lock_);
        std::unique_lock lk(m);
        held = true;
        cv.notify_all();
        cv.wait_for(lk, kChildDeadline, [&] { return release; });
    });
    {
        std::unique_lock lk(m);
        cv.wait_for(lk, kChildDeadline, [&] { return held; });
    }
    const pid_t pid = fork();
    if (pid == 0)
        _exit(lock_.try_lock() ? 0 : kChildLocked);  // only async-signal-safe work after the fork
    {
        const std::lock_guard lk(m);
        release = true;
    }
    cv.notify_all();
    holder.join();
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + kChildDeadline;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            (void)waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ForkReset, RegisteredProcessWideLockIsFreeInTheChild) {
    static std::mutex processWide;
    velmor::_ResetInForkedChild(processWide);
    EXPECT_EQ(ForkWhileHeld(processWide), 0);
}

TEST(ForkReset, MemberLockIsFreeInTheChildWhileItsEntryLives) {
    struct Holder {
        std::shared_mutex mtx;
        velmor::_ForkResetEntry entry{mtx};
    } holder;
    EXPECT_EQ(ForkWhileHeld(holder.mtx), 0);
}

TEST(ForkReset, LockWhoseEntryWentStaysAsTheParentLeftIt) {
    std::mutex unregistered;
    { velmor::_ForkResetEntry entry(unregistered); }
    EXPECT_EQ(ForkWhileHeld(unregistered), kChildLocked);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
