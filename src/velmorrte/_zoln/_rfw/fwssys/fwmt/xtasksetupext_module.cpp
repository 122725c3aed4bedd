// The module xtasksetupext: the runtime extension _XTaskSetupExt of a task
// configuration, with its flag enumeration. Every query and operation runs in a
// critical section on its instance (and on a copied extension).
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupext.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupimpl_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <string>

namespace nb = nanobind;

namespace {

using namespace velmor;
using h = nb::handle;
using X = _XTaskSetupExt;

// Bound before the class is made, since BindExt reads _XTaskSetupImpl back from the module as the
// base class.
constexpr _ModuleImport kBoundNames[] = {
    {"IntFlag", "enum", "IntFlag"},
    {"unique", "enum", "unique"},
    {"_EBitMask", modpath::basekinds2, "_EBitMask"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_ITaskConfig", modpath::ifxtasks, "_ITaskConfig"},
    {"_TaskKit", modpath::taskkit, "_TaskKit"},
    {"_XTaskSetupImpl", modpath::xtasksetupimpl, "_XTaskSetupImpl"},
    {"logapi", modpath::logapi},
};

// The extension an instance carries; null for anything else.
std::shared_ptr<X> XtseOf(h obj_) noexcept {
    // Null also for an instance that carries an _XTaskSetupImpl of another kind; otherwise the
    // result shares ownership with the carrier.
    return std::dynamic_pointer_cast<X>(_XTaskSetupImplOf(obj_));
}

// Raises TypeError for an instance made by __new__ alone, for example by a subclass whose __init__
// does not call this one.
std::shared_ptr<X> XtseOrRaise(h self_) {
    std::shared_ptr<X> ext = XtseOf(self_);
    if (!ext)
        throw nb::type_error("_XTaskSetupExt: the object was never initialised");
    return ext;
}

// Wraps a finished extension. __init__ is bypassed, since it would build a second, default
// extension. The result has the runtime's own class, even when the copied instance was of a
// subclass.
nb::object XtseFace(std::shared_ptr<X> ext_) {
    const h cls = _XTaskSetupExtClass();
    nb::object inst = cls.attr("__new__")(cls);
    _AttachCpp<_XTaskSetupImpl>(inst, std::move(ext_));
    return inst;
}

// bMainXT_ counts by its Python truth, so None gives false like the default.
void XtseInit(h self_, h xtCfg_, h bMainXT_, h rctInst_) {
    X::_InitPy(self_, xtCfg_, _PyTruth(bMainXT_), rctInst_);
}

// Members are single bits that combine by or: bfRcTask with bfUnitTest gives 3. The qualified name
// places the enumeration inside the class, where BindExt adds it as an attribute.
nb::object BindExtFlag(nb::module_& m_) {
    return _BindPyEnum<_ETaskPrfExtFlag>(m_, {.name = "_ETaskPrfExtFlag",
                                              .base = _HostEnumBase("IntFlag"),
                                              .members = _EnumTable<_ETaskPrfExtFlag>::entries,
                                              .attrs = _TaskPrfFlagAttrs(),
                                              .unique = true,
                                              .qualname = "_XTaskSetupExt._ETaskPrfExtFlag"});
}

// Each read looks the extension up again under the instance's lock. f_ is captured by value
// because the property outlives this call. An empty optional reads as None, as for _bookedTaskID
// before booking.
template <class F>
_PyAttr XtseQuery(const char* name_, F f_) {
    return {name_, _PyProperty([f_](h self) { return f_(*XtseOrRaise(self)); }, _PyLockSelf)};
}

// __str__ goes through the attribute ToString, so a subclass's override is honoured, and takes no
// lock itself because ToString does.
void BindExt(nb::module_& m_) {
    _PyAttrs attrs = {
        {"_ETaskPrfExtFlag", BindExtFlag(m_)},
        // A hook body: an app task's construction makes its extension in C++ while the class keeps it.
        _PyHookAttr("__init__", &XtseInit, nb::arg("xtCfg_").none() = nb::none(), nb::arg("bMainXT_").none() = false,
                    nb::arg("rctInst_").none() = nb::none()),
        {"__str__", _PyMethod("__str__", [](h self) { return self.attr("ToString")(); })},
        XtseQuery("isRcTask", [](const X& x) { return x.isRcTask(); }),
        {"ToString", _PyMethod("ToString", [](h self) { return XtseOrRaise(self)->ToString(); }, _PyLockSelf)},
        {"CloneProfile", _PyMethod("CloneProfile",
                                   [](h self) {
                                       std::shared_ptr<X> copy = XtseOrRaise(self)->_CloneExt();
                                       // A refused copy, such as that of an invalid extension,
                                       // answers None instead of raising.
                                       return copy ? XtseFace(std::move(copy)) : nb::none();
                                   },
                                   _PyLockSelf)},
        XtseQuery("_rcTaskInst", [](const X& x) { return x._rcTaskInst(); }),
        {"_utaskMirror", _PySettableProperty([](h self) { return XtseOrRaise(self)->_utaskMirror(); },
                                             [](h self, h utm_) { XtseOrRaise(self)->_SetUTaskMirror(utm_); }, _PyLockSelf)},
        XtseQuery("_bookedTaskID", [](const X& x) { return x._bookedTaskID(); }),
        XtseQuery("_bookedTaskIndex", [](const X& x) { return x._bookedTaskIndex(); }),
        {"_BookTaskID", _PyMethod("_BookTaskID", [](h self) { XtseOrRaise(self)->_BookTaskID(); }, _PyLockSelf)},
        {"_AssignProfile", _PyMethod("_AssignProfile",
                                     [](h self, h rhs_) {
                                         return _TaskCfgLockedWith(self, rhs_, [&] {
                                             // None and configurations of another kind give null
                                             // here, which the assignment refuses. The shared
                                             // pointer keeps the source alive while the raw
                                             // pointer is in use.
                                             const std::shared_ptr<X> rhs = XtseOf(rhs_);
                                             // Answers the instance itself on success and None on
                                             // refusal, so a caller can test the result.
                                             return XtseOrRaise(self)->_AssignProfile(rhs.get()) ? nb::borrow(self) : nb::none();
                                         });
                                     },
                                     nb::arg("rhs_").none())},
        {"_CleanUp", _PyMethod("_CleanUp", [](h self) { XtseOrRaise(self)->_CleanUp(); }, _PyLockSelf)},
    };
    // Registered for _XTaskSetupExtClass, from which XtseFace takes the class of a clone. The
    // empty slots add no instance dictionary.
    _SetXTaskSetupExtClass(_MakePyClass(m_, {.name = "_XTaskSetupExt",
                                               .bases = nb::make_tuple(m_.attr("_XTaskSetupImpl")),
                                               .attrs = std::move(attrs),
                                               .slots = nb::tuple()}));
}

}  // namespace

VELMOR_MODULE(xtasksetupext, m) {
    _BindModuleImports(m, kBoundNames);
    BindExt(m);
}
