#pragma once
// A value that tests replace and the code reads as a whole copy: a seam of C++ tests
// (a maker, a set of stand-in calls). Any thread.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/support/annotations.hpp"

#include <mutex>
#include <utility>

namespace velmor {

template <class T>
class _SeamSlot {
public:
    [[nodiscard]] T Get() const VELMOR_EXCLUDES(mtx_) {
        std::lock_guard lock(mtx_);
        return v_;
    }
    // Installs val_ and returns the value it replaces.
    T Exchange(T val_) VELMOR_EXCLUDES(mtx_) {
        std::lock_guard lock(mtx_);
        return std::exchange(v_, std::move(val_));
    }

private:
    mutable std::mutex mtx_;  // guards v_
    T v_ VELMOR_GUARDED_BY(mtx_){};
};

}  // namespace velmor
