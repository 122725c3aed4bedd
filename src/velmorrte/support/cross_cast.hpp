#pragma once
// dynamic_cast between sibling bases, judged once per most-derived type. The hot paths
// cast the same few objects over and over (a task to its hooks, a connection to its
// face), and a cross-cast walks the class hierarchy each time. Within one most-derived
// type every subobject lies at a fixed offset from every other, so the offset found by
// one real cast holds for every object of that type. Any thread; the few answers of a
// cast are shared by all threads and read without a lock.
#include <array>
#include <atomic>
#include <cstddef>
#include <typeinfo>

namespace velmor {

namespace detail {
// What a real cast found for objects of one most-derived type.
struct _CrossCastFound {
    const std::type_info* type;
    std::ptrdiff_t offset;
    bool bFound;
};
// The one finding kept for the cast named by cast_ and objects of type found_.type,
// made from found_ when there is none yet; kept for the process, so that a reader never
// sees it change or go. Null when it cannot be kept. Any thread.
[[nodiscard]] const _CrossCastFound* _KeptCrossCast(const void* cast_, const _CrossCastFound& found_) noexcept;
}  // namespace detail

// dynamic_cast<To*>(from_), or null (also for a null from_).
template <class To, class From>
[[nodiscard]] To* _CrossCast(From* from_) noexcept {
    if (from_ == nullptr)
        return nullptr;
    // Each a kept finding, read and replaced whole: a reader sees one finding or another.
    constexpr std::size_t kWays = 4;
    static constinit std::array<std::atomic<const detail::_CrossCastFound*>, kWays> known = {};
    static constinit std::atomic<std::size_t> next{0};
    const std::type_info* type = &typeid(*from_);
    auto* fromBytes = reinterpret_cast<char*>(const_cast<void*>(static_cast<const void*>(from_)));
    for (const std::atomic<const detail::_CrossCastFound*>& way : known) {
        const detail::_CrossCastFound* k = way.load(std::memory_order_acquire);
        if (k == nullptr || k->type != type)
            continue;
        return k->bFound ? reinterpret_cast<To*>(fromBytes + k->offset) : nullptr;
    }
    To* to = dynamic_cast<To*>(from_);
    const auto* toBytes = static_cast<const char*>(static_cast<const void*>(to));
    const detail::_CrossCastFound found{type, to != nullptr ? toBytes - fromBytes : 0, to != nullptr};
    if (const detail::_CrossCastFound* kept = detail::_KeptCrossCast(&known, found))
        known[next.fetch_add(1, std::memory_order_relaxed) % kWays].store(kept, std::memory_order_release);
    return to;
}

}  // namespace velmor
