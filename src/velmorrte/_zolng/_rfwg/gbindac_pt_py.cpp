// _PTException and _PTWrappedException: the parent's view of the exception a child
// process's target ended with, the wrapped form telling the class of its cause.
#include "velmorrte/_zolng/_rfwg/gbindac_py.hpp"

#include "velmorrte/_zolng/_rfwg/gbindfaces_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using PtxcpH = nb::handle;

// Python's mangled forms of a private __xcp, one for each class, so a _PTWrappedException carries
// both attributes side by side.
constexpr const char* kPtxcpAttr = "_PTException__xcp";
constexpr const char* kPtwxcpAttr = "_PTWrappedException__xcp";

_PyProcessRef ptxcpClass;
_PyProcessRef ptwxcpIface;
_PyProcessRef ptwxcpClass;

// name_ serves twice, as the property's name and as the attribute read from the object held under
// attr_. The getter keeps both pointers, not the texts, so callers must pass strings that outlive
// the class, as the literals here do.
_PyAttr PtxcpForward(PtxcpH owner_, const char* name_, const char* attr_) {
    return _GbindProp(owner_, name_, [name_, attr_](PtxcpH self) -> nb::object { return _GbindSlot(self, attr_).attr(name_); });
}

void PtxcpInit(PtxcpH self_, PtxcpH xcp_) {
    // Stored before the base initialiser runs. That call goes through super, which follows the
    // class order of self_, so for a wrapped object the next initialiser need not be
    // IPTException's.
    _GbindSetSlot(self_, kPtxcpAttr, xcp_);
    (void)_PySuper(ptxcpClass.Get(), self_).attr("__init__")();
}

void PtwxcpInit(PtxcpH self_, PtxcpH xcp_) {
    _GbindSetSlot(self_, kPtwxcpAttr, xcp_);
    // Puts the same object under the base class's name too; without it a getter of _PTException
    // applied to a wrapped object would find nothing.
    PtxcpInit(self_, xcp_);
    (void)_GbindApiClassIn(ptwxcpIface, "IPTWrappedException").attr("__init__")(self_);
}

// The class and the text, as an exception shows itself: in a list or a debugger the
// object's address would tell nothing.
nb::object PtxcpRepr(PtxcpH self_) {
    // A held exception with the text boom shows as _PTException('boom'), or as
    // _PTWrappedException('boom') for the wrapped form, since the name comes from the object's
    // actual class.
    return nb::str("{}({!r})").format(nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(self_.ptr()))).attr("__name__"),
                                      nb::str(self_));
}

// Equality, not a subclass test: only the very class of the cause answers true.
bool PtwxcpIsReasonType(PtxcpH self_, PtxcpH cls_) {
    // An argument that is no class answers false instead of raising.
    if (!PyType_Check(cls_.ptr()))
        return false;
    // With ValueError as reasonType, ValueError answers true and its base Exception false.
    return _PyEquals(self_.attr("reasonType"), cls_);
}

}  // namespace

void _BindPTExceptions(nb::module_& m_) {
    const nb::object ptIface = _GbindApiClass("IPTException");
    // Built first because the wrapped class derives from it. Its isWrappedException getter looks
    // up ptwxcpClass only when read, so it may be defined before that class is bound.
    const nb::object plain = _MakePyClass(
        m_, {.name = "_PTException",
             .bases = nb::make_tuple(ptIface),
             .attrs = {{"__init__", _PyMethod("__init__", &PtxcpInit, _PyAnyArg("xcp_"))},
                       {"__str__", _PyMethod("__str__", [](PtxcpH self) -> nb::object { return nb::str(_GbindSlot(self, kPtxcpAttr)); })},
                       {"__repr__", _PyMethod("__repr__", &PtxcpRepr)},
                       _GbindProp(ptIface, "isWrappedException",
                                  [](PtxcpH self) -> nb::object { return nb::bool_(_PyIsInstance(self, ptwxcpClass.Get())); }),
                       PtxcpForward(ptIface, "message", kPtxcpAttr),
                       PtxcpForward(ptIface, "code", kPtxcpAttr),
                       PtxcpForward(ptIface, "reason", kPtxcpAttr)},
             .slots = nb::none()});
    (void)ptxcpClass.BindOnce(plain);

    const nb::object wrappedIface = _GbindApiClass("IPTWrappedException");
    (void)ptwxcpClass.BindOnce(_MakePyClass(
        m_, {.name = "_PTWrappedException",
             .bases = nb::make_tuple(plain, wrappedIface),
             .attrs = {{"__init__", _PyMethod("__init__", &PtwxcpInit, _PyAnyArg("xcp_"))},
                       {"__str__", _PyMethod("__str__", [](PtxcpH self) -> nb::object { return nb::str(_GbindSlot(self, kPtwxcpAttr)); })},
                       PtxcpForward(plain, "message", kPtwxcpAttr),
                       PtxcpForward(plain, "code", kPtwxcpAttr),
                       PtxcpForward(plain, "reason", kPtwxcpAttr),
                       PtxcpForward(wrappedIface, "reasonType", kPtwxcpAttr),
                       _GbindOverrideMethod("IsReasonType", &PtwxcpIsReasonType, _PyAnyArg("cls_"))},
             .slots = nb::none()}));
}

}  // namespace velmor
