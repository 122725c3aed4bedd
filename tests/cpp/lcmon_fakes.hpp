#pragma once
// What the lifecycle monitor's tests register: task objects that count their clean-ups,
// emblems and sheets, a scope that shortens the monitor's wait timespans, and a task's
// side of a coordinated shutdown.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace velmor::test {

// A task object that counts its clean-ups.
struct FakeLcTask final : _ILcTLBTask {
    bool valid = true;
    int cleanUps = 0;
    [[nodiscard]] bool isValid() const override { return valid; }
    void CleanUp() override { ++cleanUps; }
};

inline std::shared_ptr<_TaskXSheet> ValidSheet() { return _TaskXSheet::Create({}); }

inline _LcTLBEmblem Emblem(long long uid_, bool isFwHub_ = false, long long threadUID_ = -1) {
    return {uid_, "Task" + std::to_string(uid_), threadUID_, isFwHub_};
}

// The monitor's wait timespans replaced for the scope's life.
class WaitSpansScope {
public:
    explicit WaitSpansScope(const _LcMonitorImpl::_WaitTimespans& spans_)
        : saved_(_LcMonitorImpl::_SetWaitTimespans(spans_)) {}
    ~WaitSpansScope() { (void)_LcMonitorImpl::_SetWaitTimespans(saved_); }
    WaitSpansScope(const WaitSpansScope&) = delete;
    WaitSpansScope& operator=(const WaitSpansScope&) = delete;

private:
    const _LcMonitorImpl::_WaitTimespans saved_;
};

// A task's side of a coordinated shutdown, as a runnable's cease phases poll its block
// every PollMS milliseconds: run on the task's own thread.
template <int PollMS>
struct CeasingTask {
    std::shared_ptr<_LcCeaseTLB> block;
    int teardowns = 0;

    void Poll() {
        block->IncrementCeaseAliveCounter();
        std::this_thread::sleep_for(std::chrono::milliseconds(PollMS));
    }
    void Run() {
        for (;;) {
            Poll();
            if (!block->_isCsdsRunning()) {
                block->UpdateCeaseState(true);
                break;
            }
            if (block->_isCeasingGateOpened())
                break;
        }
        block->HopToNextCeaseState(false);
        block->HopToNextCeaseState(false);
        for (bool passed = false; block->_isCeasing();) {
            Poll();
            if (!block->_isCeasing()) {
                block->UpdateCeaseState(true);
                break;
            }
            if (!passed && block->_isPreShutdownGateOpened()) {
                passed = true;
                ++teardowns;
                block->HopToNextCeaseState(false);
                continue;
            }
            if (block->_isShutdownGateOpened())
                break;
        }
        block->HopToNextCeaseState(false);
        while (block->_isCsdsRunning() && !block->_isCsdsShutdownGateOpened()) {
            Poll();
            if (block->_hpDivAA())
                break;
        }
        block->HopToNextCeaseState(true);
    }
};

}  // namespace velmor::test
