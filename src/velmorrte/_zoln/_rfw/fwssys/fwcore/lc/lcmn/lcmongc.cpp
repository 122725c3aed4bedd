#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcmongc.hpp"

#include <algorithm>

namespace velmor {

const _LcMonGCItem* _LcMonGC::_AddItem(std::shared_ptr<_ILcTLBTask> item_, const std::vector<std::uintptr_t>& allIDs_) {
    if (released_ || std::ranges::find(allIDs_, _LcMonGCItem::IDOf(item_)) != allIDs_.end())
        return nullptr;
    return &ai_.emplace_back(std::move(item_));
}

void _LcMonGC::CleanUpItems(const std::vector<std::shared_ptr<_ILcTLBTask>>& items_) {
    if (released_)
        return;
    std::vector<std::uintptr_t> allIDs;
    allIDs.reserve(ai_.size());
    for (const _LcMonGCItem& e : ai_)
        allIDs.push_back(e.itemID());
    // Entries made by this step are the ones past the old end; an object handed in
    // again keeps its one entry and its age.
    const std::size_t oldCount = ai_.size();
    for (const auto& obj : items_)
        (void)_AddItem(obj, allIDs);  // none: held already

    std::vector<_LcMonGCItem> removed;
    std::vector<_LcMonGCItem> kept;
    kept.reserve(ai_.size());
    for (std::size_t i = 0; i < ai_.size(); ++i) {
        _LcMonGCItem& e = ai_[i];
        if (i >= oldCount) {
            kept.push_back(std::move(e));
            continue;
        }
        e.IncAge();
        (e.itemAge() > kMaxItemAge ? removed : kept).push_back(std::move(e));
    }
    ai_ = std::move(kept);
    for (const _LcMonGCItem& e : removed)
        e.item()->CleanUp();
}

}  // namespace velmor
