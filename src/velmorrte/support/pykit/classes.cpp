#include "velmorrte/support/pykit/classes.hpp"

#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/type_cache.hpp"

#include <cstring>

namespace nb = nanobind;

namespace velmor {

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
        return meta(spec_.name, spec_.bases, ns);
    });
}

namespace detail {

using _HolderDeleter = void (*)(void*);

void _StoreCarrier(nb::handle self_, void* holder_, const char* typeName_, _HolderDeleter deleteHolder_) {
    PyObject* capsule = PyCapsule_New(holder_, typeName_, [](PyObject* self) {
        if (auto deleter = reinterpret_cast<_HolderDeleter>(PyCapsule_GetContext(self)))
            deleter(PyCapsule_GetPointer(self, PyCapsule_GetName(self)));
    });
    if (capsule == nullptr) {
        deleteHolder_(holder_);
        throw nb::python_error();
    }
    (void)PyCapsule_SetContext(capsule, reinterpret_cast<void*>(deleteHolder_));  // cannot fail: valid capsule
    nb::setattr(self_, kCppSlot, nb::steal(capsule));
}

namespace {

_PyProcessRef cppSlotName;

// The slot's name made once: a look-up by a C string builds and hashes the name anew,
// and every call on a carried object looks its carrier up. Null when it cannot be made.
PyObject* CppSlotName() noexcept {
    if (const nb::handle bound = cppSlotName.Get(); bound.is_valid())
        return bound.ptr();
    PyObject* made = PyUnicode_InternFromString(kCppSlot);
    if (made == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    const nb::handle kept = cppSlotName.BindOnce(made);
    Py_DECREF(made);
    return kept.ptr();
}

// The capsule in the instance's slot, or a null object.
nb::object SlotCapsule(nb::handle self_) noexcept {
    PyObject* found = nullptr;
    PyObject* const slotName = CppSlotName();
    const int got = slotName != nullptr ? PyObject_GetOptionalAttr(self_.ptr(), slotName, &found)
                                        : PyObject_GetOptionalAttrString(self_.ptr(), kCppSlot, &found);
    if (got < 0)
        PyErr_Clear();  // an unreadable slot carries nothing
    nb::object capsule = nb::steal(found);
    return capsule.is_valid() && PyCapsule_CheckExact(capsule.ptr()) ? capsule : nb::object();
}

}  // namespace

nb::object _LoadCarrier(nb::handle self_, const char* typeName_, void*& holder_) noexcept {
    nb::object capsule = SlotCapsule(self_);
    const char* name = capsule.is_valid() ? PyCapsule_GetName(capsule.ptr()) : nullptr;
    if (name == nullptr || std::strcmp(name, typeName_) != 0)
        return {};
    holder_ = PyCapsule_GetPointer(capsule.ptr(), name);
    return capsule;
}

}  // namespace detail

bool _CarriesCpp(nb::handle self_) noexcept {
    return detail::SlotCapsule(self_).is_valid();
}

}  // namespace velmor
