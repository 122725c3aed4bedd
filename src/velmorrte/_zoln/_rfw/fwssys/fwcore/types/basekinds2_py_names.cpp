// The names basekinds2 binds from the host and from its neighbours when it loads.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

// In the order of binding; each import loads its module if it is not loaded yet.
constexpr _ModuleImport kBoundNames[] = {
    {"os", "os"},
    {"_PyPickle", "pickle"},
    {"logapi", modpath::logapi},
    {"auto", "enum", "auto"},
    {"IntFlag", "enum", "IntFlag"},
    {"unique", "enum", "unique"},
    {"_PyRLock", "threading", "RLock"},
    {"rlogapi", modpath::rlogapi},
    {"vlogapi", modpath::vlogapi},
    {"_BaseKit", modpath::basekit, "_BaseKit"},
    {"_FwIntEnum", modpath::basekinds, "_FwIntEnum"},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_EPPVersion", modpath::basekinds, "_EPPVersion"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
};

}  // namespace

void _BindHostNames(nb::module_& m_) {
    _BindModuleImports(m_, kBoundNames);
}

}  // namespace velmor
