#pragma once
// Room inside a carried object for the record of the one carrier that mostly holds it,
// so that giving the object its face allocates nothing. Plain C++; any thread: one
// carrier at a time takes it, the others are allocated as before.
#include <atomic>
#include <cstddef>

namespace velmor {

class _PyCarrierRoom {
public:
    // Fits a carrier record: its free function and the carried shared pointer.
    static constexpr std::size_t kSize = 3 * sizeof(void*);

    _PyCarrierRoom() noexcept = default;
    _PyCarrierRoom(const _PyCarrierRoom&) = delete;
    _PyCarrierRoom& operator=(const _PyCarrierRoom&) = delete;

    // The room for a record, or null while another carrier's record is in it.
    [[nodiscard]] void* Take() noexcept { return taken_.exchange(true, std::memory_order_acquire) ? nullptr : bytes_; }
    // After the record in it was destroyed.
    void Give() noexcept { taken_.store(false, std::memory_order_release); }

private:
    alignas(void*) std::byte bytes_[kSize];
    std::atomic<bool> taken_{false};
};

}  // namespace velmor
