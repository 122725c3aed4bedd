#pragma once
// The Python side of faces: hook methods whose body is C++, which a Python subclass
// may override for C++ callers as well.
#include <nanobind/nanobind.h>

#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/attrs.hpp"

#include <optional>
#include <utility>

namespace velmor {

// The class's version tag: the host gives a class a new one whenever its attributes or
// those of a base change, and never reuses one; 0 when it cannot give one. An answer
// about the class kept with its tag holds while the tag does. Needs an attached thread.
// Inline: a class keeps its tag until its attributes change, and hot callers ask at each
// message; the host is asked to assign one only when it has none.
[[nodiscard]] unsigned int _PyAssignClassVersionTag(PyTypeObject* type_);
[[nodiscard]] inline unsigned int _PyClassVersionTag(PyTypeObject* type_) {
    const unsigned int tag = __atomic_load_n(&type_->tp_version_tag, __ATOMIC_ACQUIRE);
    return tag != 0 ? tag : _PyAssignClassVersionTag(type_);
}

// Remembers fn_ as a C++ hook body: a class whose hook resolves to it overrides nothing.
void _RegisterPyHookBody(nanobind::handle fn_);
// Whether fn_ is such a body (the function itself, not a method bound to it).
[[nodiscard]] bool _PyIsHookBody(nanobind::handle fn_);
// Whether the class of obj_ takes the C++ body of hook name_ (a method or a property):
// a C++ caller may then run that body directly instead of the host's look-up and call.
// False for an override, or when the class has no such attribute. Answered once per
// class and name, like _PyHasOverride. Needs an attached thread.
[[nodiscard]] bool _PyTakesHookBody(nanobind::handle obj_, const char* name_);

// How the class of obj_ answers hook name_ for its instances: with the C++ body (eBody),
// with it unless an instance's own attribute of that name stands before the class's
// method (eUnlessInstanceHolds; ask _PyInstanceHolds), or otherwise (eOther). Answered
// once per class and name, so a caller may keep it with the class's version tag.
enum class _EPyHookTake : unsigned char { eOther, eBody, eUnlessInstanceHolds };
[[nodiscard]] _EPyHookTake _PyClassHookTake(nanobind::handle obj_, const char* name_);
// The same for the instances of type_.
[[nodiscard]] _EPyHookTake _PyTypeHookTake(PyTypeObject* type_, const char* name_);
// Whether obj_'s own dictionary holds name_, a host string (false without a dictionary).
[[nodiscard]] bool _PyInstanceHolds(nanobind::handle obj_, nanobind::handle name_);
// Whether obj_ holds no attribute of its own in the host's managed room, answered without
// making its dictionary (false where the answer would need it).
[[nodiscard]] bool _PyInstanceHoldsNothing(nanobind::handle obj_);

class _PyFace;

// The face's override of hook name_, bound to the face; an empty object when no face is
// bound or its class overrides nothing (the C++ body is to run). Needs an attached thread.
[[nodiscard]] nanobind::object _PyOverrideOf(const _PyFace& face_, const char* name_);

// call_(hook) with the face's override of hook name_, on an attached thread (attached
// for the call when it was not): none, calling nothing, when no face is bound, the
// thread cannot attach or the class overrides nothing; else call_'s answer. What the
// override raises passes as nanobind::python_error unless call_ catches it.
template <class F>
auto _PyWithOverride(const _PyFace& face_, const char* name_, F&& call_)
    -> std::optional<decltype(call_(std::declval<const nanobind::object&>()))> {
    if (!face_.IsBound())
        return std::nullopt;
    _AttachScope attached;
    if (!attached.canRun())
        return std::nullopt;
    const nanobind::object hook = _PyOverrideOf(face_, name_);
    if (!hook.is_valid())
        return std::nullopt;
    return std::forward<F>(call_)(hook);
}

// A hook method whose body is C++ (normally the carried object's own hook).
template <class F, class... Extra>
_PyAttr _PyHookAttr(const char* name_, F&& f_, const Extra&... extra_) {
    nanobind::object fn = _PyMethod(name_, std::forward<F>(f_), extra_...);
    _RegisterPyHookBody(fn);
    return {name_, std::move(fn)};
}

// The same for a class itself (cls_ a type): whether its attribute name_ is that body.
[[nodiscard]] bool _PyClassTakesHookBody(nanobind::handle cls_, const char* name_);

// A new instance of class cls_ as its call makes one before __init__, for a C++ caller
// that then runs the C++ body of __init__ itself: while the class keeps the host's
// metaclass and object creation and its __init__ is that body (a _PyHookAttr). An empty
// object otherwise: the caller calls the class. Needs an attached thread.
[[nodiscard]] nanobind::object _PyNewForHookInit(nanobind::handle cls_);

// A read-only property whose getter is C++, taken as a hook body in the same way;
// extra_ as for _PyProperty (_PyLockSelf).
template <class F, class... Extra>
_PyAttr _PyHookProperty(const char* name_, F&& f_, const Extra&... extra_) {
    nanobind::object prop = _PyProperty(std::forward<F>(f_), extra_...);
    _RegisterPyHookBody(prop);
    return {name_, std::move(prop)};
}

}  // namespace velmor
