/*
 * Joins a module's own host imports with a fixed table of framework imports and passes the
 * combined list to _BindModuleImports in a single call.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_imports.hpp"
#include "velmorrte/module_paths.hpp"

#include <iterator>
#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr _ModuleImport kFrameworkImports[] = {
    {"logapi", modpath::logapi},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
};

}  // namespace

void _BindKitImports(nb::module_& m_, std::initializer_list<_ModuleImport> hostImports_) {
    std::vector<_ModuleImport> imports(hostImports_);
    // The caller's entries stay in front of the framework's; the vector is needed because an
    // initializer_list cannot grow.
    imports.insert(imports.end(), std::begin(kFrameworkImports), std::end(kFrameworkImports));
    _BindModuleImports(m_, imports);
}

}  // namespace velmor
