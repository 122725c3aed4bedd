// The names taskkit binds from the host and from its neighbours when it loads, before
// it builds any class.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

// In the order of binding; each import loads its module if it is not loaded yet.
constexpr _ModuleImport kBoundNames[] = {
    {"string", "string"},
    {"threading", "threading"},
    {"auto", "enum", "auto"},
    {"IntEnum", "enum", "IntEnum"},
    {"IntFlag", "enum", "IntFlag"},
    {"unique", "enum", "unique"},
    {"_PyRLock", "threading", "RLock"},
    {"_PyThread", "threading", "Thread"},
    {"_PySleep", "time", "sleep"},
    {"CompoundTUID", "velmorrte.api", "CompoundTUID"},
    {"vlogapi", modpath::vlogapi},
    {"_Timeout", modpath::gdeadline, "_Timeout"},
    {"_BaseKit", modpath::basekit, "_BaseKit"},
    {"_TimeAlert", modpath::timekit, "_TimeAlert"},
    {"_ELcCompID", modpath::lcconsts, "_ELcCompID"},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_FwIntFlag", modpath::basekinds, "_FwIntFlag"},
    {"_EExecutionCmdID", modpath::basekinds, "_EExecutionCmdID"},
    {"_FwEnum", modpath::basekinds, "_FwEnum"},
    {"_FwIntEnum", modpath::basekinds, "_FwIntEnum"},
    {"_EDepInjCmd", modpath::basekinds, "_EDepInjCmd"},
    {"_Limits", modpath::basekinds, "_Limits"},
    {"_SystemInfo", modpath::basekinds, "_SystemInfo"},
    {"_AbsSlotsObject", modpath::basekinds2, "_AbsSlotsObject"},
    {"_AtomicInteger", modpath::basekinds2, "_AtomicInteger"},
    {"_EBitMask", modpath::basekinds2, "_EBitMask"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
};

}  // namespace

void _BindTaskKitNames(nb::module_& m_) {
    _BindModuleImports(m_, kBoundNames);
}

}  // namespace velmor
