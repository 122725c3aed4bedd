// The module xtasksetupimpl: the task profile _XTaskCfgBase with its flag enumeration,
// and the task configuration _XTaskSetupImpl over one profile. Every query and
// setting runs in a critical section on its instance (the profile has no lock).
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupimpl_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <string>

namespace nb = nanobind;

namespace {

using namespace velmor;
using h = nb::handle;
using B = _XTaskCfgBase;

// Null comes back for an instance whose __init__ never ran, for example one made by __new__ alone,
// and is turned into a TypeError here so that callers can dereference the result unchecked. The
// returned shared pointer also keeps the profile alive until the calling expression ends.
std::shared_ptr<B> XtsiProfileOfBase(h self_) {
    std::shared_ptr<B> prf = _CppOf<B>(self_);
    if (!prf)
        throw nb::type_error("_XTaskCfgBase: the object was never initialised");
    return prf;
}

// BindTaskSetup reads its base class _ITaskConfig back from the module, so that row has to stay in
// the table.
constexpr _ModuleImport kXtasksetupimplModuleBoundNames[] = {
    {"IntFlag", "enum", "IntFlag"},
    {"unique", "enum", "unique"},
    {"_EBitMask", modpath::basekinds2, "_EBitMask"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_ITaskConfig", modpath::ifxtasks, "_ITaskConfig"},
    {"_TaskKit", modpath::taskkit, "_TaskKit"},
    {"logapi", modpath::logapi},
};

// The enumeration is made on the module but carries a qualified name inside _XTaskCfgBase; it is
// returned so that BindProfile can publish it as an attribute of that class too.
nb::object BindProfileFlag(nb::module_& m_) {
    return _BindPyEnum<_ETaskPrfFlag>(m_, {.name = "_ETaskPrfFlag",
                                           .base = _HostEnumBase("IntFlag"),
                                           .members = _EnumTable<_ETaskPrfFlag>::entries,
                                           .attrs = _TaskPrfFlagAttrs(),
                                           .unique = true,
                                           .qualname = "_XTaskCfgBase._ETaskPrfFlag"});
}

void BindProfile(nb::module_& m_) {
    // __str__ looks _ToString up on the instance, so a subclass that replaces _ToString changes
    // str() as well. It takes no critical section itself, because _ToString does.
    _PyAttrs attrs = {
        {"_ETaskPrfFlag", BindProfileFlag(m_)},
        {"__init__", _PyMethod("__init__", [](h self) { _AttachCpp(self, std::make_shared<B>()); })},
        {"__str__", _PyMethod("__str__", [](h self) { return self.attr("_ToString")(); })},
    };
    // False selects the protected names, under which each flag that has a setter is settable. This
    // includes _isRunPhaseEnabled, which is read-only on the configuration.
    const _PyAttrs settings = _TaskSettingAttrs(false, &XtsiProfileOfBase);
    attrs.insert(attrs.end(), settings.begin(), settings.end());
    const _PyAttrs operations = {
        _PyStaticAttr("_GetDefaultRunPhaseFreqMS", [] { return B::_GetDefaultRunPhaseFreqMS(); }),
        _PyStaticAttr("_GetDefaultRunPhaseMaxProcTimeMS", [] { return B::_GetDefaultRunPhaseMaxProcTimeMS(); }),
        {"_Clone", _PyMethod("_Clone", [](h self) { return _XTaskCfgBaseFace(XtsiProfileOfBase(self)->_Clone()); }, _PyLockSelf)},
        {"_AssignProfile", _PyMethod("_AssignProfile",
                                     [](h self, h rhs_) {
                                         // Registered without _PyLockSelf because the helper
                                         // enters the critical section itself, over both objects
                                         // when rhs_ is one of ours. Python gets the instance back
                                         // on success and None when the profile refuses.
                                         return _TaskCfgAssignLocked(self, rhs_, [self](const _TaskCfgSource* src) {
                                             return XtsiProfileOfBase(self)->_AssignProfile(src) ? nb::borrow(self) : nb::none();
                                         });
                                     },
                                     nb::arg("rhs_").none())},
        {"_Freeze", _PyMethod(
                        "_Freeze", [](h self, h bCheckMM_) { XtsiProfileOfBase(self)->_Freeze(_PyTruth(bCheckMM_)); },
                        nb::arg("bCheckMM_").none() = true, _PyLockSelf)},
        {"_ToString", _PyMethod("_ToString", [](h self) { return XtsiProfileOfBase(self)->_ToString(); }, _PyLockSelf)},
        {"_SetMainXTask", _PyMethod(
                              "_SetMainXTask", [](h self, h bMainXT_) { XtsiProfileOfBase(self)->_SetMainXTask(_PyTruth(bMainXT_)); },
                              nb::arg("bMainXT_").none(), _PyLockSelf)},
        {"_CleanUp", _PyMethod("_CleanUp", [](h self) { XtsiProfileOfBase(self)->_CleanUp(); }, _PyLockSelf)},
        {"_CheckFreezeState",
         _PyMethod("_CheckFreezeState", [](h self) { return XtsiProfileOfBase(self)->_CheckFreezeState(); }, _PyLockSelf)},
    };
    attrs.insert(attrs.end(), operations.begin(), operations.end());
    // Handing the finished class over lets _XTaskCfgBaseFace make instances for profiles that were
    // created in C++.
    _SetXTaskCfgBaseClass(_MakePyClass(m_, {.name = "_XTaskCfgBase", .bases = nb::tuple(), .attrs = std::move(attrs)}));
}

void BindTaskSetup(nb::module_& m_) {
    // Each call gets a shared pointer, which holds the configuration for as long as the operation
    // runs on it.
    const auto impl = [](h self) { return _XTaskSetupImplOrRaise(self); };
    _PyAttrs attrs = _TaskSetupPublicAttrs();
    // _CleanUp is virtual but is called here by its qualified name, so this entry runs the body of
    // _XTaskSetupImpl even when the carried object overrides it. A derived class that needs its
    // own clean-up from Python has to publish its own entry. _SetMainXTask takes the truth value
    // of its argument, so None counts as false.
    const _PyAttrs operations = {
        {"_Freeze", _PyMethod("_Freeze", [impl](h self) { impl(self)->_Freeze(); }, _PyLockSelf)},
        {"_CheckFreezeState", _PyMethod("_CheckFreezeState", [impl](h self) { return impl(self)->_CheckFreezeState(); }, _PyLockSelf)},
        {"_SetMainXTask", _PyMethod(
                              "_SetMainXTask", [impl](h self, h bMainXT_) { impl(self)->_SetMainXTask(_PyTruth(bMainXT_)); },
                              nb::arg("bMainXT_").none(), _PyLockSelf)},
        {"_CleanUp", _PyMethod("_CleanUp", [impl](h self) { impl(self)->_XTaskSetupImpl::_CleanUp(); }, _PyLockSelf)},
    };
    attrs.insert(attrs.end(), operations.begin(), operations.end());
    (void)_MakePyClass(m_, {.name = "_XTaskSetupImpl", .bases = nb::make_tuple(m_.attr("_ITaskConfig")), .attrs = std::move(attrs)});
}

}  // namespace

// The imports come first because BindTaskSetup needs _ITaskConfig on the module when it creates
// its class.
VELMOR_MODULE(xtasksetupimpl, m) {
    _BindModuleImports(m, kXtasksetupimplModuleBoundNames);
    BindProfile(m);
    BindTaskSetup(m);
}
