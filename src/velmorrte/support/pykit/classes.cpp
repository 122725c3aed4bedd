#include "velmorrte/support/pykit/classes.hpp"

#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/slots.hpp"
#include "velmorrte/support/pykit/type_cache.hpp"

#include <cstring>
#include <optional>

namespace nb = nanobind;

// The host's own way to let the collector walk a capsule: exported, but declared only in
// its internal headers.
extern "C" int _PyCapsule_SetTraverse(PyObject* op, traverseproc traverse_func, inquiry clear_func);

namespace velmor {

namespace detail {
// Every carrier class has the slot: a message's way alone reads it on some twenty.
constinit const _PyWideSlotName<64> cppSlot(kCppSlot);
}  // namespace detail

namespace {

// The one C++ finalizer body and the `__del__` function that names it; both set before
// any class names the function.
void (*finalizerBody)(nb::handle) = nullptr;
bool finalizerNothingForCarriers = false;
PyObject* finalizerFn = nullptr;

// Whether the dying self_ carries a C++ object, told by its known member alone: the host
// may finalize with an exception pending, which a general read must not meet, and a dying
// object is reached by no other thread. A message's path finalizes two carriers.
bool DyingCarrier(PyObject* self_) noexcept {
    const std::optional<PyObject*> carrier = detail::cppSlot.PeekUnshared(self_);
    return carrier && *carrier != nullptr && PyCapsule_CheckExact(*carrier);
}

void RunFinalizerBody(PyObject* self_) {
    if (finalizerNothingForCarriers && DyingCarrier(self_))
        return;
    PyObject* pending = PyErr_GetRaisedException();  // a finalizer leaves the current exception as it was
    try {
        finalizerBody(self_);
    } catch (nb::python_error& e) {
        e.restore();
        PyErr_WriteUnraisable(self_);
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
        PyErr_WriteUnraisable(self_);
    }
    PyErr_SetRaisedException(pending);
}

// A new class whose `__del__` is the C++ body's gets the body as its finalizer: the host
// gives it back its own finalizer when the class or a base is given another `__del__`.
void TakeFinalizerBody(nb::handle cls_) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls_.ptr());
    if (finalizerFn == nullptr || !PyType_Check(cls_.ptr()))
        return;
    PyObject* del = _PyType_LookupRef(type, _PyName("__del__").ptr());
    if (del == finalizerFn)
        type->tp_finalize = &RunFinalizerBody;
    Py_XDECREF(del);
}

}  // namespace

_PyAttr _PyFinalizerAttr(void (*body_)(nb::handle), bool bNothingForCarriers_) {
    if (finalizerFn != nullptr && body_ != finalizerBody)
        return {"__del__", _PyMethod("__del__", body_)};  // another body: called through the host
    // One function for every class that names the body, so that each is known by it.
    if (finalizerFn == nullptr) {
        finalizerBody = body_;
        finalizerNothingForCarriers = bNothingForCarriers_;
        finalizerFn = _PyMethod("__del__", body_).release().ptr();  // kept for the process
    }
    return {"__del__", nb::borrow(finalizerFn)};
}

nb::object _MakePyClass(nb::handle m_, const _PyClassSpec& spec_) {
    const char* qualname = spec_.qualname != nullptr ? spec_.qualname : spec_.name;
    return _PyCachedType(m_, qualname, [&] {
        nb::dict ns;
        ns["__module__"] = m_.attr("__name__");
        ns["__qualname__"] = qualname;
        if (!spec_.slots.is_valid())
            ns["__slots__"] = nb::make_tuple(detail::kCppSlot);
        else if (!spec_.slots.is_none())
            ns["__slots__"] = spec_.slots;
        if (spec_.doc != nullptr)
            ns["__doc__"] = spec_.doc;
        _FillNamespace(ns, spec_.attrs);
        // type() picks the most derived metaclass of the bases (ABCMeta for an ABC).
        nb::handle meta = spec_.metaclass.is_valid() ? spec_.metaclass : reinterpret_cast<PyObject*>(&PyType_Type);
        nb::object cls = meta(spec_.name, spec_.bases, ns);
        TakeFinalizerBody(cls);
        return cls;
    });
}

namespace detail {

// The holder is the capsule's context as well as its pointer: the context is read without
// the name's comparison that reading the pointer makes, and the name is compared once, first
// by its address.
void _StoreCarrier(nb::handle self_, _CarrierHead* holder_, const char* typeName_, const _CarrierGc& gc_) {
    PyObject* capsule = PyCapsule_New(holder_, typeName_, [](PyObject* self) {
        if (auto* holder = static_cast<_CarrierHead*>(PyCapsule_GetContext(self)))
            holder->deleteHolder(holder);
    });
    if (capsule == nullptr) {
        holder_->deleteHolder(holder_);
        throw nb::python_error();
    }
    (void)PyCapsule_SetContext(capsule, holder_);  // cannot fail: valid capsule
    if (gc_.traverse != nullptr && _PyCapsule_SetTraverse(capsule, gc_.traverse, gc_.clear) < 0) {
        Py_DECREF(capsule);  // frees the holder
        throw nb::python_error();
    }
    cppSlot.Set(self_, nb::steal(capsule));
}

namespace {

// The capsule in the instance's slot, or a null object.
nb::object SlotCapsule(nb::handle self_) noexcept {
    nb::object capsule;
    try {
        capsule = cppSlot.Get(self_);
    } catch (const nb::python_error&) {
        return {};  // an unreadable slot carries nothing
    }
    if (!capsule.is_valid() || !PyCapsule_CheckExact(capsule.ptr()))
        return {};
    return capsule;  // moved: the conditional's form would copy it, a count taken and dropped per read
}

}  // namespace

_CarrierHead* _HolderIn(PyObject* capsule_) noexcept {
    return static_cast<_CarrierHead*>(PyCapsule_GetContext(capsule_));
}

nb::object _LoadCarrier(nb::handle self_, const char* typeName_, _CarrierHead*& holder_) noexcept {
    nb::object capsule = SlotCapsule(self_);
    const char* name = capsule.is_valid() ? PyCapsule_GetName(capsule.ptr()) : nullptr;
    // The same type's name is mostly the very same text; another library's copy compares equal.
    if (name == nullptr || (name != typeName_ && std::strcmp(name, typeName_) != 0))
        return {};
    // A capsule of that name made elsewhere holds no context: it carries nothing of ours.
    holder_ = _HolderIn(capsule.ptr());
    if (holder_ == nullptr)
        return {};
    return capsule;  // moved, as above
}

}  // namespace detail

bool _CarriesCpp(nb::handle self_) noexcept {
    return detail::SlotCapsule(self_).is_valid();
}

}  // namespace velmor
