#pragma once
// _FwWaitScope: a thread's wait inside the framework that only a task's end or the
// framework's stop ends (a task's join, a task's pause between two cycles or its wait for
// a message). The exit hook asks which application threads wait so. Any thread; no
// interpreter needed.
namespace velmor {

struct _FwWaitSlot;

class _FwWaitScope {
public:
    _FwWaitScope() noexcept;
    ~_FwWaitScope();
    _FwWaitScope(const _FwWaitScope&) = delete;
    _FwWaitScope& operator=(const _FwWaitScope&) = delete;

    // Whether the thread with the host's thread identifier ident_ waits in a scope now.
    [[nodiscard]] static bool IsWaiting(unsigned long ident_) noexcept;

private:
    _FwWaitSlot& slot_;
};

}  // namespace velmor
