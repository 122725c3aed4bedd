#pragma once
// _PayloadMemo: the containers one walk over a payload has met, each with what the walk
// made of it, so that a container reached twice is made once and a cycle stays a cycle,
// as the host's pickler keeps them. For one walk on one thread, attached; nothing is kept
// once the walk ends. A payload holds a handful of containers: those live inline, on the
// walker's stack, and only a larger payload spills into a hash map.
#include <nanobind/nanobind.h>

#include <memory>
#include <unordered_map>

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
        for (int i = 0; i < n_; ++i)
            Py_DECREF(inline_[i].key);
        if (more_)
            for (const auto& entry : *more_)
                Py_DECREF(entry.first);
#endif
    }

    // What the walk made of o_, or null when it has not met o_.
    [[nodiscard]] PyObject* Find(PyObject* o_) const {
        for (int i = 0; i < n_; ++i)
            if (inline_[i].key == o_)
                return inline_[i].made;
        return more_ ? FindMore(o_) : nullptr;
    }
    // Notes o_ with made_ (not null; o_ itself for a walk that only notes what it met),
    // which the walk's result holds. o_'s address stands for it while the walk runs: with
    // the interpreter lock no other thread runs meanwhile and the walk runs no code of the
    // host's (a collection waits for the next check of the eval loop), so nothing met goes
    // away; a free-threaded host's other threads may let go of it, so o_ is held then.
    void Add(PyObject* o_, PyObject* made_) {
        if (n_ < kInline) {
            inline_[n_++] = {Held(o_), made_};
            return;
        }
        AddMore(o_, made_);
    }

private:
    [[nodiscard]] [[gnu::noinline]] PyObject* FindMore(PyObject* o_) const {
        const auto found = more_->find(o_);
        return found != more_->end() ? found->second : nullptr;
    }
    [[gnu::noinline]] void AddMore(PyObject* o_, PyObject* made_) {
        if (!more_)
            more_ = std::make_unique<std::unordered_map<PyObject*, PyObject*>>();
        more_->emplace(o_, made_);  // may throw (memory) before the hold is taken
        (void)Held(o_);
    }
    static PyObject* Held(PyObject* o_) noexcept {
#ifdef Py_GIL_DISABLED
        Py_INCREF(o_);
#endif
        return o_;
    }

    static constexpr int kInline = 8;
    struct _Entry {
        PyObject* key;
        PyObject* made;
    };
    _Entry inline_[kInline];
    int n_ = 0;
    std::unique_ptr<std::unordered_map<PyObject*, PyObject*>> more_;
};

}  // namespace velmor
