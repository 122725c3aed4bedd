// The module gbind: the registry under its alias, the executor with its holder, and the
// factories of the API value objects, created last.
#include "velmorrte/_zolng/_rfwg/gbind_py.hpp"
#include "velmorrte/_zolng/_rfwg/gbind_xtor_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace {
namespace gbind_module {

constexpr velmor::_ModuleImport kGbindBoundNames[] = {
    {"IMessage", "velmorrte.api", "IMessage"},
    {"IXPayload", "velmorrte.api", "IXPayload"},
    {"ITaskError", "velmorrte.api", "ITaskError"},
    {"IPTException", "velmorrte.api", "IPTException"},
    {"ITaskException", "velmorrte.api", "ITaskException"},
    {"IPTWrappedException", "velmorrte.api", "IPTWrappedException"},
    {"_EDepInjCmd", velmor::modpath::basekinds, "_EDepInjCmd"},
    {"_EFwErrorCode", velmor::modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", velmor::modpath::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", velmor::modpath::fwtdbcore, "_FwTDbCore"},
    {"_HAAA", velmor::modpath::bear, "_HAAA"},
    {"_HCASD", velmor::modpath::bear, "_HCASD"},
    {"_GII", velmor::modpath::gbindaa, "_GImpDpy"},
};

}  // namespace gbind_module
}  // namespace

VELMOR_MODULE(gbind, m) {
    using namespace velmor;
    _BindModuleImports(m, gbind_module::kGbindBoundNames);
    _BindHCAAFH(m);
    _BindGbindFactories(m);
}
