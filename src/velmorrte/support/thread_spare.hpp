#pragma once
// One object a thread keeps for reuse in place of a new one: a holder stands for a stretch of
// the thread's work (a delivery's run phase) and is the thread's while it stands; one made
// while another of its kind stands keeps nothing, the outer one serving. The holder, and
// what it holds, belong to the thread that made it: no lock. And the blocks such a holder
// keeps for records made anew.
#include <cstddef>
#include <new>

namespace velmor {

template <class T>
class _ThreadSpare {
public:
    _ThreadSpare() noexcept {
        if (current_ == nullptr)
            current_ = this;
    }
    ~_ThreadSpare() {
        if (current_ == this)
            current_ = nullptr;
    }
    _ThreadSpare(const _ThreadSpare&) = delete;
    _ThreadSpare& operator=(const _ThreadSpare&) = delete;

    // The thread's standing holder, or null.
    [[nodiscard]] static _ThreadSpare* Current() noexcept { return current_; }

    T held{};

private:
    static inline thread_local constinit _ThreadSpare* current_ = nullptr;
};

// A few freed blocks that a holder keeps for its thread's next records: a record made on one
// thread and let go on another (a delivered message's, sender to receiver) costs no
// allocation once both threads send and receive. Every block has the one size kBlockSize, so
// records of different kinds (the message's record, its queued item) share them. Memory
// only; the holder's, on its thread. Freed with the holder.
class _SpareBlocks {
public:
    static constexpr std::size_t kBlockSize = 256;

    _SpareBlocks() noexcept = default;
    _SpareBlocks(const _SpareBlocks&) = delete;
    _SpareBlocks& operator=(const _SpareBlocks&) = delete;
    ~_SpareBlocks() {
        for (std::size_t i = 0; i < count_; ++i)
            ::operator delete(blocks_[i]);
    }

    // A kept block, or null.
    [[nodiscard]] void* Take() noexcept { return count_ != 0 ? blocks_[--count_] : nullptr; }
    // Keeps block_, of kBlockSize bytes from the heap; false when it is not kept (its caller frees it).
    [[nodiscard]] bool Keep(void* block_) noexcept {
        if (count_ == kMostKept)
            return false;
        blocks_[count_++] = block_;
        return true;
    }

private:
    // A thread that sends as often as it receives keeps one or two.
    static constexpr std::size_t kMostKept = 4;
    void* blocks_[kMostKept] = {};
    std::size_t count_ = 0;
};

// An allocator of single objects whose blocks come from, and go back to, the spare blocks
// kBlocks() answers for the calling thread (null: the heap alone). A single object takes a
// whole block, made anew when none is kept, so that any thread may keep it once let go.
template <class T, _SpareBlocks* (*kBlocks)() noexcept>
class _SpareBlockAlloc {
    static_assert(sizeof(T) <= _SpareBlocks::kBlockSize && alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    using value_type = T;
    template <class U>
    struct rebind {
        using other = _SpareBlockAlloc<U, kBlocks>;
    };

    _SpareBlockAlloc() noexcept = default;
    template <class U>
    explicit _SpareBlockAlloc(const _SpareBlockAlloc<U, kBlocks>&) noexcept {}

    [[nodiscard]] T* allocate(std::size_t n_) {
        if (n_ != 1)
            return static_cast<T*>(::operator new(n_ * sizeof(T)));
        if (_SpareBlocks* const blocks = kBlocks())
            if (void* block = blocks->Take())
                return static_cast<T*>(block);
        return static_cast<T*>(::operator new(_SpareBlocks::kBlockSize));
    }
    void deallocate(T* p_, std::size_t n_) noexcept {
        if (_SpareBlocks* const blocks = n_ == 1 ? kBlocks() : nullptr; blocks != nullptr && blocks->Keep(p_))
            return;
        ::operator delete(p_);
    }

    template <class U>
    bool operator==(const _SpareBlockAlloc<U, kBlocks>&) const noexcept {
        return true;
    }
};

}  // namespace velmor
