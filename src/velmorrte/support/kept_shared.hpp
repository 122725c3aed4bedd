#pragma once
// A shared-pointer field whose hot readers take the plain pointer, without touching the
// object's count (which the threads asking the same object would all write): every
// object ever stored stays alive, kept by the field, until the field itself goes. For a
// field replaced seldom (set at construction, emptied at a clean-up), whose objects hold
// nothing that must go at the replacement. Any thread; the writes take a leaf lock.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/support/annotations.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velmor {

template <class T>
class _KeptShared {
public:
    // The object held, with its count raised, for a caller that keeps it.
    [[nodiscard]] std::shared_ptr<T> load() const { return sp_.load(); }
    // The object held, or null; it stays valid for the field's life.
    [[nodiscard]] T* get() const noexcept { return ref_.load(std::memory_order_acquire); }

    void store(std::shared_ptr<T> val_) VELMOR_EXCLUDES(mtx_) { (void)exchange(std::move(val_)); }
    // Stores val_ and answers the object held before (which stays kept all the same).
    std::shared_ptr<T> exchange(std::shared_ptr<T> val_) VELMOR_EXCLUDES(mtx_) {
        std::lock_guard lock(mtx_);
        KeepLocked(val_);
        return sp_.exchange(std::move(val_));
    }
    // Stores val_ only while the field is empty; answers the object held afterwards.
    std::shared_ptr<T> StoreIfEmpty(std::shared_ptr<T> val_) VELMOR_EXCLUDES(mtx_) {
        std::lock_guard lock(mtx_);
        if (std::shared_ptr<T> held = sp_.load())
            return held;
        KeepLocked(val_);
        sp_.store(val_);
        return val_;
    }

private:
    // Keeps val_ for the field's life and publishes it to the plain readers.
    void KeepLocked(const std::shared_ptr<T>& val_) VELMOR_REQUIRES(mtx_) {
        if (val_ && std::find(kept_.begin(), kept_.end(), val_) == kept_.end())
            kept_.push_back(val_);
        ref_.store(val_.get(), std::memory_order_release);
    }

    std::atomic<std::shared_ptr<T>> sp_;
    std::atomic<T*> ref_{nullptr};  // what sp_ holds, written with it under mtx_
    std::mutex mtx_;                // a leaf: orders the writes of sp_, ref_ and kept_
    std::vector<std::shared_ptr<T>> kept_ VELMOR_GUARDED_BY(mtx_);  // every object ref_ ever named
};

}  // namespace velmor
