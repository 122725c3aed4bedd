#pragma once
// One object a thread keeps for reuse in place of a new one: a holder stands for a stretch of
// the thread's work (a delivery's run phase) and is the thread's while it stands; one made
// while another of its kind stands keeps nothing, the outer one serving. The holder, and
// what it holds, belong to the thread that made it: no lock.

namespace velmor {

template <class T>
class _ThreadSpare {
public:
    _ThreadSpare() noexcept {
        if (current_ == nullptr)
            current_ = this;
    }
    ~_ThreadSpare() {
        if (current_ == this)
            current_ = nullptr;
    }
    _ThreadSpare(const _ThreadSpare&) = delete;
    _ThreadSpare& operator=(const _ThreadSpare&) = delete;

    // The thread's standing holder, or null.
    [[nodiscard]] static _ThreadSpare* Current() noexcept { return current_; }

    T held{};

private:
    static inline thread_local constinit _ThreadSpare* current_ = nullptr;
};

}  // namespace velmor
