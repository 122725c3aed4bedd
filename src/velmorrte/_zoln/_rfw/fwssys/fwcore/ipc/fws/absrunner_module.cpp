// The module absrunner: the runnable core.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace {

using velmor::_ModuleImport;
namespace modpath = velmor::modpath;

// Three rows of the table below take their names from this package by its string, while the others
// use modpath constants. absrunner_msg.cpp spells the same package name in a literal of its own,
// where ItemIsXPayload imports IXPayload for its instance test, so a rename has to reach both
// places. The table keeps EExecutionCmdID from here apart from _EExecutionCmdID of basekinds: only
// the leading underscore tells the two rows apart.
constexpr const char* kRunnerApiPackage = "velmorrte.api";  // the API package: no deliverable of ours

// The API gate's message wrapper is looked up where a message is wrapped: the gate
// module does not provide it yet.
constexpr _ModuleImport kRunnerImports[] = {
    {"EExecutionCmdID", kRunnerApiPackage, "EExecutionCmdID"},
    {"ITaskException", kRunnerApiPackage, "ITaskException"},
    {"IXPayload", kRunnerApiPackage, "IXPayload"},
    {"fwsscommon", modpath::fwsscommon},
    {"_IDispAgent", modpath::ifroutebroker, "_IDispAgent"},
    {"_IUTaskConn", modpath::ifxtasks, "_IUTaskConn"},
    {"_IUTAgent", modpath::ifxtasks, "_IUTAgent"},
    {"_IXUnit", modpath::ifxtasks, "_IXUnit"},
    {"_ITaskConfig", modpath::ifxtasks, "_ITaskConfig"},
    {"logapi", modpath::logapi},
    {"vlogapi", modpath::vlogapi},
    {"_EErrorImpact", modpath::logconsts, "_EErrorImpact"},
    {"_FwInvocable", modpath::fwinvocable, "_FwInvocable"},
    {"_Timeout", modpath::gdeadline, "_Timeout"},
    {"_CallableSignature", modpath::sigprobe, "_CallableSignature"},
    {"_TimeAlert", modpath::timekit, "_TimeAlert"},
    {"_BaseKit", modpath::basekit, "_BaseKit"},
    {"_Mutex", modpath::lockres, "_Mutex"},
    {"_BinarySemaphore", modpath::lockres, "_BinarySemaphore"},
    {"taskdirector", modpath::taskdirector},
    {"_ERblType", modpath::taskkit, "_ERblType"},
    {"_ETaskSelfCheckResultID", modpath::taskkit, "_ETaskSelfCheckResultID"},
    {"_TaskPhase", modpath::taskphase, "_TaskPhase"},
    {"_TaskKit", modpath::taskkit, "_TaskKit"},
    {"_ETaskApiContextID", modpath::taskkit, "_ETaskApiContextID"},
    {"_ETaskXPhaseID", modpath::taskkit, "_ETaskXPhaseID"},
    {"_EProcessingFeasibilityID", modpath::taskkit, "_EProcessingFeasibilityID"},
    {"_ARblApiGuide", modpath::taskkit, "_ARblApiGuide"},
    {"_ERunProgressID", modpath::taskkit, "_ERunProgressID"},
    {"_ERblApiFuncTag", modpath::taskkit, "_ERblApiFuncTag"},
    {"_ERblExecStepID", modpath::taskkit, "_ERblExecStepID"},
    {"_TaskXSheet", modpath::taskxsheet, "_TaskXSheet"},
    {"_ELcOperationModeID", modpath::lcconsts, "_ELcOperationModeID"},
    {"_LcDelegateClient", modpath::lcdelegateclient, "_LcDelegateClient"},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"override", modpath::basekinds, "override"},
    {"_EExecutionCmdID", modpath::basekinds, "_EExecutionCmdID"},
    {"_AbsFwProfile", modpath::basekinds2, "_AbsFwProfile"},
    {"_AbsSlotsObject", modpath::basekinds2, "_AbsSlotsObject"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EPcFaultHandlerCBID", modpath::pcfaulthandler, "_EPcFaultHandlerCBID"},
    {"_PcFaultHandler", modpath::pcfaulthandler, "_PcFaultHandler"},
    {"_ErrorJournal", modpath::errorjournal, "_ErrorJournal"},
    {"_FatalLog", modpath::errorjournal, "_FatalLog"},
    {"_IsXTXcp", modpath::vmoexception, "_IsXTXcp"},
    {"_VmoXcpRootBase", modpath::vmoexception, "_VmoXcpRootBase"},
    {"_VmoBaseException", modpath::vmoexception, "_VmoBaseException"},
    {"_IFwEnvelope", modpath::iffwenvelope, "_IFwEnvelope"},
    {"_DispatchFilter", modpath::routefilter, "_DispatchFilter"},
    {"_DispatchRegistry", modpath::routeregistry, "_DispatchRegistry"},
    {"_EFwPhraseID", modpath::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_AbsCoreTask", modpath::acoretask, "_AbsCoreTask"},
    {"_LcDynamicTLB", modpath::lcwatchtlb, "_LcDynamicTLB"},
    {"_LcCeaseTLB", modpath::lcwatchtlb, "_LcCeaseTLB"},
    {"_ELcCeaseTLBState", modpath::lcwatchtlb, "_ELcCeaseTLBState"},
};

}  // namespace

// Fills the module object m in two steps, first the names listed in kRunnerImports, then the
// runnable's own binding. Both steps work on the same m, so a name used in the table shares one
// namespace with whatever the second step sets there.
VELMOR_MODULE(absrunner, m) {
    // The array's length comes from its rows, so a new import needs a row and no count to update.
    // A row such as _Mutex gives a name, a module and an attribute, whereas logapi, vlogapi,
    // fwsscommon and taskdirector name a module alone and leave the third field out.
    velmor::_BindModuleImports(m, kRunnerImports);
    // The back-log item's class hangs on the runnable's: _BackLogItemClass calls _AbsRunnableClass
    // before it reads its own kept reference, which _MakeBackLogItemClass binds once.
    velmor::_BindAbsRunnable(m);
}
