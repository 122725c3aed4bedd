#pragma once
// The aging store: task objects of finished application tasks wait here a fixed number
// of aging steps before they are cleaned up. No lock of its own: the monitor uses it
// only under its data mutex.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velmor {

class _LcMonGCItem {
public:
    explicit _LcMonGCItem(std::shared_ptr<_ILcTLBTask> item_) : i_(std::move(item_)) {}

    [[nodiscard]] const std::shared_ptr<_ILcTLBTask>& item() const noexcept { return i_; }
    // The identity of the held object (its address; a link answers for what it links).
    [[nodiscard]] std::uintptr_t itemID() const noexcept { return IDOf(i_); }
    [[nodiscard]] int itemAge() const noexcept { return a_; }
    void IncAge() noexcept { ++a_; }
    [[nodiscard]] bool operator==(const _LcMonGCItem& rhs_) const noexcept { return itemID() == rhs_.itemID(); }

    [[nodiscard]] static std::uintptr_t IDOf(const std::shared_ptr<_ILcTLBTask>& obj_) noexcept {
        return obj_ ? obj_->_itemID() : 0;
    }

private:
    int a_ = 0;
    std::shared_ptr<_ILcTLBTask> i_;  // kept alive until cleaned up or dropped
};

class _LcMonGC {
public:
    static constexpr int kMaxItemAge = 10;  // the greatest age an entry stays at

    // One aging step: enters the objects not yet held at age 0, ages every other entry
    // and cleans up (after the bookkeeping) those that aged past the maximum. Nothing
    // once released.
    void CleanUpItems(const std::vector<std::shared_ptr<_ILcTLBTask>>& items_);
    // The new entry, or none when the object's identity is among allIDs_.
    const _LcMonGCItem* _AddItem(std::shared_ptr<_ILcTLBTask> item_, const std::vector<std::uintptr_t>& allIDs_);
    // Drops the entries without cleaning their objects up; later steps do nothing.
    void CleanUp() noexcept {
        ai_.clear();
        released_ = true;
    }

    // The entries in insertion order; null once released.
    [[nodiscard]] const std::vector<_LcMonGCItem>* _items() const noexcept { return released_ ? nullptr : &ai_; }

private:
    std::vector<_LcMonGCItem> ai_;
    bool released_ = false;
};

}  // namespace velmor
