// The module lcdirector: the lifecycle manager.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace {

using velmor::_ModuleImport;
namespace mp = velmor::modpath;

constexpr _ModuleImport kLcdirectorBoundNames[] = {
    {"IntEnum", "enum", "IntEnum"},
    {"_PyRLock", "threading", "RLock"},
    {"ILcFailure", "velmorrte.api", "ILcFailure"},
    {"EXmsgPredefinedID", "velmorrte.api", "EXmsgPredefinedID"},
    {"IRCTask", "velmorrte.api", "IRCTask"},
    {"IRCCommTask", "velmorrte.api", "IRCCommTask"},
    {"_ssshare", mp::fwsscommon},
    {"_FwSSCommon", mp::fwsscommon, "_FwSSCommon"},
    {"_IXTask", mp::ifxtasks, "_IXTask", true},
    {"_TILcManager", mp::tiflcdirector, "_TILcManager"},
    {"logapi", mp::logapi},
    {"vlogapi", mp::vlogapi},
    {"_VLoggingImpl", mp::vlogapi, "_VLoggingImpl", true},
    {"_FwApiDirector", mp::fwapidir, "_FwApiDirector"},
    {"_Timeout", mp::gdeadline, "_Timeout"},
    {"_KpiLogBook", mp::timekit, "_KpiLogBook"},
    {"_FwStartupRules", mp::fwstartuprules, "_FwStartupRules"},
    {"_AbsFwService", mp::afwfacility, "_AbsFwService", true},
    {"_PySemaphore", mp::lockresb, "_PySemaphore"},
    {"_AbsCoreTask", mp::acoretask, "_AbsCoreTask", true},
    {"_EFwsID", mp::taskkit, "_EFwsID"},
    {"_TaskDirector", mp::taskdirector, "_TaskDirector", true},
    {"_TTaskDirector", mp::taskdirector, "_TTaskDirector", true},
    {"_TaskKit", mp::taskkit, "_TaskKit"},
    {"_ELcScope", mp::lcconsts, "_ELcScope"},
    {"_ELcCompID", mp::lcconsts, "_ELcCompID"},
    {"_LcConfig", mp::lcconsts, "_LcConfig"},
    {"_ILcPhase", mp::lcconsts, "_ILcPhase"},
    {"_LcDepManager", mp::lcdepdirector, "_LcDepManager"},
    {"_ELcKpiID", mp::lcxphase, "_ELcKpiID"},
    {"_ELcXPhase", mp::lcxphase, "_ELcXPhase"},
    {"_LcXPhaseHistory", mp::lcxphase, "_LcXPhaseHistory"},
    {"_LcFailure", mp::lcxphase, "_LcFailure"},
    {"_LcFailureIFImpl", mp::lcxphase, "_LcFailureIFImpl"},
    {"_LcWarden", mp::lcwarden, "_LcWarden"},
    {"_HCLZ", mp::lcrunflags, "_HCLZ"},
    {"_ELcSDRequest", mp::lcdelegatedefines, "_ELcSDRequest"},
    {"_LcDelegate", mp::lcdelegate, "_LcDelegate"},
    {"_LcMonitorImpl", mp::lcwatchimpl, "_LcMonitorImpl"},
    {"_LogRDBroker", mp::logrdbroker, "_LogRDBroker"},
    {"override", mp::basekinds, "override", true},
    {"_CommonDefines", mp::basekinds, "_CommonDefines", true},
    {"_AbsSlotsObject", mp::basekinds2, "_AbsSlotsObject"},
    {"_EFwErrorCode", mp::fwfaultcodes, "_EFwErrorCode"},
    {"_FatalLog", mp::errorjournal, "_FatalLog", true},
    {"_EFwPhraseID", mp::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", mp::fwtdbcore, "_FwTDbCore"},
};

}  // namespace

VELMOR_MODULE(lcdirector, m) {
    velmor::_BindModuleImports(m, kLcdirectorBoundNames);
    velmor::_BindLcManager(m);
}
