#pragma once
// A thread's own record on the heap behind one thread-local pointer, made on first use and
// freed when the thread ends. The core library is loaded by dlopen, and glibc gives a
// dlopen'd library's thread-locals a place in the static TLS block, where a read is a fixed
// offset, only while they fit a small surplus shared by every such library; past it every
// read takes the dynamic path. Records of more than a few words live here instead.
// Declare `thread_local constinit _ThreadRecord<T> name;` (T default-constructible, its
// destructor noexcept); each thread reaches its own record only. A forked child keeps the
// forking thread's records, as it keeps its thread-locals.
#include <type_traits>

namespace velmor {

namespace detail {
// A made record, linked into its thread's list of records to free at its end.
struct _ThreadRecordLink {
    _ThreadRecordLink* next = nullptr;
    void (*free)(_ThreadRecordLink*) noexcept = nullptr;
};
// Links link_ into the calling thread's list; the thread's end frees the list, last made first.
void _FreeAtThreadExit(_ThreadRecordLink& link_) noexcept;
}  // namespace detail

template <class T>
class _ThreadRecord {
public:
    constexpr _ThreadRecord() noexcept = default;

    // The calling thread's record, made on its first use. A use from a thread-exit
    // destructor after the thread's records were freed makes it anew, left unfreed.
    [[nodiscard]] T& Get() {
        if (T* rec = rec_) [[likely]]
            return *rec;
        return Make();
    }
    T* operator->() { return &Get(); }
    // The record when the thread made one, else null: for a check that must not make it.
    [[nodiscard]] T* IfMade() const noexcept { return rec_; }

private:
    struct Held final : detail::_ThreadRecordLink {
        explicit Held(_ThreadRecord& owner_) : owner(owner_) {}
        _ThreadRecord& owner;
        T rec{};
    };
    static_assert(std::is_nothrow_destructible_v<T>, "a record is freed at thread exit, where nothing may raise");

    [[gnu::noinline, gnu::cold]] T& Make() {
        auto* held = new Held(*this);
        held->free = &Free;
        detail::_FreeAtThreadExit(*held);
        rec_ = &held->rec;
        return held->rec;
    }
    static void Free(detail::_ThreadRecordLink* link_) noexcept {
        auto* held = static_cast<Held*>(link_);
        held->owner.rec_ = nullptr;  // before the record goes: its destructor may reach it anew
        delete held;
    }

    T* rec_ = nullptr;  // the thread's own: no lock
};

}  // namespace velmor
