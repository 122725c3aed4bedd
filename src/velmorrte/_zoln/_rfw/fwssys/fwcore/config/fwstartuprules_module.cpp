#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace {

constexpr velmor::_ModuleImport kBoundNames[] = {
    {"_ProtAbsSlotsObject", velmor::modpath::basekinds2, "_ProtAbsSlotsObject"},
};

}  // namespace

VELMOR_MODULE(fwstartuprules, m) {
    using namespace velmor;
    _BindModuleImports(m, kBoundNames);
    _BindFwStartupRules(m);
}
