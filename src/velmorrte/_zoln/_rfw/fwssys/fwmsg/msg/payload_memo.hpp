#pragma once
// _PayloadMemo: the containers one walk over a payload has met, each with what the walk
// made of it, so that a container reached twice is made once and a cycle stays a cycle,
// as the host's pickler keeps them. For one walk on one thread, attached; nothing is kept
// once the walk ends. A payload holds a handful of containers: those live inline, on the
// walker's stack, and only a larger payload spills into a table of its own.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace velmor {

class _PayloadMemo {
public:
    // Provided, not defaulted: its entries are written before they are read, and a walk
    // made as a value would otherwise clear them all first.
    _PayloadMemo() noexcept {}
    _PayloadMemo(const _PayloadMemo&) = delete;
    _PayloadMemo& operator=(const _PayloadMemo&) = delete;
    ~_PayloadMemo() {
#ifdef Py_GIL_DISABLED
        const _Entry* entries = table_ ? table_.get() : inline_;
        for (std::size_t i = 0, n = table_ ? capacity_ : n_; i < n; ++i)
            Py_XDECREF(entries[i].key);
#endif
    }

    // What the walk made of o_, or null when it has not met o_.
    [[nodiscard]] PyObject* Find(PyObject* o_) const {
        if (table_)
            return FindInTable(o_);
        for (std::size_t i = 0; i < n_; ++i)
            if (inline_[i].key == o_)
                return inline_[i].made;
        return nullptr;
    }
    // Notes o_, not met before, with made_ (not null; o_ itself for a walk that only notes
    // what it met), which the walk's result holds. o_'s address stands for it while the
    // walk runs: with the interpreter lock no other thread runs meanwhile and the walk
    // runs no code of the host's (a collection waits for the next check of the eval
    // loop), so nothing met goes away; a free-threaded host's other threads may let go of
    // it, so o_ is held then. Throws std::bad_alloc (memory) before it holds o_.
    void Add(PyObject* o_, PyObject* made_) {
        if (!table_ && n_ < kInline) {
            inline_[n_++] = {Held(o_), made_};
            return;
        }
        AddToTable(o_, made_);
    }

private:
    struct _Entry {
        PyObject* key;
        PyObject* made;
    };
    static constexpr std::size_t kInline = 8;

    // Open addressing over a power of two of places, at most half of them taken.
    [[nodiscard]] std::size_t PlaceOf(PyObject* o_) const noexcept {
        // Objects are aligned: the address's low bits say nothing; the multiply spreads the rest.
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(o_) >> 4) * 0x9E3779B97F4A7C15ull) & (capacity_ - 1);
    }
    [[nodiscard]] [[gnu::noinline]] PyObject* FindInTable(PyObject* o_) const noexcept {
        for (std::size_t i = PlaceOf(o_);; i = (i + 1) & (capacity_ - 1)) {
            if (table_[i].key == o_)
                return table_[i].made;
            if (table_[i].key == nullptr)
                return nullptr;
        }
    }
    void PutInTable(const _Entry& entry_) noexcept {
        std::size_t i = PlaceOf(entry_.key);
        while (table_[i].key != nullptr)
            i = (i + 1) & (capacity_ - 1);
        table_[i] = entry_;
    }
    [[gnu::noinline]] void AddToTable(PyObject* o_, PyObject* made_) {
        if (2 * (n_ + 1) > capacity_) {
            const std::size_t capacity = capacity_ != 0 ? 2 * capacity_ : 4 * kInline;
            std::unique_ptr<_Entry[]> old = std::exchange(table_, std::make_unique<_Entry[]>(capacity));  // zeroed
            const std::size_t oldCapacity = std::exchange(capacity_, capacity);
            const _Entry* from = old ? old.get() : inline_;
            for (std::size_t i = 0, n = old ? oldCapacity : n_; i < n; ++i)
                if (from[i].key != nullptr)
                    PutInTable(from[i]);
        }
        PutInTable({Held(o_), made_});
        ++n_;
    }
    static PyObject* Held(PyObject* o_) noexcept {
#ifdef Py_GIL_DISABLED
        Py_INCREF(o_);
#endif
        return o_;
    }

    _Entry inline_[kInline];  // the first entries, while there is no table
    std::size_t n_ = 0;       // entries noted
    std::unique_ptr<_Entry[]> table_;
    std::size_t capacity_ = 0;
};

}  // namespace velmor
