#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_imports.hpp"

#include <iterator>
#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr _ModuleImport kFrameworkImports[] = {
    {"logapi", "velmorrte._zoln._rfw.fwssys.fwcore.logging.logapi"},
    {"_CommonDefines", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds", "_CommonDefines"},
    {"_EFwErrorCode", "velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes", "_EFwErrorCode"},
    {"_EFwPhraseID", "velmorrte._zoln._rfw.fwtdb.fwphraseid", "_EFwPhraseID"},
    {"_FwTDbCore", "velmorrte._zoln._rfw.fwtdb.fwtdbcore", "_FwTDbCore"},
};

}  // namespace

void _BindKitImports(nb::module_& m_, std::initializer_list<_ModuleImport> hostImports_) {
    std::vector<_ModuleImport> imports(hostImports_);
    imports.insert(imports.end(), std::begin(kFrameworkImports), std::end(kFrameworkImports));
    _BindModuleImports(m_, imports);
}

}  // namespace velmor
