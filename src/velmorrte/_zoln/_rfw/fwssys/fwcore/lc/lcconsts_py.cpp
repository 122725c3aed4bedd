// The Python classes of lcconsts: the lifecycle enumerations and the configuration.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr _ModuleImport kBoundNames[] = {
    {"_FwIntEnum", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds", "_FwIntEnum"},
    {"_ProtAbsSlotsObject", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2", "_ProtAbsSlotsObject"},
    {"_EFwPhraseID", "velmorrte._zoln._rfw.fwtdb.fwphraseid", "_EFwPhraseID"},
    {"_FwTDbCore", "velmorrte._zoln._rfw.fwtdb.fwtdbcore", "_FwTDbCore"},
};

template <class E>
_PyAttr Test(const char* name_, bool (*test_)(E)) {
    return {name_, _PyProperty([test_](E self) { return test_(self); })};
}

}  // namespace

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
