// The Python classes of lcdelegatedefines: shutdown requests and the delegate's
// operation-mode mask.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_bitmask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr _ModuleImport kBoundNames[] = {
    {"unique", "enum", "unique"},
    {"_FwEnum", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds", "_FwEnum"},
    {"_FwIntFlag", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds", "_FwIntFlag"},
    {"_EBitMask", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2", "_EBitMask"},
    {"_ELcOperationModeID", "velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts", "_ELcOperationModeID"},
};

_PyAttr RequestTest(const char* name_, bool (*test_)(_ELcSDRequest)) {
    return {name_, _PyProperty([test_](_ELcSDRequest self) { return test_(self); })};
}

// The mode helpers hand their arguments to _EBitMask unchanged, so a mask of another
// flag type is reported there, as any caller of _EBitMask would see it.
nb::object Flag(_ELcOpModeBitFlag flag_) {
    return nb::cast(flag_);
}

_PyAttr ModeTest(const char* name_, _ELcOpModeBitFlag flag_) {
    return _PyStaticAttr(
        name_, [flag_](nb::handle mask) { return _EBitMask::IsEnumBitFlagSet(mask, Flag(flag_)); },
        nb::arg("eOmBitMask_").none());
}

}  // namespace

void _BindLcDelegateDefinesNames(nb::module_& m_) {
    _BindModuleImports(m_, kBoundNames);
}

void _BindLcDelegateEnums(nb::module_& m_) {
    (void)_BindPyEnum<_ELcSDRequest>(m_, {.name = "_ELcSDRequest",
                                          .base = _FwEnumClass(),
                                          .members = _EnumTable<_ELcSDRequest>::entries,
                                          .attrs = {RequestTest("isFailureHandling", &IsFailureHandling),
                                                    RequestTest("isPreShutdown", &IsPreShutdown),
                                                    RequestTest("isShutdown", &IsShutdown)},
                                          .unique = true});
    const auto maskArg = nb::arg("eOmBitMask_").none();
    const auto flagArg = nb::arg("eOmBitFlag_").none();
    (void)_BindPyEnum<_ELcOpModeBitFlag>(
        m_, {.name = "_ELcOpModeBitFlag",
             .base = _FwIntFlagClass(),
             .members = _EnumTable<_ELcOpModeBitFlag>::entries,
             .attrs = {{"_toLcOperationModeID", _PyProperty(&ToLcOperationModeID)},
                       {"_toLcShutdownRequest", _PyProperty(&ToLcShutdownRequest)},
                       {"compactName", _PyProperty([](nb::handle self) -> nb::object {
                            // A combination of bits has no name of its own: the host's flag name stands.
                            nb::object name = self.attr("name");
                            if (name.is_none())
                                return name;
                            return name[nb::slice(nb::int_(3), nb::none(), nb::none())];
                        })},
                       _PyStaticAttr("DefaultMask", [] { return DefaultMask(); }),
                       ModeTest("IsNormal", _ELcOpModeBitFlag::ebfLcNormal),
                       ModeTest("IsPreShutdown", _ELcOpModeBitFlag::ebfLcPreShutdown),
                       ModeTest("IsShutdown", _ELcOpModeBitFlag::ebfLcShutdown),
                       _PyStaticAttr(
                           "IsBitFlagSet", [](nb::handle mask, nb::handle flag) { return _EBitMask::IsEnumBitFlagSet(mask, flag); },
                           maskArg, flagArg),
                       _PyStaticAttr(
                           "AddBitFlag", [](nb::handle mask, nb::handle flag) { return _EBitMask::AddEnumBitFlag(mask, flag); },
                           maskArg, flagArg),
                       _PyStaticAttr(
                           "RemoveBitFlag",
                           [](nb::handle mask, nb::handle flag) { return _EBitMask::RemoveEnumBitFlag(mask, flag); }, maskArg,
                           flagArg)},
             .unique = true});
}

}  // namespace velmor
