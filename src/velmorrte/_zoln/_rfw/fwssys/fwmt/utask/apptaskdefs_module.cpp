// The module apptaskdefs: the application task's execution state and the task
// mirror. The mirror's fields are whole values (see apptaskdefs.hpp), so its methods
// run without a critical section.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskdefs.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

VELMOR_PY_ENUM_CASTER(velmor::_EUTaskXState)

namespace nb = nanobind;

namespace {

using namespace velmor;
using h = nb::handle;

constexpr _ModuleImport kApptaskdefsModuleBoundNames[] = {
    {"auto", "enum", "auto"},
    {"unique", "enum", "unique"},
    {"CompoundTUID", "velmorrte.api", "CompoundTUID"},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_FwIntEnum", modpath::basekinds, "_FwIntEnum"},
    {"_SerDes", modpath::basekinds2, "_SerDes"},
    {"_EFwPhraseID", modpath::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_ETaskSelfCheckResultID", modpath::taskkit, "_ETaskSelfCheckResultID"},
    {"_TaskPhase", modpath::taskphase, "_TaskPhase"},
};

// The mirror's state predicates: the property and the state predicate it answers.
struct AtdMirrorQuery {
    const char* name;
    bool (*test)(_EUTaskXState);
};
const AtdMirrorQuery kAtdMirrorQueries[] = {
    {"mrIsStarted", &_IsUtStarted},
    {"mrIsDone", [](_EUTaskXState s) { return s == _EUTaskXState::eUTDone; }},
    {"mrIsCanceled", [](_EUTaskXState s) { return s == _EUTaskXState::eUTCanceled; }},
    {"mrIsFailed", [](_EUTaskXState s) { return s == _EUTaskXState::eUTFailed; }},
    // A canceling task is stopping as well.
    {"mrIsStopping", [](_EUTaskXState s) { return s == _EUTaskXState::eUTStopping || s == _EUTaskXState::eUTCanceling; }},
    {"mrIsCanceling", [](_EUTaskXState s) { return s == _EUTaskXState::eUTCanceling; }},
    {"mrIsAborting", [](_EUTaskXState s) { return s == _EUTaskXState::eUTAborting; }},
};

std::shared_ptr<_UTaskMirror> AtdMirrorOf(h self_) {
    std::shared_ptr<_UTaskMirror> mirror = _CppOf<_UTaskMirror>(self_);
    if (!mirror)
        throw nb::type_error("_UTaskMirror: the object was never initialised");
    return mirror;
}

std::optional<_EUTaskXState> AtdStateArg(h xtState_) {
    if (xtState_.is_none())
        return std::nullopt;
    _EUTaskXState st{};
    if (!nb::try_cast(xtState_, st))
        throw nb::type_error("_UTaskMirror: xtState_ must be an _EUTaskXState member or None");
    return st;
}

void BindUTaskXState(nb::module_& m_) {
    _PyAttrs attrs;
    for (const _UTaskXStateQuery& q : _uTaskXStateQueries)
        attrs.push_back({q.name, _PyProperty([test = q.test](_EUTaskXState self) { return test(self); })});
    attrs.push_back({"_ToString", _PyMethod(
                                      "_ToString",
                                      [](_EUTaskXState self, h bDetached_) { return _UTaskXStateText(self, _PyTruth(bDetached_)); },
                                      nb::arg("bDetached_").none() = true)});
    (void)_BindFwIntEnum<_EUTaskXState>(m_, "_EUTaskXState", std::move(attrs));
}

// A field's property, taken as a hook body: the app task's queries read the C++ mirror
// while its class keeps it.
nb::object AtdField(nb::object (_UTaskMirror::*get_)() const) {
    nb::object prop = _PyProperty([get_](h self) { return (AtdMirrorOf(self).get()->*get_)(); });
    _RegisterPyHookBody(prop);
    return prop;
}

void BindUTaskMirror(nb::module_& m_) {
    using M = _UTaskMirror;
    _PyAttrs attrs = {
        _PyHookAttr(
            "__init__",
            [](h self, h aa_, h xtCfg_, h aliasName_, h bRcTM_) { _InitUTaskMirror(self, aa_, xtCfg_, aliasName_, _PyTruth(bRcTM_)); },
            _PyAnyArg("aa_"), _PyAnyArg("xtCfg_"), _PyAnyArg("aliasName_"), nb::arg("bRcTM_").none() = false),
        {"__str__", _PyMethod("__str__", [](h self) { return AtdMirrorOf(self)->ToText(); })},
        _PyHookProperty("mrIsConnected", [](h self) { return AtdMirrorOf(self)->mrIsConnected(); }),
        {"mrUTConn", AtdField(&M::mrUTConn)},
        {"mrUTAgent", AtdField(&M::mrUTAgent)},
        {"mrAliasName", _PySettableProperty([](h self) { return AtdMirrorOf(self)->mrAliasName(); },
                                            [](h self, h aliasn_) { AtdMirrorOf(self)->SetMrAliasName(aliasn_); })},
        {"mrUTaskName", AtdField(&M::mrUTaskName)},
        {"mrUTaskUID", AtdField(&M::mrUTaskUID)},
        {"mrUTaskProfile", AtdField(&M::mrUTaskProfile)},
        {"_mrIsRcTaskMirror", _PyProperty([](h self) { return AtdMirrorOf(self)->_mrIsRcTaskMirror(); })},
        {"_mrUTaskXState", _PyProperty([](h self) { return AtdMirrorOf(self)->_mrUTaskXState(); })},
        {"_mrUTaskXStateAsStr", AtdField(&M::_mrUTaskXStateAsStr)},
        {"_mrTaskCompUID", _PySettableProperty([](h self) { return AtdMirrorOf(self)->_mrTaskCompUID(); },
                                               [](h self, h info_) { AtdMirrorOf(self)->SetMrTaskCompUID(info_); })},
        {"_mrSelfCheckResult", _PySettableProperty([](h self) { return AtdMirrorOf(self)->_mrSelfCheckResult(); },
                                                   [](h self, h scr_) { AtdMirrorOf(self)->SetMrSelfCheckResult(scr_); })},
        {"_MrUpdateConn", _PyMethod(
                              "_MrUpdateConn", [](h self, h cc_, h aa_, h bS_) { AtdMirrorOf(self)->_MrUpdateConn(cc_, aa_, bS_); },
                              _PyAnyArg("cc_"), _PyAnyArg("aa_"), _PyAnyArg("bSyncTask_"))},
        {"_MrUpdateTaskID", _PyMethod(
                                "_MrUpdateTaskID", [](h self, h tuid_, h tname_) { AtdMirrorOf(self)->_MrUpdateTaskID(tuid_, tname_); },
                                _PyAnyArg("tuid_"), _PyAnyArg("tname_"))},
        {"_MrUpdateTaskPhase", _PyMethod(
                                   "_MrUpdateTaskPhase",
                                   [](h self, h xtState_, h bDetach_) {
                                       AtdMirrorOf(self)->_MrUpdateTaskPhase(AtdStateArg(xtState_), _PyTruth(bDetach_));
                                   },
                                   _PyAnyArg("xtState_"), nb::arg("bDetach_").none() = false)},
        {"_MrGetUData", _PyMethod(
                            "_MrGetUData", [](h self, h bDeser_) { return AtdMirrorOf(self)->_MrGetUData(_PyTruth(bDeser_)); },
                            nb::arg("bDeser_").none() = true)},
        {"_MrSetUData", _PyMethod(
                            "_MrSetUData", [](h self, h tskData_, h bSer_) { AtdMirrorOf(self)->_MrSetUData(tskData_, _PyTruth(bSer_)); },
                            _PyAnyArg("tskData_"), nb::arg("bSer_").none() = false)},
    };
    for (const AtdMirrorQuery& q : kAtdMirrorQueries)
        attrs.push_back(_PyHookProperty(q.name, [test = q.test](h self) { return AtdMirrorOf(self)->MrStateIs(test); }));
    _SetUTaskMirrorClass(_MakePyClass(m_, {.name = "_UTaskMirror", .bases = nb::tuple(), .attrs = std::move(attrs)}));
}

}  // namespace

VELMOR_MODULE(apptaskdefs, m) {
    _BindModuleImports(m, kApptaskdefsModuleBoundNames);
    BindUTaskXState(m);
    BindUTaskMirror(m);
}
