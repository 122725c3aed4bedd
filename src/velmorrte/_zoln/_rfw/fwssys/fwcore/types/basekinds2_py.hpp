#pragma once
// The Python face of basekinds2: the object bases as Python classes that Python code
// derives from, the protocol over their instances, the container clean-up, and the
// set-up steps of the module. Everything here needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"

#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

namespace velmor {

inline constexpr const char* kBaseKinds2Module = modpath::basekinds2;

// The Python classes of the object bases; imports basekinds2 first when it is not
// loaded yet, and throws nanobind::python_error when that fails.
[[nodiscard]] nanobind::handle _AbsObjectClass();
[[nodiscard]] nanobind::handle _AbsSlotsObjectClass();

// Whether obj_ is a framework object: an instance of either object base.
[[nodiscard]] bool _IsFwObject(nanobind::handle obj_);

// A Python instance whose class is written in C++ carries its C++ object, which then
// holds the clean-up state; the Python face runs hooks found by name, so a Python
// subclass's hooks replace the C++ ones.
inline void _AttachFwObject(nanobind::handle self_, std::shared_ptr<_AbsSlotsObject> obj_) {
    _AttachCpp<_AbsSlotsObject>(self_, std::move(obj_));
}
template <class T>
[[nodiscard]] std::shared_ptr<T> _FwObjectOf(nanobind::handle self_) noexcept {
    std::shared_ptr<_AbsSlotsObject> obj = _CppOf<_AbsSlotsObject>(self_);
    // An object of exactly T, as a message's is, is told by its type without the cast's
    // walk of the class graph; the count passes on without a copy.
    if constexpr (requires(_AbsSlotsObject* base) { static_cast<T*>(base); }) {
        if (obj && typeid(*obj) == typeid(T))
            return std::static_pointer_cast<T>(std::move(obj));
    }
    return std::dynamic_pointer_cast<T>(std::move(obj));
}
// The same for a method of the class: an instance that never ran the class's own
// __init__ carries nothing, which is a TypeError named after className_.
template <class T>
[[nodiscard]] std::shared_ptr<T> _FwObjectOrRaise(nanobind::handle self_, const char* className_) {
    std::shared_ptr<T> obj = _FwObjectOf<T>(self_);
    if (!obj)
        throw nanobind::type_error((std::string(className_) + ": the object was never initialised").c_str());
    return obj;
}

// The Python instance that carries obj_: its face while it has one, else a new
// instance of cls_ (whose __init__ does not run) made its face. None for null.
template <class T>
[[nodiscard]] nanobind::object _FaceOf(const std::shared_ptr<T>& obj_, nanobind::handle cls_) {
    if (!obj_)
        return nanobind::none();
    if (PyObject* face = obj_->_PyFaceLink().AcquireRef())
        return nanobind::steal(face);
    // The type's own allocation, as cls_.__new__(cls_) resolves to, without the look-up
    // and call through the host: faces are made on the message and start paths.
    auto* type = reinterpret_cast<PyTypeObject*>(cls_.ptr());
    nanobind::object inst = _PyChecked(type->tp_new(type, nanobind::tuple().ptr(), nullptr));
    _AttachFwObject(inst, obj_);
    return inst;
}

// The flag as an attribute of a class whose instances carry their C++ object: it reads
// and writes the carried object's flag; without one it is missing (unconstructed).
[[nodiscard]] _PyAttr _CarriedCleanedUpFlag();

// An object as the clean-up protocol sees it (see _AOCommon): the flag of the carried
// C++ object, else the attribute named by the flag's text (absent: unconstructed);
// hooks looked up by name on the instance. The extra arguments go to the text hook.
class _PyAOSubject {
public:
    using Text = nanobind::object;

    // args_ and kwargs_ (null: none) are borrowed for the subject's life.
    explicit _PyAOSubject(nanobind::handle self_, nanobind::handle args_ = {}, nanobind::handle kwargs_ = {});

    [[nodiscard]] bool _IsCarrier() const noexcept { return cpp_ != nullptr; }

    [[nodiscard]] std::optional<bool> _GetCleanedUpFlag() const;
    void _SetCleanedUpFlag(bool bCleanedUp_);
    [[nodiscard]] std::optional<bool> _MarkCleanedUp();  // a Python face runs it in a critical section on self
    [[nodiscard]] bool _HasHookNamed(std::string_view hookName_) const;
    void _CallHook(_EAOHook hook_);
    [[nodiscard]] std::optional<nanobind::object> _CallToStringHook();
    [[nodiscard]] static nanobind::object _EmptyText() { return nanobind::str(""); }

protected:
    nanobind::handle self_;

private:
    std::shared_ptr<_AbsSlotsObject> cpp_;
    nanobind::handle args_;
    nanobind::handle kwargs_;
};

// The attribute name_ of obj_, or a null object when it is missing; other errors of
// the lookup propagate as nanobind::python_error.
[[nodiscard]] nanobind::object _OptionalAttr(nanobind::handle obj_, const char* name_);

// Releases what a container holds: in lists and dictionaries, nested ones included,
// every framework object is cleaned up and every container emptied; with a key or
// a position, one dictionary entry or a run of list items is removed and released.
// Misuse of the item form is reported, never raised. A container met again while it
// is being walked (one that holds itself) is not walked twice.
void _AODelete(nanobind::handle anobject_, nanobind::handle posFromOrKey_ = nanobind::none(),
               nanobind::handle posTo_ = nanobind::none());

// The set-up of the module basekinds2, in its load order.
void _BindHostNames(nanobind::module_& m_);  // os, _PyPickle, the logging modules, the neighbours' names
void _BindObjectBases(nanobind::module_& m_);  // _AbsObject, _AbsSlotsObject, _ProtAbsObject, _ProtAbsSlotsObject, _AOCommon
void _BindAbsFwProfile(nanobind::module_& m_);
void _BindAtomicInteger(nanobind::module_& m_);
void _BindEBitMask(nanobind::module_& m_);
void _BindSerDes(nanobind::module_& m_);

}  // namespace velmor
