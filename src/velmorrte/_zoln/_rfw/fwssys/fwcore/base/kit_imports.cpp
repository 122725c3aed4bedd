#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_imports.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr _KitImport kFrameworkImports[] = {
    {"logapi", "velmorrte._zoln._rfw.fwssys.fwcore.logging.logapi"},
    {"_CommonDefines", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds", "_CommonDefines"},
    {"_EFwErrorCode", "velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes", "_EFwErrorCode"},
    {"_EFwPhraseID", "velmorrte._zoln._rfw.fwtdb.fwphraseid", "_EFwPhraseID"},
    {"_FwTDbCore", "velmorrte._zoln._rfw.fwtdb.fwtdbcore", "_FwTDbCore"},
};

void Bind(nb::module_& m_, const _KitImport& import_) {
    nb::object imported = nb::module_::import_(import_.module);
    m_.attr(import_.attr) = import_.member == nullptr ? imported : imported.attr(import_.member);
}

}  // namespace

void _BindKitImports(nb::module_& m_, std::initializer_list<_KitImport> hostImports_) {
    for (const _KitImport& import : hostImports_)
        Bind(m_, import);
    for (const _KitImport& import : kFrameworkImports)
        Bind(m_, import);
}

}  // namespace velmor
