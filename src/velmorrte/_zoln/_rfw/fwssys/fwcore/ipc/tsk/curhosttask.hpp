#pragma once
// The framework task whose host thread the calling thread is: set by the thread's entry
// for the run of the task's body and cleared when the run ends, so that the task's own
// calls (a send asking for its sender) find it with one thread-local read instead of a
// look-up by the thread's id. Each thread sets and reads only its own; the entry keeps
// the task alive while it is set. Plain C++: no interpreter needed.

namespace velmor {

class _AbsCoreTask;

struct _CurHostTask {
    _AbsCoreTask* task = nullptr;
    long long threadUID = 0;  // the host thread's id as the task table keys it
};

// Sets the calling thread's host task for its lifetime; scopes nest (the outer one
// comes back at the end).
class _CurHostTaskScope {
public:
    _CurHostTaskScope(_AbsCoreTask& task_, long long threadUID_) noexcept;
    ~_CurHostTaskScope();
    _CurHostTaskScope(const _CurHostTaskScope&) = delete;
    _CurHostTaskScope& operator=(const _CurHostTaskScope&) = delete;

private:
    const _CurHostTask outer_;
};

// The calling thread's host task; null outside a host task's run.
[[nodiscard]] const _CurHostTask* _CurHostTaskOfThread() noexcept;

// What an upper layer keeps for a host thread's run (a reference to the task's Python
// object, say) is given back by its hook, which the thread's entry calls attached once
// the run has ended, raised or not: a thread's end may not call into the interpreter.
// The owner sets it once at load; any thread.
using _HostRunEndHook = void (*)() noexcept;
void _SetHostRunEndHook(_HostRunEndHook hook_) noexcept;
// Runs the hook, if set, on the calling thread. Needs an attached thread.
void _HostRunEnded() noexcept;

// run_() as a host thread's run: the hook follows it, raised or not.
template <class Run>
void _RunAsHostRun(Run&& run_) {
    try {
        run_();
    } catch (...) {
        _HostRunEnded();
        throw;
    }
    _HostRunEnded();
}

}  // namespace velmor
