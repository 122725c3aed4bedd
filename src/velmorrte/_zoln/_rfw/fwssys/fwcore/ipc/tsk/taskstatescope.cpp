#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskstatescope.hpp"
#include "velmorrte/support/thread_record.hpp"

#include <deque>
#include <exception>
#include <utility>

namespace velmor {

namespace {

thread_local int holdDepth = 0;
thread_local constinit _ThreadRecord<std::deque<std::function<void()>>> pendingReports;

// Runs every pending report, in order; a report may itself step a phase, and its own
// reports then run at the end of that step. The first exception is kept for the caller,
// later ones are dropped: the rest of the reports still run.
std::exception_ptr RunPendingReports() noexcept {
    std::exception_ptr first;
    std::deque<std::function<void()>>* pending = pendingReports.IfMade();
    while (pending != nullptr && !pending->empty()) {
        std::function<void()> report = std::move(pending->front());
        pending->pop_front();
        try {
            report();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    return first;
}

}  // namespace

void _TaskStateScope::Enter() noexcept { ++holdDepth; }

void _TaskStateScope::Leave() {
    if (--holdDepth != 0)
        return;
    if (const std::exception_ptr raised = RunPendingReports())
        std::rethrow_exception(raised);
}

void _TaskStateScope::LeaveAfterFailure() noexcept {
    if (--holdDepth == 0)
        (void)RunPendingReports();  // the step's own exception is the one that counts
}

void _TaskStateScope::Report(std::function<void()> report_) {
    if (holdDepth == 0)
        report_();
    else
        pendingReports->push_back(std::move(report_));
}

bool _TaskStateScope::IsHeld() noexcept { return holdDepth != 0; }

}  // namespace velmor
