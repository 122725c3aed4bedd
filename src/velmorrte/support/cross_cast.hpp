#pragma once
// dynamic_cast between sibling bases, judged once per most-derived type and thread. The
// hot paths cast the same few objects over and over (a task to its hooks, a connection
// to its face), and a cross-cast walks the class hierarchy each time. Within one
// most-derived type every subobject lies at a fixed offset from every other, so the
// offset found by one real cast holds for every object of that type. Any thread; each
// thread keeps its own few answers.
#include <array>
#include <cstddef>
#include <typeinfo>

namespace velmor {

// dynamic_cast<To*>(from_), or null (also for a null from_).
template <class To, class From>
[[nodiscard]] To* _CrossCast(From* from_) noexcept {
    if (from_ == nullptr)
        return nullptr;
    struct Known {
        const std::type_info* type = nullptr;
        std::ptrdiff_t offset = 0;
        bool bFound = false;
    };
    constexpr std::size_t kWays = 4;
    thread_local std::array<Known, kWays> known;
    thread_local std::size_t next = 0;
    const std::type_info* type = &typeid(*from_);
    for (const Known& k : known) {
        if (k.type != type)
            continue;
        if (!k.bFound)
            return nullptr;
        return reinterpret_cast<To*>(reinterpret_cast<char*>(const_cast<void*>(static_cast<const void*>(from_))) + k.offset);
    }
    To* to = dynamic_cast<To*>(from_);
    const auto* fromBytes = static_cast<const char*>(static_cast<const void*>(from_));
    const auto* toBytes = static_cast<const char*>(static_cast<const void*>(to));
    known[next] = {type, to != nullptr ? toBytes - fromBytes : 0, to != nullptr};
    next = (next + 1) % kWays;
    return to;
}

}  // namespace velmor
