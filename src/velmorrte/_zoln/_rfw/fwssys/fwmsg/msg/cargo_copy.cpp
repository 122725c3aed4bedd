#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/cargo_copy.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/payload_memo.hpp"
#include "velmorrte/support/pykit/checked.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

// What the walk does with a value, told by its exact class alone: a subclass's instance
// is none of these, so only the host's pickler copies it.
enum class _ECopyKind { eShared, eList, eDict, eTuple, eOther };

// One read of the class per value, the usual values (texts, integers) answered first.
inline _ECopyKind KindOf(PyObject* o_) noexcept {
    PyTypeObject* const type = Py_TYPE(o_);
    if (type == &PyUnicode_Type || type == &PyLong_Type)
        return _ECopyKind::eShared;
    if (type == &PyList_Type)
        return _ECopyKind::eList;
    if (type == &PyDict_Type)
        return _ECopyKind::eDict;
    if (type == &PyTuple_Type)
        return _ECopyKind::eTuple;
    // The values no one can change, which every copy shares; a bool is True or False.
    if (type == &PyFloat_Type || type == &PyBool_Type || type == &PyBytes_Type || o_ == Py_None)
        return _ECopyKind::eShared;
    return _ECopyKind::eOther;
}

// Whether o_ is shared as it is: an atom, or a tuple of nothing else. Every plain
// dictionary key is one, as a key must be hashable.
bool IsFrozen(PyObject* o_, int depth_) noexcept {
    const _ECopyKind kind = KindOf(o_);
    if (kind == _ECopyKind::eShared)
        return true;
    if (depth_ >= _kCargoMaxDepth || kind != _ECopyKind::eTuple)
        return false;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(o_); ++i)
        if (!IsFrozen(PyTuple_GET_ITEM(o_, i), depth_ + 1))
            return false;
    return true;
}

// Whether o_, an item of a container, is held by that container alone and by walkHolds_
// references of the walk's own: then nothing else leads to it, and a walk meets it once.
// A free-threaded host's other threads may hold it meanwhile, so there none is.
inline bool MetOnce(PyObject* o_, Py_ssize_t walkHolds_) noexcept {
#ifdef Py_GIL_DISABLED
    (void)o_;
    (void)walkHolds_;
    return false;
#else
    return Py_REFCNT(o_) <= 1 + walkHolds_;
#endif
}

// One copy's walk: the containers it made, by the ones they copy, so that a container
// reached twice is copied once and a cycle stays a cycle. A container met once needs no
// note (MetOnce), which keeps a payload of containers each in one place off the notes.
class _PlainCopyWalk {
public:
    // The copy of d_, a dictionary the walk has not met; noted when bNote_.
    nb::object NewDict(PyObject* d_, int depth_, bool bNote_);
    // The copy of o_, of kind_, at depth_ (o_ itself when shared; the one made when the
    // walk met o_ before); null for a value only the pickler copies. walkHolds_: the
    // references to o_ the walk holds itself (a copy of its container not yet changed).
    nb::object Of(PyObject* o_, _ECopyKind kind_, int depth_, Py_ssize_t walkHolds_);

private:
    // Whether item_, an item of a new container of this walk's, is plain: store_ is given
    // its copy when it is not shared as it is.
    template <class Store>
    bool CopiedInPlace(PyObject* item_, int depth_, Store store_) {
        const _ECopyKind kind = KindOf(item_);
        if (kind == _ECopyKind::eShared)
            return true;
        nb::object copy = Of(item_, kind, depth_, 1);  // the item of the walk's copy
        if (!copy.is_valid())
            return false;
        if (!copy.is(item_))
            store_(std::move(copy));
        return true;
    }
    nb::object Tuple(PyObject* t_, int depth_, bool bNote_);
    nb::object List(PyObject* l_, int depth_, bool bNote_);

    _PayloadMemo memo_;
};

// A tuple is made anew only from its first item that is; one of nothing but values shared
// as they are is itself, so it needs no note.
nb::object _PlainCopyWalk::Tuple(PyObject* t_, int depth_, bool bNote_) {
    const Py_ssize_t n = PyTuple_GET_SIZE(t_);
    nb::object made;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyTuple_GET_ITEM(t_, i);
        nb::object copy = Of(item, KindOf(item), depth_ + 1, 0);  // the source's item
        if (!copy.is_valid())
            return {};
        if (!made.is_valid() && copy.is(item))
            continue;
        if (!made.is_valid()) {
            made = _PyChecked(PyTuple_New(n));
            for (Py_ssize_t j = 0; j < i; ++j)
                PyTuple_SET_ITEM(made.ptr(), j, Py_NewRef(PyTuple_GET_ITEM(t_, j)));
        }
        PyTuple_SET_ITEM(made.ptr(), i, copy.release().ptr());
    }
    if (!made.is_valid())
        return nb::borrow(t_);
    if (!bNote_)
        return made;
    // A cycle through one of its items came back to the tuple and copied it there first:
    // that copy, which the cycle holds, is the one, as the pickler's would be.
    if (PyObject* met = memo_.Find(t_))
        return nb::borrow(met);
    memo_.Add(t_, made.ptr());
    return made;
}

// The host's own copy takes the items in one step, in a critical section on the list
// (on a free-threaded build), so another thread's change lands wholly before or after;
// the new list is this walk's alone, and a copy runs no code of the host, so its items
// are replaced in place. It is noted before its items are walked: an item that leads
// back to the list finds its copy.
nb::object _PlainCopyWalk::List(PyObject* l_, int depth_, bool bNote_) {
    nb::object made = _PyChecked(PyList_GetSlice(l_, 0, PY_SSIZE_T_MAX));
    if (bNote_)
        memo_.Add(l_, made.ptr());
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(made.ptr()); ++i) {
        const auto store = [&](nb::object copy_) {
            (void)_PyCheckedStatus(PyList_SetItem(made.ptr(), i, copy_.release().ptr()));
        };
        if (!CopiedInPlace(PyList_GET_ITEM(made.ptr(), i), depth_ + 1, store))
            return {};
    }
    return made;
}

// The same for a dictionary: the host's copy clones a compact table at once (keys,
// hashes and order), and a value that needs a copy of its own replaces its entry, which
// keeps the set of keys as it is while the walk goes on.
nb::object _PlainCopyWalk::NewDict(PyObject* d_, int depth_, bool bNote_) {
    nb::object made = _PyChecked(PyDict_Copy(d_));
    if (bNote_)
        memo_.Add(d_, made.ptr());
    const nb::ft_object_guard walked(made);  // the host asks a walk for its section; nobody else contends for this one
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    // Ended at the last entry rather than by a call past it: replacing values keeps the size.
    for (Py_ssize_t left = PyDict_GET_SIZE(made.ptr()); left > 0 && PyDict_Next(made.ptr(), &pos, &key, &value) != 0; --left) {
        if (!PyUnicode_CheckExact(key) && !IsFrozen(key, depth_ + 1))  // a text, nearly always: no call for it
            return {};
        const auto store = [&](const nb::object& copy_) {
            (void)_PyCheckedStatus(PyDict_SetItem(made.ptr(), key, copy_.ptr()));
        };
        if (!CopiedInPlace(value, depth_ + 1, store))
            return {};
    }
    return made;
}

nb::object _PlainCopyWalk::Of(PyObject* o_, _ECopyKind kind_, int depth_, Py_ssize_t walkHolds_) {
    if (kind_ == _ECopyKind::eShared)
        return nb::borrow(o_);
    if (depth_ >= _kCargoMaxDepth)
        return {};
    const bool note = !MetOnce(o_, walkHolds_);
    if (PyObject* met = note ? memo_.Find(o_) : nullptr)
        return nb::borrow(met);
    switch (kind_) {
    case _ECopyKind::eList:
        return List(o_, depth_, note);
    case _ECopyKind::eDict:
        return NewDict(o_, depth_, note);
    case _ECopyKind::eTuple:
        return Tuple(o_, depth_, note);
    default:
        return {};
    }
}

}  // namespace

nb::object detail::_CopyPlainDict(PyObject* d_) {
    _PlainCopyWalk walk;
    return walk.NewDict(d_, 0, true);  // the sender's own dictionary may lie within
}

}  // namespace velmor
