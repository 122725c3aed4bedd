/*
 * Keeps a hash table of integer pairs that readers search without a lock while one writer at a
 * time extends it. Add fills a free slot, or builds a table of twice the size and publishes it
 * through cur_; Holds searches whichever table cur_ shows. Slots are never emptied, and replaced
 * tables stay in made_, so a search under way keeps reading valid memory.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/msgclusterpairs.hpp"

#include <cstdint>

namespace velmor {
namespace {

constexpr std::size_t kFirstSize = 64;  // a power of two; grown by doubling at half full

std::size_t SlotOf(long long clr_, long long lbl_) noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(clr_) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(lbl_);
    h ^= h >> 29;
    return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9ull >> 32);
}

}  // namespace

const _ClusterPairIndex::Slot* _ClusterPairIndex::Find(const Slots& s_, long long clr_, long long lbl_) noexcept {
    // At most half full: the walk meets an empty slot.
    for (std::size_t i = SlotOf(clr_, lbl_) & s_.mask;; i = (i + 1) & s_.mask) {
        const Slot& slot = s_.slots[i];
        // Acquire pairs with the release store in Put: once bSet reads true, the ids and the flag
        // pointer are complete.
        if (!slot.bSet.load(std::memory_order_acquire))
            return nullptr;
        if (slot.clr == clr_ && slot.lbl == lbl_)
            return &slot;
    }
}

bool _ClusterPairIndex::Holds(long long clr_, long long lbl_) const noexcept {
    const Slots* s = cur_.load(std::memory_order_acquire);
    const Slot* slot = s != nullptr ? Find(*s, clr_, lbl_) : nullptr;
    return slot != nullptr && !slot->cleaned->load(std::memory_order_acquire);
}

void _ClusterPairIndex::Put(Slots& s_, long long clr_, long long lbl_, const std::atomic<bool>* cleaned_) noexcept {
    std::size_t i = SlotOf(clr_, lbl_) & s_.mask;
    while (s_.slots[i].bSet.load(std::memory_order_relaxed))
        i = (i + 1) & s_.mask;
    Slot& slot = s_.slots[i];
    slot.clr = clr_;
    slot.lbl = lbl_;
    slot.cleaned = cleaned_;
    slot.bSet.store(true, std::memory_order_release);
    ++s_.used;
}

void _ClusterPairIndex::Add(long long clr_, long long lbl_, const std::shared_ptr<const std::atomic<bool>>& cleaned_) {
    Slots* s = made_.empty() || cur_.load(std::memory_order_relaxed) == nullptr ? nullptr : made_.back().get();
    if (s != nullptr && Find(*s, clr_, lbl_) != nullptr)
        return;
    if (flags_.empty() || flags_.back() != cleaned_)
        flags_.push_back(cleaned_);
    // A table of 64 takes 32 pairs; for the 33rd, 2 * 33 > 64 and a table of 128 is built.
    if (s == nullptr || 2 * (s->used + 1) > s->mask + 1) {
        auto grown = std::make_unique<Slots>(s == nullptr ? kFirstSize : 2 * (s->mask + 1));
        if (s != nullptr)
            for (std::size_t i = 0; i <= s->mask; ++i)
                if (const Slot& old = s->slots[i]; old.bSet.load(std::memory_order_relaxed))
                    Put(*grown, old.clr, old.lbl, old.cleaned);
        s = grown.get();
        made_.push_back(std::move(grown));
        Put(*s, clr_, lbl_, cleaned_.get());
        // Stored only after the old pairs and the new one are in, so no reader meets a half-copied
        // table.
        cur_.store(s, std::memory_order_release);
        return;
    }
    Put(*s, clr_, lbl_, cleaned_.get());
}

void _ClusterPairIndex::DropAll() noexcept {
    // The next Add finds cur_ null and starts again with a table of kFirstSize.
    cur_.store(nullptr, std::memory_order_release);
}

}  // namespace velmor
