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

// The Boolean settings and queries, once for both classes: the profile's protected
// name, the configuration's public one, and whether the configuration publishes the
// setter (the run phase serves the queue settings only).
struct XtsiFlagRow {
    const char* prfName;
    const char* cfgName;
    bool (B::*get)() const;
    void (B::*set)(bool);
    bool bCfgSettable;
};
const XtsiFlagRow kXtsiFlagRows[] = {
    {"_isValid", "isValid", &B::_isValid, nullptr, false},
    {"_isFrozen", "isFrozen", &B::_isFrozen, nullptr, false},
    {"_isMainTask", "isMainTask", &B::_isMainTask, nullptr, false},
    {"_isPrivilegedTask", "isPrivilegedTask", &B::_isPrivilegedTask, &B::_SetPrivilegedTask, true},
    {"_isSyncTask", "isSyncTask", &B::_isSyncTask, &B::_SetSyncTask, true},
    {"_isRunPhaseEnabled", "isRunPhaseEnabled", &B::_isRunPhaseEnabled, &B::_SetRunPhaseEnabled, false},
    {"_isSetupPhaseEnabled", "isSetupPhaseEnabled", &B::_isSetupPhaseEnabled, &B::_SetSetupPhaseEnabled, true},
    {"_isTeardownPhaseEnabled", "isTeardownPhaseEnabled", &B::_isTeardownPhaseEnabled, &B::_SetTeardownPhaseEnabled, true},
    {"_isInternalQueueEnabled", "isInternalQueueEnabled", &B::_isInternalQueueEnabled, nullptr, false},
    {"_isExternalQueueEnabled", "isExternalQueueEnabled", &B::_isExternalQueueEnabled, &B::_SetExternalQueueEnabled, true},
    {"_isExternalQueueBlocking", "isExternalQueueBlocking", &B::_isExternalQueueBlocking, &B::_SetExternalQueueBlocking,
     true},
    {"_isSingleCycleRunPhase", "isSingleCycleRunPhase", &B::_isSingleCycleRunPhase, nullptr, false},
};

// The host-valued settings, alike in both classes.
struct XtsiValueRow {
    const char* prfName;
    const char* cfgName;
    nb::object (*get)(const B&);
    void (B::*set)(nb::handle);
};
const XtsiValueRow kXtsiValueRows[] = {
    {"_aliasName", "aliasName",
     [](const B& b) { return b._aliasName() ? nb::object(nb::str(b._aliasName()->c_str())) : nb::none(); },
     &B::_SetAliasName},
    {"_runPhaseFrequencyMS", "runPhaseFrequencyMS", [](const B& b) { return b._runPhaseFrequencyMS(); },
     &B::_SetRunPhaseFrequencyMS},
    {"_runPhaseMaxProcessingTimeMS", "runPhaseMaxProcessingTimeMS",
     [](const B& b) { return b._runPhaseMaxProcessingTimeMS(); }, &B::_SetRunPhaseMaxProcessingTimeMS},
};

template <class T>
std::shared_ptr<T> XtsiCarried(h self_, const char* className_) {
    std::shared_ptr<T> obj = _CppOf<T>(self_);
    if (!obj)
        throw nb::type_error((std::string(className_) + ": the object was never initialised").c_str());
    return obj;
}

// The profile an instance of either class reaches.
using ProfileOfFn = std::shared_ptr<B> (*)(h);
std::shared_ptr<B> XtsiProfileOfBase(h self_) {
    return XtsiCarried<B>(self_, "_XTaskCfgBase");
}
std::shared_ptr<B> XtsiProfileOfCfg(h self_) {
    return XtsiCarried<_XTaskSetupImpl>(self_, "_XTaskSetupImpl")->_profile();
}

// The queries and settings of the two tables under one class's names.
_PyAttrs XtsiSettingAttrs(bool bCfg_, ProfileOfFn profileOf_) {
    _PyAttrs attrs;
    for (const XtsiFlagRow& row : kXtsiFlagRows) {
        const auto get = [row, profileOf_](h self) { return (profileOf_(self).get()->*row.get)(); };
        const char* name = bCfg_ ? row.cfgName : row.prfName;
        if (row.set != nullptr && (!bCfg_ || row.bCfgSettable))
            attrs.push_back({name, _PySettableProperty(
                                       get,
                                       [row, profileOf_](h self, h value) { (profileOf_(self).get()->*row.set)(_PyTruth(value)); },
                                       _PyLockSelf)});
        else
            attrs.push_back({name, _PyProperty(get, _PyLockSelf)});
    }
    for (const XtsiValueRow& row : kXtsiValueRows)
        attrs.push_back({bCfg_ ? row.cfgName : row.prfName,
                         _PySettableProperty([row, profileOf_](h self) { return row.get(*profileOf_(self)); },
                                             [row, profileOf_](h self, h value) { (profileOf_(self).get()->*row.set)(value); },
                                             _PyLockSelf)});
    return attrs;
}

// The profile's own assignment takes any task configuration; ours are read in C++,
// in a critical section on both instances.
template <class Assign>
nb::object XtsiAssignLocked(h self_, h rhs_, Assign assign_) {
    if (_XTaskSetupImplOf(rhs_)) {
        nb::ft_object2_guard guard(self_, rhs_);
        return assign_(_TaskCfgSourceOf(rhs_).get());
    }
    nb::ft_object_guard guard(self_);
    return assign_(_TaskCfgSourceOf(rhs_).get());
}

nb::object BindProfileFlag(nb::module_& m_) {
    return _BindPyEnum<_ETaskPrfFlag>(m_, {.name = "_ETaskPrfFlag",
                                           .base = _HostEnumBase("IntFlag"),
                                           .members = _EnumTable<_ETaskPrfFlag>::entries,
                                           .attrs = _TaskPrfFlagAttrs(),
                                           .unique = true,
                                           .qualname = "_XTaskCfgBase._ETaskPrfFlag"});
}

void BindProfile(nb::module_& m_) {
    _PyAttrs attrs = {
        {"_ETaskPrfFlag", BindProfileFlag(m_)},
        {"__init__", _PyMethod("__init__", [](h self) { _AttachCpp(self, std::make_shared<B>()); })},
        {"__str__", _PyMethod("__str__", [](h self) { return self.attr("_ToString")(); })},
    };
    const _PyAttrs settings = XtsiSettingAttrs(false, &XtsiProfileOfBase);
    attrs.insert(attrs.end(), settings.begin(), settings.end());
    const _PyAttrs operations = {
        _PyStaticAttr("_GetDefaultRunPhaseFreqMS", [] { return B::_GetDefaultRunPhaseFreqMS(); }),
        _PyStaticAttr("_GetDefaultRunPhaseMaxProcTimeMS", [] { return B::_GetDefaultRunPhaseMaxProcTimeMS(); }),
        {"_Clone", _PyMethod("_Clone", [](h self) { return _XTaskCfgBaseFace(XtsiProfileOfBase(self)->_Clone()); }, _PyLockSelf)},
        {"_AssignProfile", _PyMethod("_AssignProfile",
                                     [](h self, h rhs_) {
                                         return XtsiAssignLocked(self, rhs_, [self](const _TaskCfgSource* src) {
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
    _SetXTaskCfgBaseClass(_MakePyClass(m_, {.name = "_XTaskCfgBase", .bases = nb::tuple(), .attrs = std::move(attrs)}));
}

void BindTaskSetup(nb::module_& m_) {
    const auto impl = [](h self) { return XtsiCarried<_XTaskSetupImpl>(self, "_XTaskSetupImpl"); };
    _PyAttrs attrs = {
        {"__init__", _PyMethod("__init__", [](h self) { _AttachCpp(self, std::make_shared<_XTaskSetupImpl>()); })},
        {"__str__", _PyMethod("__str__", [](h self) { return self.attr("ToString")(); })},
        {"isCyclicRunPhase", _PyProperty([](h self) { return !XtsiProfileOfCfg(self)->_isSingleCycleRunPhase(); }, _PyLockSelf)},
    };
    const _PyAttrs settings = XtsiSettingAttrs(true, &XtsiProfileOfCfg);
    attrs.insert(attrs.end(), settings.begin(), settings.end());
    // The four operations an extension replaces run this class's own body when called
    // through this class, whatever the instance.
    const _PyAttrs operations = {
        _PyStaticAttr("GetDefaultRunPhaseFrequencyMS", [] { return B::_GetDefaultRunPhaseFreqMS(); }),
        _PyStaticAttr("GetDefaultRunPhaseMaxProcessingTimeMS", [] { return B::_GetDefaultRunPhaseMaxProcTimeMS(); }),
        {"ToString", _PyMethod("ToString", [impl](h self) { return impl(self)->_profile()->_ToString(); }, _PyLockSelf)},
        {"CloneProfile", _PyMethod(
                             "CloneProfile", [impl](h self) { return _XTaskCfgBaseFace(impl(self)->_CloneBareProfile()); },
                             _PyLockSelf)},
        {"_AssignProfile", _PyMethod("_AssignProfile",
                                     [impl](h self, h rhs_) {
                                         return XtsiAssignLocked(self, rhs_, [&](const _TaskCfgSource* src) {
                                             const std::shared_ptr<B>& prf = impl(self)->_profile();
                                             return prf->_AssignProfile(src) ? _XTaskCfgBaseFace(prf) : nb::none();
                                         });
                                     },
                                     nb::arg("rhs_").none())},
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

VELMOR_MODULE(xtasksetupimpl, m) {
    _BindModuleImports(m, kXtasksetupimplModuleBoundNames);
    BindProfile(m);
    BindTaskSetup(m);
}
