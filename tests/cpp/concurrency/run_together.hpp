#pragma once
// Starts test threads together and waits for them with a deadline. For the tests
// of this directory, which never start the interpreter.
#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmor::test {

// Generous: ThreadSanitizer slows these tests down about tenfold.
inline constexpr std::chrono::seconds kThreadsDeadline{60};

// Runs body_(i) for i in [0, count_) on as many threads, released together by a
// barrier. Threads still running at the deadline end the process: their frames
// reference the caller's, so neither returning nor joining is safe.
inline void RunTogether(int count_, const std::function<void(int)>& body_) {
    std::barrier start(count_);
    std::mutex mtx;
    std::condition_variable allDone;
    int running = count_;
    std::vector<std::thread> threads;
    for (int i = 0; i < count_; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            body_(i);
            std::lock_guard lock(mtx);
            if (--running == 0)
                allDone.notify_one();
        });
    std::unique_lock lock(mtx);
    if (!allDone.wait_for(lock, kThreadsDeadline, [&] { return running == 0; })) {
        ADD_FAILURE() << running << " of " << count_ << " threads still running after " << kThreadsDeadline.count() << " s";
        std::abort();
    }
    lock.unlock();
    for (std::thread& thread : threads)
        thread.join();
}

}  // namespace velmor::test
