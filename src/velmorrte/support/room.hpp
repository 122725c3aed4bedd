#pragma once
// _Room<T>: room for one T, made only when asked, as an optional that writes nothing but
// its flag at construction. std::optional value-initializes its storage, which zero-fills
// all of a large T each time one is made; a hot path making rooms it mostly leaves empty
// pays for that. Plain C++; one owner at a time.
#include <memory>
#include <new>
#include <utility>

namespace velmor {

template <class T>
class _Room {
public:
    _Room() noexcept {}  // leaves the bytes unwritten
    ~_Room() { reset(); }
    _Room(const _Room&) = delete;
    _Room& operator=(const _Room&) = delete;

    // A new T in the room, after the one it held (if any) is destroyed.
    template <class... Args>
    T& emplace(Args&&... args_) {
        reset();
        T* const made = ::new (static_cast<void*>(bytes_)) T(std::forward<Args>(args_)...);
        bFull_ = true;
        return *made;
    }
    void reset() noexcept {
        if (std::exchange(bFull_, false))
            std::destroy_at(Get());
    }
    [[nodiscard]] explicit operator bool() const noexcept { return bFull_; }
    [[nodiscard]] T& operator*() noexcept { return *Get(); }
    [[nodiscard]] const T& operator*() const noexcept { return *Get(); }
    [[nodiscard]] T* operator->() noexcept { return Get(); }
    [[nodiscard]] const T* operator->() const noexcept { return Get(); }

private:
    [[nodiscard]] T* Get() noexcept { return std::launder(reinterpret_cast<T*>(bytes_)); }
    [[nodiscard]] const T* Get() const noexcept { return std::launder(reinterpret_cast<const T*>(bytes_)); }

    alignas(T) unsigned char bytes_[sizeof(T)];
    bool bFull_ = false;
};

}  // namespace velmor
