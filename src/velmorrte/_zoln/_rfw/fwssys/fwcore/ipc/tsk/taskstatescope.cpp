#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskstatescope.hpp"

#include <deque>
#include <utility>

namespace velmor {

namespace {

thread_local int holdDepth = 0;
thread_local std::deque<std::function<void()>> pendingReports;

}  // namespace

_TaskStateScope::_TaskStateScope() noexcept { ++holdDepth; }

_TaskStateScope::~_TaskStateScope() {
    if (--holdDepth != 0)
        return;
    // A report may itself step a phase: its own reports then run at the end of that step.
    while (!pendingReports.empty()) {
        std::function<void()> report = std::move(pendingReports.front());
        pendingReports.pop_front();
        report();
    }
}

void _TaskStateScope::Report(std::function<void()> report_) {
    if (holdDepth == 0)
        report_();
    else
        pendingReports.push_back(std::move(report_));
}

bool _TaskStateScope::IsHeld() noexcept { return holdDepth != 0; }

}  // namespace velmor
