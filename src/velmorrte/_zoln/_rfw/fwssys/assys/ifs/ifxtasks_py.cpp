#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifstubs_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

constexpr _ModuleImport kBoundNames[] = {
    {"IntEnum", "enum", "IntEnum"},
    {"EExecutionCmdID", "velmorrte.api.cdefs", "EExecutionCmdID"},
    {"EXmsgPredefinedID", "velmorrte.api.cdefs", "EXmsgPredefinedID"},
    {"CompoundTUID", "velmorrte.api", "CompoundTUID"},
    {"ITaskError", "velmorrte.api", "ITaskError"},
    {"ITask", "velmorrte.api.apiif", "ITask"},
    {"IMessage", "velmorrte.api.apiif", "IMessage"},
    {"IPayload", "velmorrte.api.apiif", "IPayload"},
};

_PyProcessRef xunitClass;
_PyProcessRef appTaskClass;
_PyProcessRef xtaskClass;
_PyProcessRef agentClass;

nb::arg_v Optional(const char* name_, nb::handle default_) {
    return nb::arg(name_).none() = nb::borrow(default_);
}

nb::arg Required(const char* name_) {
    return nb::arg(name_).none();
}

_PyAttr DoNothingInit() {
    return {"__init__", _PyMethod("__init__", [](h) {})};
}

nb::object MakeInterface(nb::module_& m_, const char* name_, nb::tuple bases_, _PyAttrs attrs_) {
    return _MakePyClass(m_, {.name = name_, .bases = std::move(bases_), .attrs = std::move(attrs_), .slots = nb::tuple()});
}

void BindTaskConfig(nb::module_& m_) {
    (void)MakeInterface(m_, "_ITaskConfig", nb::tuple(),
                        {DoNothingInit(),
                         _PyStubMethod("__str__"),
                         _PyStubProperty("isValid"),
                         _PyStubProperty("isFrozen"),
                         _PyStubProperty("isMainTask"),
                         _PyStubSettable("isPrivilegedTask"),
                         _PyStubSettable("isSyncTask"),
                         _PyStubSettable("aliasName"),
                         _PyStubProperty("isRunPhaseEnabled"),
                         _PyStubSettable("isSetupPhaseEnabled"),
                         _PyStubSettable("isTeardownPhaseEnabled"),
                         _PyStubProperty("isInternalQueueEnabled"),
                         _PyStubSettable("isExternalQueueEnabled"),
                         _PyStubSettable("isExternalQueueBlocking"),
                         _PyStubProperty("isCyclicRunPhase"),
                         _PyStubProperty("isSingleCycleRunPhase"),
                         _PyStubSettable("runPhaseFrequencyMS"),
                         _PyStubSettable("runPhaseMaxProcessingTimeMS"),
                         _PyStubMethod("ToString"),
                         _PyStubMethod("CloneProfile"),
                         _PyStubMethod("_AssignProfile", Required("rhs_"))});
}

void BindXUnit(nb::module_& m_) {
    _PyAttrs attrs = {DoNothingInit(), {"__str__", _PyMethod("__str__", [](h self) { return self.attr("_ToString")(); })}};
    for (const char* state : {"_isAttachedToFW", "_isStarted", "_isPendingRun", "_isRunning", "_isDone", "_isCanceled",
                              "_isFailed", "_isStopping", "_isCanceling", "_isAborting", "_isTerminated", "_isTerminating",
                              "_taskUID", "_taskName", "_taskConfig"})
        attrs.push_back(_PyStubProperty(state));
    const _PyAttrs operations = {
        {"_Start", _PyMethod("_Start", [](h, nb::args, nb::kwargs) { return nb::none(); })},
        _PyStubMethod("_Stop", Optional("bCancel_", nb::bool_(false)), Optional("bCleanupDriver_", nb::bool_(true))),
        _PyStubMethod("_Join", Optional("timeout_", nb::none())),
        _PyStubMethod("_SelfCheck"),
        {"_ToString", _PyMethod("_ToString", [](h, nb::args, nb::kwargs) { return nb::none(); })},
    };
    attrs.insert(attrs.end(), operations.begin(), operations.end());
    (void)xunitClass.BindOnce(MakeInterface(m_, "_IXUnit", nb::tuple(), std::move(attrs)));
}

void BindAppTask(nb::module_& m_) {
    (void)appTaskClass.BindOnce(MakeInterface(
        m_, "_IAppTask", nb::make_tuple(xunitClass.Get()),
        {_PyChainedInit(appTaskClass),
         _PyStubProperty("_isSyncTask"),
         _PyStubProperty("_isErrorFree"),
         _PyStubProperty("_isFatalErrorFree"),
         _PyStubProperty("_taskAliasName"),
         _PyStubProperty("_currentError"),
         _PyStubProperty("_curRunPhaseIterationNo"),
         _PyStubProperty("_taskCompUID"),
         _PyStubMethod("_DetachFromFW"),
         _PyStubMethod("_GetTaskOwnedData", Optional("bDeser_", nb::bool_(true))),
         _PyStubMethod("_SetTaskOwnedData", Required("tskData_"), Optional("bSer_", nb::bool_(false))),
         _PyStubMethod("_ClearCurrentError"),
         _PyStubMethod("_SetTaskError", Required("bFatal_"), Required("errMsg_"), Optional("errCode_", nb::none())),
         _PyStubMethod("_TriggerQueueProcessing", Required("bExtQueue_"))}));
}

void BindXTask(nb::module_& m_) {
    // Looked up once, now: the defaults stay those of the load.
    const nb::object dontCare = m_.attr("EXmsgPredefinedID").attr("DontCare");
    (void)xtaskClass.BindOnce(MakeInterface(
        m_, "_IXTask", nb::make_tuple(m_.attr("ITask")),
        {_PyChainedInit(xtaskClass),
         _PyStubProperty("isAborting"),
         _PyStubMethod("SendMessage", Required("rxTask_"), Optional("msgLabelID_", dontCare),
                       Optional("msgClusterID_", dontCare), Optional("msgPayload_", nb::none())),
         _PyStubMethod("BroadcastMessage", Required("msgLabelID_"), Optional("msgClusterID_", dontCare),
                       Optional("msgPayload_", nb::none())),
         _PyStubMethod("TriggerExternalQueueProcessing"),
         _PyStubProperty("isMainTask"),
         _PyStubProperty("taskConfig"),
         _PyStubMethod("SelfCheckSleep", Optional("sleepTime_", nb::none()))}));
    (void)agentClass.BindOnce(MakeInterface(m_, "_IUTAgent", nb::make_tuple(xtaskClass.Get()),
                                            {_PyChainedInit(agentClass), _PyStubProperty("_xUnit"),
                                             _PyStubProperty("_xtInst"), _PyStubSettable("_uTask")}));
}

void BindTaskConn(nb::module_& m_) {
    (void)MakeInterface(m_, "_IUTaskConn", nb::tuple(),
                        {DoNothingInit(),
                         _PyStubMethod("__str__"),
                         _PyStubProperty("_isUTConnected"),
                         _PyStubProperty("_taskUID"),
                         _PyStubProperty("_taskConfig"),
                         _PyStubProperty("_xCard"),
                         _PyStubProperty("_utAgent"),
                         _PyStubMethod("_IncEuRNumber"),
                         _PyStubMethod("_UpdateUTD", Required("atask_")),
                         _PyStubMethod("_PcSetLcDelegate", Required("lcPxy_"), Optional("bForceUnset_", nb::bool_(false))),
                         _PyStubMethod("_DisconnectUTask", Optional("bDetachApiRequest_", nb::bool_(false))),
                         _PyStubMethod("CleanUp")});
}

void BindTaskManagerView(nb::module_& m_) {
    (void)MakeInterface(m_, "_ITTMgr", nb::tuple(),
                        {DoNothingInit(),
                         _PyStubMethod("_HMDivCH"),
                         _PyStubMethod("_GetCurTask", Optional("bAutoEncl_", nb::bool_(false))),
                         _PyStubMethod("_GetXTasks", Optional("bRunningOnly_", nb::bool_(true)),
                                       Optional("bJoinableOnly_", nb::bool_(true)), Optional("bUID_", nb::bool_(true)),
                                       Optional("lstUIDs_", nb::none())),
                         _PyStubMethod("_GetProxyInfoReplacementData"),
                         _PyStubMethod("_GetTaskErrorByTID", Required("taskID_")),
                         _PyStubMethod("_SetLcMonitorImpl", Required("lcWatchImpl_")),
                         _PyStubMethod("_InjectLcDelegate", Required("lcDelegate_")),
                         _PyStubMethod("_StopAllTasks", Optional("bCleanupStoppedTasks_", nb::bool_(true)),
                                       Optional("lstSkipTaskIDs_", nb::none())),
                         _PyStubMethod("_HMDivCB", Optional("frcTask_", nb::none())),
                         _PyStubMethod("_AddTaskEntry", Required("taskInst_"), Optional("bRemoveAutoEnclTE_", nb::bool_(true))),
                         _PyStubMethod("_DetachTask", Required("taskInst_"), Optional("cleanup_", nb::bool_(true)))});
}

// The names of neighbours that may not have them yet: bound when they do.
void BindWhenPresent(nb::module_& m_, const char* attr_, const char* module_) {
    nb::object value = nb::getattr(nb::module_::import_(module_), attr_, nb::handle());
    if (value.is_valid())
        nb::setattr(m_, attr_, value);
}

}  // namespace

void _BindIfXTasks(nb::module_& m_) {
    _BindModuleImports(m_, kBoundNames);
    BindTaskConfig(m_);
    BindXUnit(m_);
    BindAppTask(m_);
    BindXTask(m_);
    BindTaskConn(m_);
    BindTaskManagerView(m_);
}

void _BindIfTDirectorImpl(nb::module_& m_) {
    BindWhenPresent(m_, "_ETaskSelfCheckResultID", modpath::taskkit);
    BindWhenPresent(m_, "_VmoXcpRootBase", modpath::vmoexception);
    const nb::object none = nb::none();
    const auto opt = [&none](const char* name_) { return Optional(name_, none); };
    (void)MakeInterface(
        m_, "_ITMgrImpl", nb::tuple(),
        {DoNothingInit(),
         _PyStubProperty("_isTMgrAvailable"),
         _PyStubMethod("_IsCurTask", Required("taskID_")),
         _PyStubMethod("_CreateTask", opt("fwtPrf_"), opt("rbl_"), opt("taskName_"), opt("enclHThrd_"), opt("rmask_"),
                       opt("delayedStartMS_"), opt("args_"), opt("kwargs_"), opt("tpAttrs_"),
                       Optional("bStart_", nb::bool_(false)), opt("tskOpPCheck_")),
         _PyStubMethod("_CreateThread", opt("fwthrdPrf_"), opt("utConn_"), opt("taskName_"), opt("enclHThrd_"), opt("bStart_"),
                       opt("thrdTgtCIF_"), opt("args_"), opt("kwargs_"), opt("tpAttrs_"), opt("tskOpPCheck_")),
         _PyStubMethod("_GetCurTaskEmblem"),
         _PyStubMethod("_GetTask", Required("taskID_"), Optional("bDoWarn_", nb::bool_(true))),
         _PyStubMethod("_GetTaskID", Required("taskName_")),
         _PyStubMethod("_GetTaskEmblem", Required("taskID_"), Optional("bDoWarn_", nb::bool_(true))),
         _PyStubMethod("_GetTaskError", opt("taskID_")),
         _PyStubMethod("_StartTask", Required("taskID_"), opt("tskOpPCheck_")),
         _PyStubMethod("_StopTask", Required("taskID_"), Optional("bCancel_", nb::bool_(false)),
                       Optional("bRemoveTask_", nb::bool_(true)), opt("tskOpPCheck_")),
         _PyStubMethod("_JoinTask", Required("taskID_"), opt("timeout_"), opt("tskOpPCheck_")),
         _PyStubMethod("_SelfCheckTask", Required("taskID_")),
         _PyStubMethod("_StartUTask", Required("utConn_"), opt("tskOpPCheck_")),
         _PyStubMethod("_StopUTask", Required("utConn_"), Optional("bCancel_", nb::bool_(false)),
                       Optional("bCleanupDriver_", nb::bool_(true)), opt("tskOpPCheck_")),
         _PyStubMethod("_JoinUTask", Required("utConn_"), opt("timeout_"), opt("tskOpPCheck_"))});
}

}  // namespace velmor
