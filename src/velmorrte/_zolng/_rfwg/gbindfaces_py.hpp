#pragma once
// What the API value classes share: their interfaces from the API package, properties
// that keep the interface's own property with only its read accessor replaced, the
// package's override marker, and plain reads of the instance slots that hold the
// wrapped runtime object. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/slots.hpp"

#include <atomic>
#include <utility>

namespace velmor {

// A yes about one class, kept with the version tag the class had when judge_ gave it:
// it holds while the class keeps that tag (a change of the class or of a base gives it a
// new one, and no tag is given twice, so a yes kept for a tag holds for every thread);
// a no is asked again each time. For the judgements every send makes: one per
// judgement, for the process; reading it takes no lock.
class _GbindTagKeptYes {
public:
    template <class Judge>
    [[nodiscard]] bool Holds(PyTypeObject* type_, Judge&& judge_) {
        const unsigned int tag = _PyClassVersionTag(type_);
        if (tag != 0 && tag == tag_.load(std::memory_order_acquire))
            return true;
        if (!std::forward<Judge>(judge_)())
            return false;
        tag_.store(tag, std::memory_order_release);  // a racing writer's older tag only costs a look
        return true;
    }

private:
    std::atomic<unsigned int> tag_{0};  // 0: no yes kept (no class has that tag)
};

// The interface class name_ of the API package.
[[nodiscard]] nanobind::object _GbindApiClass(const char* name_);
// The same, bound in ref_ at first use: for the paths that run per object.
[[nodiscard]] nanobind::handle _GbindApiClassIn(_PyProcessRef& ref_, const char* name_);
// The API package's override marker applied to fn_.
[[nodiscard]] nanobind::object _GbindOverride(nanobind::handle fn_);
// The interface's property name_ with fget_ as its getter; a plain property when the
// interface declares none under that name.
[[nodiscard]] nanobind::object _GbindPropOf(nanobind::handle iface_, const char* name_, nanobind::handle fget_);

// The slot (or attribute) slot_ of self_; None when it is unset. slot_ is a string
// literal: its name is interned once per literal.
[[nodiscard]] nanobind::object _GbindSlot(nanobind::handle self_, const char* slot_);
void _GbindSetSlot(nanobind::handle self_, const char* slot_, nanobind::handle value_);
// What slot_ held, None left in its place, as one step (see _PyLockSelf on callers).
[[nodiscard]] nanobind::object _GbindTakeSlot(nanobind::handle self_, const char* slot_);
// The same for the slots a delivery reads and writes per message: at the member their
// class resolves the name to, found once per class version (a class with attribute
// hooks of its own, or another meaning of the name, takes the attribute path).
[[nodiscard]] nanobind::object _GbindSlot(nanobind::handle self_, const _PySlotName& slot_);
void _GbindSetSlot(nanobind::handle self_, const _PySlotName& slot_, nanobind::handle value_);
[[nodiscard]] nanobind::object _GbindTakeSlot(nanobind::handle self_, const _PySlotName& slot_);

// For an instance that its caller alone holds, made to be filled again in place of a new
// one: true after its attributes were dropped as its release drops them (their release
// may run Python code, which cannot reach the instance); false, changing nothing, while a
// weak reference to it stands, which only its release may tell.
[[nodiscard]] inline bool _GbindEmptiedForReuse(nanobind::handle obj_) {
    // The list's head read plainly: no other thread holds the instance to add to it.
    PyTypeObject* const type = Py_TYPE(obj_.ptr());
    if (type->tp_weaklistoffset != 0 &&
        *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(obj_.ptr()) + type->tp_weaklistoffset) != nullptr)
        return false;
    if (PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT))
        PyObject_ClearManagedDict(obj_.ptr());
    return true;
}

// A property of iface_ whose getter is read_(self); extra_ as for _PyProperty.
template <class Read, class... Extra>
_PyAttr _GbindProp(nanobind::handle iface_, const char* name_, Read&& read_, const Extra&... extra_) {
    _PyRequireObjectResult<Read>();
    const nanobind::object fget = nanobind::cpp_function(std::forward<Read>(read_), nanobind::is_method(), extra_...);
    return {name_, _GbindPropOf(iface_, name_, fget)};
}

// A method marked as the interface's own.
template <class F, class... Extra>
_PyAttr _GbindOverrideMethod(const char* name_, F&& f_, const Extra&... extra_) {
    return {name_, _GbindOverride(_PyMethod(name_, std::forward<F>(f_), extra_...))};
}

}  // namespace velmor
