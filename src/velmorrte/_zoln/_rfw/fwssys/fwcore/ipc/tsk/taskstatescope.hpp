#pragma once
// A thread's hold of task state mutexes, and the reports a step makes under it: they run
// once the thread's outermost hold ends. Per thread; no locks of its own.
#include <functional>

namespace velmor {

// Enter it before taking a task's state mutex and let it end after the give. A report
// (log lines) looks up the task table under the task manager's mutex, which comes before
// every state mutex: under a hold it waits, in order, for the end of the outermost scope.
class _TaskStateScope {
public:
    _TaskStateScope() noexcept;
    ~_TaskStateScope();
    _TaskStateScope(const _TaskStateScope&) = delete;
    _TaskStateScope& operator=(const _TaskStateScope&) = delete;

    // Runs report_ now when the calling thread holds no state scope, else after its last.
    static void Report(std::function<void()> report_);
    [[nodiscard]] static bool IsHeld() noexcept;
};

}  // namespace velmor
