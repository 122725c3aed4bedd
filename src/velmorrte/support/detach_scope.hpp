#pragma once
// _DetachScope: detaches the calling thread from the interpreter for the scope,
// only if it is attached; threads that never ran Python pass through untouched.
// Use it inside every C++ function that can block.

struct _ts;

namespace velmor {

class _DetachScope {
public:
    _DetachScope() noexcept;
    ~_DetachScope();
    _DetachScope(const _DetachScope&) = delete;
    _DetachScope& operator=(const _DetachScope&) = delete;

    [[nodiscard]] bool wasAttached() const noexcept { return state_ != nullptr; }

private:
    _ts* state_;  // the detached thread state, or null when the thread was not attached
};

}  // namespace velmor
