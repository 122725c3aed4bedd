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
    // In the static TLS block, as _SpareBlocks::current_ below.
    [[gnu::tls_model("initial-exec")]] static inline thread_local constinit _ThreadSpare* current_ = nullptr;
};

// A few freed blocks that a holder keeps for its thread's next records: a record made on one
// thread and let go on another (a delivered message's, sender to receiver) costs no
// allocation once both threads send and receive. Every block has the one size kBlockSize, so
// records of different kinds (the message's record, its header fields, its queued item)
// share them. Memory only; the holder's, on its thread. The first of a thread stands as the
// thread's (Current) until it goes, as _ThreadSpare's holders do; freed with it.
class _SpareBlocks {
public:
    static constexpr std::size_t kBlockSize = 256;

    _SpareBlocks() noexcept {
        if (current_ == nullptr)
            current_ = this;
    }
    _SpareBlocks(const _SpareBlocks&) = delete;
    _SpareBlocks& operator=(const _SpareBlocks&) = delete;
    ~_SpareBlocks() {
        if (current_ == this)
            current_ = nullptr;
        for (std::size_t i = 0; i < count_; ++i)
            ::operator delete(blocks_[i]);
    }

    // The calling thread's standing blocks, or null: plain C++, so a layer without the
    // interpreter makes its records in them too.
    [[nodiscard]] static _SpareBlocks* Current() noexcept { return current_; }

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
    // A thread that sends as often as it receives keeps three a message (record, header
    // fields, queued item), of two messages a batch.
    static constexpr std::size_t kMostKept = 6;
    // Read a dozen times by every send and delivery: in the static TLS block each read is one
    // load off the thread pointer, where the dynamic model calls the loader's resolver for it.
    // Its eight bytes, and the holder's above, come from the loader's spare static TLS.
    [[gnu::tls_model("initial-exec")]] static inline thread_local constinit _SpareBlocks* current_ = nullptr;
    void* blocks_[kMostKept] = {};
    std::size_t count_ = 0;
};

// An allocator of single objects whose blocks come from, and go back to, the calling
// thread's standing spare blocks (none: the heap alone). A single object takes a whole
// block, made anew when none is kept, so that any thread may keep it once let go.
template <class T>
class _SpareBlockAlloc {
    static_assert(sizeof(T) <= _SpareBlocks::kBlockSize && alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    using value_type = T;
    template <class U>
    struct rebind {
        using other = _SpareBlockAlloc<U>;
    };

    _SpareBlockAlloc() noexcept = default;
    template <class U>
    explicit _SpareBlockAlloc(const _SpareBlockAlloc<U>&) noexcept {}

    [[nodiscard]] T* allocate(std::size_t n_) {
        if (n_ != 1)
            return static_cast<T*>(::operator new(n_ * sizeof(T)));
        if (_SpareBlocks* const blocks = _SpareBlocks::Current())
            if (void* block = blocks->Take())
                return static_cast<T*>(block);
        return static_cast<T*>(::operator new(_SpareBlocks::kBlockSize));
    }
    void deallocate(T* p_, std::size_t n_) noexcept {
        if (_SpareBlocks* const blocks = n_ == 1 ? _SpareBlocks::Current() : nullptr; blocks != nullptr && blocks->Keep(p_))
            return;
        ::operator delete(p_);
    }

    template <class U>
    bool operator==(const _SpareBlockAlloc<U>&) const noexcept {
        return true;
    }
};

}  // namespace velmor
