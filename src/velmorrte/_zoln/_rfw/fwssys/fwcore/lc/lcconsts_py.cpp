// The Python classes of lcconsts: the lifecycle enumerations and the configuration.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifstubs_py.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr _ModuleImport kBoundNames[] = {
    {"_FwIntEnum", modpath::basekinds, "_FwIntEnum"},
    {"_ProtAbsSlotsObject", modpath::basekinds2, "_ProtAbsSlotsObject"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
};

template <class E>
_PyAttr Test(const char* name_, bool (*test_)(E)) {
    return {name_, _PyProperty([test_](E self) { return test_(self); })};
}

using h = nb::handle;

_PyProcessRef lcPhaseClass;
_PyProcessRef lcWardenClass;
_PyProcessRef lcDelegateClass;

// Hands the owner pass to the next initializer after cls_ in the instance's class order.
void InitWithPass(const _PyProcessRef& cls_, h self_, h ppass_) {
    (void)_PySuper(cls_.Get(), self_).attr("__init__")(ppass_);
}

_PyAttr PassInit(const _PyProcessRef& cls_) {
    return {"__init__", _PyMethod("__init__", [&cls_](h self, h ppass) { InitWithPass(cls_, self, ppass); },
                                  nb::arg("ppass_").none())};
}

_PyAttr FalseProperty(const char* name_) {
    return {name_, _PyProperty([](h) { return false; })};
}

nb::object MakeInterface(nb::module_& m_, const char* name_, h base_, _PyAttrs attrs_) {
    return _MakePyClass(m_, {.name = name_, .bases = nb::make_tuple(base_), .attrs = std::move(attrs_), .slots = nb::tuple()});
}

constexpr const char* kPhaseQueries[] = {
    "isLcOperable",       "isLcCoreOperable",    "isLcStarted",         "isTaskManagerStarted", "isFwHubStarted",
    "isMainXTaskStarted", "isLcStopped",         "isTaskManagerStopped", "isFwHubStopped",      "isMainXTaskStopped",
    "isLcFailed",         "isTaskManagerFailed", "isFwCompFailed",      "isFwHubFailed",        "isXTaskFailed",
    "isMainXTaskFailed",  "isMiscCompFailed",    "hasLcAnyFailureState"};

constexpr const char* kDelegateOps[] = {
    "_PxyIsLcDelegateModeNormal", "_PxyIsLcDelegateModeShutdown", "_PxyIsLcMonShutdownEnabled",
    "_PxyGetLcDelegateOperationMode", "_PxyIsLcDelegateInfoAvailable", "_PxyIsLcOperable", "_PxyIsLcCoreOperable",
    "_PxyIsMainXTaskStarted", "_PxyIsMainXTaskStopped", "_PxyIsMainXTaskFailed", "_PxyIsTaskDirectorAvailable",
    "_PxyIsTaskDirectorFailed", "_PxyHasLcAnyFailureState"};

}  // namespace

void _BindLcInterfaces(nb::module_& m_) {
    const nb::handle prot = m_.attr("_ProtAbsSlotsObject");
    const auto required = [](const char* name_) { return nb::arg(name_).none(); };
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    const auto flag = [](const char* name_) { return nb::arg(name_).none() = nb::bool_(false); };

    _PyAttrs phase = {PassInit(lcPhaseClass)};
    for (const char* query : kPhaseQueries)
        phase.push_back(FalseProperty(query));
    phase.push_back({"lcFrcPanel", _PyProperty([](h) { return nb::none(); })});
    phase.push_back({"HasLcCompFRC", _PyMethod("HasLcCompFRC", [](h, h, h) { return false; }, required("lcCID_"),
                                               optional("atask_"))});
    phase.push_back(_PyStubMethod("GetLcCompFrcView", required("lcCID_"), optional("atask_")));
    (void)lcPhaseClass.BindOnce(MakeInterface(m_, "_ILcPhase", prot, std::move(phase)));

    (void)lcWardenClass.BindOnce(MakeInterface(
        m_, "_ILcWarden", lcPhaseClass.Get(),
        {{"__init__", _PyMethod("__init__",
                                [](h self, h ppass) {
                                    InitWithPass(lcWardenClass, self, ppass);
                                    nb::setattr(lcWardenClass.Get(), "_sgltn", self);
                                },
                                nb::arg("ppass_").none())},
         {"_sgltn", nb::none()},
         _PyStubMethod("_GGetLcPhase", flag("bBypassApiLock_")),
         _PyStubMethod("_GSetLcOperationalState", required("lcCID_"), required("bStartStopFlag_"), optional("atask_")),
         _PyStubMethod("_GSetLcFailure", required("failedCompID_"), required("frcError_"), optional("atask_"),
                       flag("bSkipReply_"), flag("bInternalCall_"))}));

    _PyAttrs delegate = {PassInit(lcDelegateClass), {"_sgltn", nb::none()}};
    for (const char* op : kDelegateOps)
        delegate.push_back(_PyStubMethod(op));
    const _PyAttrs rest = {
        _PyStubMethod("_PxyHasLcCompAnyFailureState", required("lcCID_"), optional("atask_")),
        _PyStubMethod("_PxyGetCurProxyInfo"),
        _PyStubMethod("_PxyGetTaskDirector"),
        _PyStubMethod("_PxyGetTTaskDirector"),
        _PyStubMethod("_PxyGetLcFrcPanel"),
        _PyStubMethod("_PxyGetLcCompFrcView", required("lcCID_"), optional("atask_")),
        _PyStubMethod("_PxySetLcOperationalState", required("lcCID_"), required("bStartStopFlag_"), required("atask_")),
        _PyStubMethod("_PxyNotifyLcFailure", required("failedCompID_"), required("frcError_"), optional("atask_"))};
    delegate.insert(delegate.end(), rest.begin(), rest.end());
    (void)lcDelegateClass.BindOnce(MakeInterface(m_, "_ILcDelegate", prot, std::move(delegate)));
}

void _BindLcConstsNames(nb::module_& m_) {
    _BindModuleImports(m_, kBoundNames);
}

void _BindLcEnums(nb::module_& m_) {
    (void)_BindPyEnum<_ELcScope>(m_, {.name = "_ELcScope",
                                      .base = _FwIntEnumClass(),
                                      .members = _EnumTable<_ELcScope>::entries,
                                      .attrs = {Test("isIdle", &IsIdle),
                                                Test("isPreIPC", &IsPreIPC),
                                                Test("isIPC", &IsIPC),
                                                Test("isSemiIPC", &IsSemiIPC),
                                                Test("isFullIPC", &IsFullIPC),
                                                {"lcTransitionalOrder", _PyProperty(&LcTransitionalOrder)}},
                                      .unique = true});
    (void)_BindPyEnum<_ELcOperationModeID>(m_, {.name = "_ELcOperationModeID",
                                                .base = _FwIntEnumClass(),
                                                .members = _EnumTable<_ELcOperationModeID>::entries,
                                                .unique = true});
    (void)_BindPyEnum<_ELcCompID>(m_, {.name = "_ELcCompID",
                                       .base = _FwIntEnumClass(),
                                       .members = _EnumTable<_ELcCompID>::entries,
                                       .attrs = {{"compactName", _PyProperty(&LcCompDisplayName)},
                                                 {"lcCompGroupID", _PyProperty(&LcCompGroupID)},
                                                 Test("isXtask", &IsXtask),
                                                 Test("isMainXtask", &IsMainXtask),
                                                 Test("isUThread", &IsUThread),
                                                 Test("isFwHub", &IsFwHub),
                                                 Test("isTaskManager", &IsTaskManager)},
                                       .unique = true});
}

void _BindLcConfig(nb::module_& m_) {
    (void)_MakePyClass(m_, {.name = "_LcConfig",
                            .bases = nb::tuple(),
                            .attrs = {_PyStaticAttr("GetTargetScope", &_LcConfig::GetTargetScope),
                                      _PyStaticAttr("ToString", &_LcConfig::ToString)},
                            .slots = nb::tuple()});
}

}  // namespace velmor
