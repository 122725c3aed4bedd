// The module gbind: the registry under its alias and the factories of the API value
// objects, created last.
#include "velmorrte/_zolng/_rfwg/gbind_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace {
namespace gbind_module {

constexpr velmor::_ModuleImport kGbindBoundNames[] = {
    {"_EDepInjCmd", velmor::modpath::basekinds, "_EDepInjCmd"},
    {"_EFwErrorCode", velmor::modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", velmor::modpath::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", velmor::modpath::fwtdbcore, "_FwTDbCore"},
    {"_GII", velmor::modpath::gbindaa, "_GImpDpy"},
};

}  // namespace gbind_module
}  // namespace

VELMOR_MODULE(gbind, m) {
    using namespace velmor;
    _BindModuleImports(m, gbind_module::kGbindBoundNames);
    _BindGbindFactories(m);
}
