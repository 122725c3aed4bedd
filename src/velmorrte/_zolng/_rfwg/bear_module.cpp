// The module bear: the API ids, the call record, and the declarations with the request
// lookup and argument checks.
#include "velmorrte/_zolng/_rfwg/bear_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace {

constexpr velmor::_ModuleImport kBearModuleBoundNames[] = {
    {"_CommonDefines", velmor::modpath::basekinds, "_CommonDefines"},
    {"_EFwErrorCode", velmor::modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", velmor::modpath::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", velmor::modpath::fwtdbcore, "_FwTDbCore"},
    {"_GII", velmor::modpath::gbindaa, "_GImpDpy"},
};

}  // namespace

VELMOR_MODULE(bear, m) {
    using namespace velmor;
    _BindModuleImports(m, kBearModuleBoundNames);
    _BindHAAA(m);
    _BindHCAA(m);
    _BindKWAM(m);
    _BindHCASD(m);
}
