// The default-hook test of the app task's construction. Its qualified name costs a
// class's every construction two host look-ups and, for the toolkit's default hooks, a
// raised and cleared error; the answer for a method of the task object's class is kept
// per class instead, with what it was judged on: the class's version tag, the function,
// and the object of the qualified name (the function's own, or its defining class's).
// Only a function the class holds is noted: while the class keeps its tag, it holds the
// function and the classes of its order, so the note needs no reference to them; its
// notes go with the class.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_callbacks.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask.hpp"
#include "velmorrte/support/fork_reset.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/class_life.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/names.hpp"

#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// A method's function and the object it is bound to: the host's methods and the
// toolkit's; nothing for any other callable.
struct AtUnbound {
    nb::object fn;
    nb::object self;
};

// Whether type_ is the toolkit's type of that name; known_ keeps it once seen.
bool IsToolkitType(PyTypeObject* type_, const char* name_, std::atomic<PyTypeObject*>& known_) {
    if (type_ == known_.load(std::memory_order_acquire))
        return true;
    if (std::strcmp(type_->tp_name, name_) != 0)
        return false;
    known_.store(type_, std::memory_order_release);
    return true;
}

bool IsToolkitBoundMethod(PyTypeObject* type_) {
    static std::atomic<PyTypeObject*> known{nullptr};
    return IsToolkitType(type_, "nanobind.nb_bound_method", known);
}

// The toolkit's method descriptor, which binds as a method of the host's does.
bool IsToolkitMethod(PyTypeObject* type_) {
    static std::atomic<PyTypeObject*> known{nullptr};
    return IsToolkitType(type_, "nanobind.nb_method", known);
}

std::optional<AtUnbound> UnboundOf(h cb_) {
    if (PyMethod_Check(cb_.ptr()))
        return AtUnbound{nb::borrow(PyMethod_GET_FUNCTION(cb_.ptr())), nb::borrow(PyMethod_GET_SELF(cb_.ptr()))};
    if (!IsToolkitBoundMethod(Py_TYPE(cb_.ptr())))
        return std::nullopt;
    return AtUnbound{_PyChecked(PyObject_GetAttr(cb_.ptr(), _PyName("__func__").ptr())),
                     _PyChecked(PyObject_GetAttr(cb_.ptr(), _PyName("__self__").ptr()))};
}

// The object a function's qualified name is made of: a host function's own; for any
// other the qualified name of owner_, the class the toolkit names it after.
PyObject* QualNameToken(h fn_, h owner_) {
    if (PyFunction_Check(fn_.ptr()))
        return __atomic_load_n(&reinterpret_cast<PyFunctionObject*>(fn_.ptr())->func_qualname, __ATOMIC_ACQUIRE);
    return owner_.is_valid() ? __atomic_load_n(&reinterpret_cast<PyHeapTypeObject*>(owner_.ptr())->ht_qualname, __ATOMIC_ACQUIRE)
                             : nullptr;
}

// For a function other than the host's: the heap class in type_'s order that holds fn_
// as its attribute name_ and whose qualified name with fn_'s name is fn_'s qualified
// name; none when no class does (its answer is then not kept).
nb::object OwnerOf(PyTypeObject* type_, h fn_, h name_) {
    if (PyFunction_Check(fn_.ptr()))
        return {};
    const nb::object qualname = nb::getattr(fn_, "__qualname__", nb::none());
    const nb::object fnName = nb::getattr(fn_, "__name__", nb::none());
    if (!PyUnicode_Check(qualname.ptr()) || !PyUnicode_Check(fnName.ptr()))
        return {};
    const nb::tuple mro = nb::borrow<nb::tuple>(type_->tp_mro);
    for (h cls : mro) {
        auto* t = reinterpret_cast<PyTypeObject*>(cls.ptr());
        if (!(t->tp_flags & Py_TPFLAGS_HEAPTYPE))
            continue;
        const nb::object dict = _PyChecked(PyType_GetDict(t));
        PyObject* held = nullptr;
        if (_PyCheckedStatus(PyDict_GetItemRef(dict.ptr(), name_.ptr(), &held)) == 0)
            continue;
        const nb::object attr = nb::steal(held);
        if (!attr.is(fn_))
            continue;
        const nb::object expected = nb::str("{}.{}").format(cls.attr("__qualname__"), fnName);
        return expected.equal(qualname) ? nb::borrow(cls) : nb::object();
    }
    return {};
}

struct AtNote {
    unsigned int versionTag;
    PyObject* fn;
    PyObject* owner;   // the class a toolkit function is named after, or null
    nb::object token;  // held, so that its identity is never another object's
    bool bDefault;
};
using AtNoteKey = std::pair<PyTypeObject*, int>;

std::shared_mutex notesMtx;  // guards Notes()
[[maybe_unused]] const bool notesForkReset = (_ResetInForkedChild(notesMtx), true);
std::map<AtNoteKey, AtNote>& Notes() {
    static auto* notes = new std::map<AtNoteKey, AtNote>();
    return *notes;
}

void ForgetClassNotes(PyTypeObject* type_) noexcept {
    std::map<AtNoteKey, AtNote> gone;
    {
        std::unique_lock lock(notesMtx);
        auto& notes = Notes();
        auto it = notes.lower_bound({type_, std::numeric_limits<int>::min()});
        while (it != notes.end() && it->first.first == type_)
            gone.insert(notes.extract(it++));
    }
}  // the notes' tokens are released here, outside the lock
[[maybe_unused]] const bool notesForgotten = (_PyOnClassDeath(&ForgetClassNotes), true);

std::optional<bool> KnownAnswer(const AtNoteKey& key_, unsigned int tag_, h fn_) {
    std::shared_lock lock(notesMtx);
    const auto it = Notes().find(key_);
    if (it == Notes().end() || it->second.versionTag != tag_ || it->second.fn != fn_.ptr() ||
        QualNameToken(fn_, it->second.owner) != it->second.token.ptr())
        return std::nullopt;
    return it->second.bDefault;
}

}  // namespace

_AtCallback::_AtCallback(h xf_, _EUTaskApiID id_) : xf_(xf_), id_(id_) {
    if (xf_.is_none()) {
        bMissing_ = true;
        return;
    }
    // The host's generic read of an attribute the instance does not hold: the class's
    // function, bound to the instance, or nothing at all. An instance holding anything is
    // read as the host would, since asking its dictionary would make it.
    PyTypeObject* const type = Py_TYPE(xf_.ptr());
    if (type->tp_getattro != PyObject_GenericGetAttr || !_PyInstanceHoldsNothing(xf_))
        return;
    const nb::str name = _UTaskApiFunctionNamePy(id_);
    nb::object found = nb::steal(_PyType_LookupRef(type, name.ptr()));
    if (!found.is_valid())
        bMissing_ = true;
    else if (PyFunction_Check(found.ptr()) || IsToolkitMethod(Py_TYPE(found.ptr())))
        fn_ = std::move(found);
}

const nb::object& _AtCallback::Bound() const {
    if (!cb_.is_valid())
        cb_ = bMissing_ ? nb::none() : nb::getattr(xf_, _UTaskApiFunctionNamePy(id_), nb::none());
    return cb_;
}

bool _AtCallback::IsDefault() const {
    const std::optional<AtUnbound> unbound = fn_.is_valid() ? std::optional(AtUnbound{fn_, nb::borrow(xf_)}) : UnboundOf(Bound());
    const unsigned int tag = unbound && unbound->self.is(xf_) ? _PyClassVersionTag(Py_TYPE(xf_.ptr())) : 0;
    if (tag == 0)
        return _AppTaskIsDefaultCallback(Bound());
    const AtNoteKey key{Py_TYPE(xf_.ptr()), static_cast<int>(id_)};
    if (const std::optional<bool> known = KnownAnswer(key, tag, unbound->fn))
        return *known;
    const nb::str name = _UTaskApiFunctionNamePy(id_);
    const bool bDefault = _AppTaskIsDefaultCallback(Bound());
    if (!nb::steal(_PyType_LookupRef(Py_TYPE(xf_.ptr()), name.ptr())).is(unbound->fn))
        return bDefault;  // the instance's own: judged at each construction
    const nb::object owner = OwnerOf(Py_TYPE(xf_.ptr()), unbound->fn, name);
    PyObject* token = QualNameToken(unbound->fn, owner);
    if (token == nullptr || !_PyWatchClassLife(Py_TYPE(xf_.ptr())))
        return bDefault;
    AtNote note{tag, unbound->fn.ptr(), owner.ptr(), nb::borrow(token), bDefault};
    {
        std::unique_lock lock(notesMtx);
        const auto [it, bNew] = Notes().try_emplace(key, note);
        if (!bNew)
            std::swap(it->second, note);
    }
    return bDefault;  // a note replaced is released here, outside the lock
}

}  // namespace velmor
