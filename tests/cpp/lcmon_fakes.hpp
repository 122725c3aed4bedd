#pragma once
// What the lifecycle monitor's tests register: task objects that count their clean-ups,
// emblems and sheets, and a scope that shortens the monitor's wait timespans.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"

#include <memory>
#include <string>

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

}  // namespace velmor::test
