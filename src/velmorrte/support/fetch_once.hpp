#pragma once
// A value made once for the life of the process without a lock held while it is made,
// for values whose making may detach from the interpreter (a text fetch that waits for
// the text database): a thread parked on a static's guard would hold the interpreter
// meanwhile. Racing makers each make one; the first stored stays, the others are dropped.
#include <atomic>
#include <utility>

namespace velmor {

template <class T>
class _FetchOnce {
public:
    template <class Make>
    [[nodiscard]] const T& Get(Make&& make_) {
        if (const T* known = value_.load(std::memory_order_acquire))
            return *known;
        auto* made = new T(std::forward<Make>(make_)());
        const T* expected = nullptr;
        if (value_.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
            return *made;
        delete made;
        return *expected;
    }

private:
    std::atomic<const T*> value_{nullptr};  // never freed: read by any thread until exit
};

}  // namespace velmor
