#pragma once
// A thread's hold of task state mutexes, and the reports a step makes under it: they run
// once the thread's outermost hold ends, from the hold's own call, so that a report's
// exception reaches the step's caller. Per thread; no locks of its own.
#include <functional>
#include <type_traits>

namespace velmor {

// A step takes and gives a task's state mutex inside Hold(). A report (log lines) looks
// up the task table under the task manager's mutex, which comes before every state mutex:
// under a hold it waits, in order, for the end of the outermost hold.
class _TaskStateScope {
public:
    _TaskStateScope() = delete;

    // Answers step_() run as a hold. The outermost hold then runs the reports made under
    // it, each of them also when an earlier one raised, and passes the first exception on.
    // An exception of step_ itself passes on instead: the reports still run, and theirs
    // are dropped.
    template <class Step>
    static std::invoke_result_t<Step&> Hold(Step&& step_) {
        Enter();
        if constexpr (std::is_void_v<std::invoke_result_t<Step&>>) {
            RunStep(step_);
            Leave();
        } else {
            std::invoke_result_t<Step&> result = RunStep(step_);
            Leave();
            return result;
        }
    }

    // Runs report_ now when the calling thread holds no state scope, else after its last.
    static void Report(std::function<void()> report_);
    [[nodiscard]] static bool IsHeld() noexcept;

private:
    template <class Step>
    static std::invoke_result_t<Step&> RunStep(Step& step_) {
        try {
            return step_();
        } catch (...) {
            LeaveAfterFailure();
            throw;
        }
    }
    static void Enter() noexcept;
    // Ends a hold; the outermost runs the pending reports.
    static void Leave();
    static void LeaveAfterFailure() noexcept;
};

}  // namespace velmor
