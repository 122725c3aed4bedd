/*
 * Builds Python interface classes at load time from lists of stub attributes and puts them on a
 * module. Two independent entry points do this: _BindIfXTasks for the task-side interfaces and
 * _BindIfTDirectorImpl for _ITMgrImpl. Each Bind function assembles an attribute list, lets
 * IfxtasksMakeInterface turn it into a class, and passes any class that others derive from to a
 * file-level reference. Later functions read their base classes from those references or from
 * names already bound on the module, so the order of calls in _BindIfXTasks matters.
 */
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

// Bound before any class is made, because BindXTask reads two of these back from the module: ITask
// as a base class and EXmsgPredefinedID for its default arguments. Removing either entry makes
// that attribute lookup raise during the load.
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

// Shared by the Bind functions below. xunitClass and xtaskClass supply the bases of _IAppTask and
// _IUTAgent, so each must be bound before its Get() is used for that. appTaskClass and agentClass
// serve only the chained __init__ of their own class.
_PyProcessRef xunitClass;
_PyProcessRef appTaskClass;
_PyProcessRef xtaskClass;
_PyProcessRef agentClass;

// Declares a parameter that may be omitted and that also accepts an explicit None. The borrow
// takes a new reference, so a temporary such as nb::bool_(false) may be passed as default_.
// nb::arg stores the name pointer and not the characters, so name_ has to outlive the result; the
// callers pass literals.
nb::arg_v IfxtasksOptional(const char* name_, nb::handle default_) {
    return nb::arg(name_).none() = nb::borrow(default_);
}

// The caller must pass this argument, but None is an accepted value: none() relaxes the type check
// and gives no default.
nb::arg IfxtasksRequired(const char* name_) {
    return nb::arg(name_).none();
}

// An __init__ that takes self alone and does nothing. It goes to the interfaces with an empty base
// tuple; those with a base use _PyChainedInit instead.
_PyAttr IfxtasksDoNothingInit() {
    return {"__init__", _PyMethod("__init__", [](h) {})};
}

// The single place where the interfaces are created, so a change here reaches each of them. The
// slots are always an empty tuple: an interface declares no instance storage of its own.
nb::object IfxtasksMakeInterface(nb::module_& m_, const char* name_, nb::tuple bases_, _PyAttrs attrs_) {
    return _MakePyClass(m_, {.name = name_, .bases = std::move(bases_), .attrs = std::move(attrs_), .slots = nb::tuple()});
}

// What is settable here is a deliberate part of the interface: setup and teardown phases, the
// external queue and the run phase timing go through _PyStubSettable, while the run phase, the
// internal queue and the cycle kind are plain properties. The class is a base of nothing here, so
// its object is not kept.
void BindTaskConfig(nb::module_& m_) {
    (void)IfxtasksMakeInterface(m_, "_ITaskConfig", nb::tuple(),
                        {IfxtasksDoNothingInit(),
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
                         _PyStubMethod("_AssignProfile", IfxtasksRequired("rhs_"))});
}

// __str__ looks up _ToString on the instance at call time, so an override in a subclass also
// changes str(). The _ToString defined here returns None, which str() does not accept, so a
// concrete class has to supply one that returns a string.
void BindXUnit(nb::module_& m_) {
    _PyAttrs attrs = {IfxtasksDoNothingInit(), {"__str__", _PyMethod("__str__", [](h self) { return self.attr("_ToString")(); })}};
    // These names differ only in their text, so one loop declares them as properties without
    // setters.
    for (const char* state : {"_isAttachedToFW", "_isStarted", "_isPendingRun", "_isRunning", "_isDone", "_isCanceled",
                              "_isFailed", "_isStopping", "_isCanceling", "_isAborting", "_isTerminated", "_isTerminating",
                              "_taskUID", "_taskName", "_taskConfig"})
        attrs.push_back(_PyStubProperty(state));
    // _Start and _ToString are real functions that take any positional and keyword arguments and
    // return None, unlike their neighbours, which are stubs with a fixed parameter list. An
    // omitted argument of _Stop means bCancel_ False and bCleanupDriver_ True.
    const _PyAttrs operations = {
        {"_Start", _PyMethod("_Start", [](h, nb::args, nb::kwargs) { return nb::none(); })},
        _PyStubMethod("_Stop", IfxtasksOptional("bCancel_", nb::bool_(false)), IfxtasksOptional("bCleanupDriver_", nb::bool_(true))),
        _PyStubMethod("_Join", IfxtasksOptional("timeout_", nb::none())),
        _PyStubMethod("_SelfCheck"),
        {"_ToString", _PyMethod("_ToString", [](h, nb::args, nb::kwargs) { return nb::none(); })},
    };
    // Copies the entries, since operations is const. attrs then holds 2 + 15 + 5 = 22 entries and
    // is moved into the class by the next statement, so nothing may be added after that.
    attrs.insert(attrs.end(), operations.begin(), operations.end());
    (void)xunitClass.BindOnce(IfxtasksMakeInterface(m_, "_IXUnit", nb::tuple(), std::move(attrs)));
}

// Requires BindXUnit to have run, since xunitClass.Get() supplies the base. The attribute list is
// built before BindOnce is entered, so on the first load _PyChainedInit receives appTaskClass
// while it still refers to no class.
void BindAppTask(nb::module_& m_) {
    (void)appTaskClass.BindOnce(IfxtasksMakeInterface(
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
         _PyStubMethod("_GetTaskOwnedData", IfxtasksOptional("bDeser_", nb::bool_(true))),
         _PyStubMethod("_SetTaskOwnedData", IfxtasksRequired("tskData_"), IfxtasksOptional("bSer_", nb::bool_(false))),
         _PyStubMethod("_ClearCurrentError"),
         _PyStubMethod("_SetTaskError", IfxtasksRequired("bFatal_"), IfxtasksRequired("errMsg_"), IfxtasksOptional("errCode_", nb::none())),
         _PyStubMethod("_TriggerQueueProcessing", IfxtasksRequired("bExtQueue_"))}));
}

// _IXTask derives from the imported ITask and not from _IXUnit. DontCare stands in for an omitted
// label or cluster: SendMessage(rx) means label DontCare, cluster DontCare and payload None,
// whereas BroadcastMessage demands a label and defaults only the rest. _IUTAgent has to come
// second, because its base is the class just stored in xtaskClass.
void BindXTask(nb::module_& m_) {
    // Looked up once, now: the defaults stay those of the load.
    const nb::object dontCare = m_.attr("EXmsgPredefinedID").attr("DontCare");
    (void)xtaskClass.BindOnce(IfxtasksMakeInterface(
        m_, "_IXTask", nb::make_tuple(m_.attr("ITask")),
        {_PyChainedInit(xtaskClass),
         _PyStubProperty("isAborting"),
         _PyStubMethod("SendMessage", IfxtasksRequired("rxTask_"), IfxtasksOptional("msgLabelID_", dontCare),
                       IfxtasksOptional("msgClusterID_", dontCare), IfxtasksOptional("msgPayload_", nb::none())),
         _PyStubMethod("BroadcastMessage", IfxtasksRequired("msgLabelID_"), IfxtasksOptional("msgClusterID_", dontCare),
                       IfxtasksOptional("msgPayload_", nb::none())),
         _PyStubMethod("TriggerExternalQueueProcessing"),
         _PyStubProperty("isMainTask"),
         _PyStubProperty("taskConfig"),
         _PyStubMethod("SelfCheckSleep", IfxtasksOptional("sleepTime_", nb::none()))}));
    (void)agentClass.BindOnce(IfxtasksMakeInterface(m_, "_IUTAgent", nb::make_tuple(xtaskClass.Get()),
                                            {_PyChainedInit(agentClass), _PyStubProperty("_xUnit"),
                                             _PyStubProperty("_xtInst"), _PyStubSettable("_uTask")}));
}

// Stands alone: _taskUID and _taskConfig are declared again here because nothing is inherited from
// _IXUnit. Both flags default to False, so forcing an unset or detaching an API request must be
// asked for explicitly.
void BindTaskConn(nb::module_& m_) {
    (void)IfxtasksMakeInterface(m_, "_IUTaskConn", nb::tuple(),
                        {IfxtasksDoNothingInit(),
                         _PyStubMethod("__str__"),
                         _PyStubProperty("_isUTConnected"),
                         _PyStubProperty("_taskUID"),
                         _PyStubProperty("_taskConfig"),
                         _PyStubProperty("_xCard"),
                         _PyStubProperty("_utAgent"),
                         _PyStubMethod("_IncEuRNumber"),
                         _PyStubMethod("_UpdateUTD", IfxtasksRequired("atask_")),
                         _PyStubMethod("_PcSetLcDelegate", IfxtasksRequired("lcPxy_"), IfxtasksOptional("bForceUnset_", nb::bool_(false))),
                         _PyStubMethod("_DisconnectUTask", IfxtasksOptional("bDetachApiRequest_", nb::bool_(false))),
                         _PyStubMethod("CleanUp")});
}

// The defaults choose the narrow query: _GetXTasks() equals _GetXTasks(True, True, True, None),
// that is, running and joinable tasks only. Cleanup flags default to True, so a caller that wants
// to keep stopped or detached entries has to pass False.
void BindTaskManagerView(nb::module_& m_) {
    (void)IfxtasksMakeInterface(m_, "_ITTMgr", nb::tuple(),
                        {IfxtasksDoNothingInit(),
                         _PyStubMethod("_HMDivCH"),
                         _PyStubMethod("_GetCurTask", IfxtasksOptional("bAutoEncl_", nb::bool_(false))),
                         _PyStubMethod("_GetXTasks", IfxtasksOptional("bRunningOnly_", nb::bool_(true)),
                                       IfxtasksOptional("bJoinableOnly_", nb::bool_(true)), IfxtasksOptional("bUID_", nb::bool_(true)),
                                       IfxtasksOptional("lstUIDs_", nb::none())),
                         _PyStubMethod("_GetProxyInfoReplacementData"),
                         _PyStubMethod("_GetTaskErrorByTID", IfxtasksRequired("taskID_")),
                         _PyStubMethod("_SetLcMonitorImpl", IfxtasksRequired("lcWatchImpl_")),
                         _PyStubMethod("_InjectLcDelegate", IfxtasksRequired("lcDelegate_")),
                         _PyStubMethod("_StopAllTasks", IfxtasksOptional("bCleanupStoppedTasks_", nb::bool_(true)),
                                       IfxtasksOptional("lstSkipTaskIDs_", nb::none())),
                         _PyStubMethod("_HMDivCB", IfxtasksOptional("frcTask_", nb::none())),
                         _PyStubMethod("_AddTaskEntry", IfxtasksRequired("taskInst_"), IfxtasksOptional("bRemoveAutoEnclTE_", nb::bool_(true))),
                         _PyStubMethod("_DetachTask", IfxtasksRequired("taskInst_"), IfxtasksOptional("cleanup_", nb::bool_(true)))});
}

// The names of neighbours that may not have them yet: bound when they do.
void IfxtasksBindWhenPresent(nb::module_& m_, const char* attr_, const char* module_) {
    // Only a missing attribute is tolerated, through the null default; a module that cannot be
    // imported still raises. A neighbour whose own import is in progress can be found without the
    // attribute.
    nb::object value = nb::getattr(nb::module_::import_(module_), attr_, nb::handle());
    // Tests for a null object, not for None, so an attribute whose value is None is bound as well.
    // When it is absent, m_ is left as it was and no later attempt is made from here.
    if (value.is_valid())
        nb::setattr(m_, attr_, value);
}

}  // namespace

// An exception from any step passes to the caller and leaves the module with the names bound so
// far.
void _BindIfXTasks(nb::module_& m_) {
    _BindModuleImports(m_, kBoundNames);
    BindTaskConfig(m_);
    BindXUnit(m_);
    // Must follow BindXUnit, whose class is the base of _IAppTask.
    BindAppTask(m_);
    BindXTask(m_);
    BindTaskConn(m_);
    BindTaskManagerView(m_);
}

// Uses none of the file-level class references or kBoundNames, so it does not depend on
// _BindIfXTasks having run.
void _BindIfTDirectorImpl(nb::module_& m_) {
    // Nothing below reads these two names, so the class is built the same way whether or not they
    // were found.
    IfxtasksBindWhenPresent(m_, "_ETaskSelfCheckResultID", modpath::taskkit);
    IfxtasksBindWhenPresent(m_, "_VmoXcpRootBase", modpath::vmoexception);
    const nb::object none = nb::none();
    // Shorthand for a None default. Where it is used for a flag, as for bStart_ of _CreateThread,
    // an omitted value can be told from False; bStart_ of _CreateTask defaults to False instead.
    // The lambda holds none by reference and must not outlive this function.
    const auto opt = [&none](const char* name_) { return IfxtasksOptional(name_, none); };
    (void)IfxtasksMakeInterface(
        m_, "_ITMgrImpl", nb::tuple(),
        {IfxtasksDoNothingInit(),
         _PyStubProperty("_isTMgrAvailable"),
         _PyStubMethod("_IsCurTask", IfxtasksRequired("taskID_")),
         _PyStubMethod("_CreateTask", opt("fwtPrf_"), opt("rbl_"), opt("taskName_"), opt("enclHThrd_"), opt("rmask_"),
                       opt("delayedStartMS_"), opt("args_"), opt("kwargs_"), opt("tpAttrs_"),
                       IfxtasksOptional("bStart_", nb::bool_(false)), opt("tskOpPCheck_")),
         _PyStubMethod("_CreateThread", opt("fwthrdPrf_"), opt("utConn_"), opt("taskName_"), opt("enclHThrd_"), opt("bStart_"),
                       opt("thrdTgtCIF_"), opt("args_"), opt("kwargs_"), opt("tpAttrs_"), opt("tskOpPCheck_")),
         _PyStubMethod("_GetCurTaskEmblem"),
         _PyStubMethod("_GetTask", IfxtasksRequired("taskID_"), IfxtasksOptional("bDoWarn_", nb::bool_(true))),
         _PyStubMethod("_GetTaskID", IfxtasksRequired("taskName_")),
         _PyStubMethod("_GetTaskEmblem", IfxtasksRequired("taskID_"), IfxtasksOptional("bDoWarn_", nb::bool_(true))),
         _PyStubMethod("_GetTaskError", opt("taskID_")),
         _PyStubMethod("_StartTask", IfxtasksRequired("taskID_"), opt("tskOpPCheck_")),
         _PyStubMethod("_StopTask", IfxtasksRequired("taskID_"), IfxtasksOptional("bCancel_", nb::bool_(false)),
                       IfxtasksOptional("bRemoveTask_", nb::bool_(true)), opt("tskOpPCheck_")),
         _PyStubMethod("_JoinTask", IfxtasksRequired("taskID_"), opt("timeout_"), opt("tskOpPCheck_")),
         _PyStubMethod("_SelfCheckTask", IfxtasksRequired("taskID_")),
         _PyStubMethod("_StartUTask", IfxtasksRequired("utConn_"), opt("tskOpPCheck_")),
         _PyStubMethod("_StopUTask", IfxtasksRequired("utConn_"), IfxtasksOptional("bCancel_", nb::bool_(false)),
                       IfxtasksOptional("bCleanupDriver_", nb::bool_(true)), opt("tskOpPCheck_")),
         _PyStubMethod("_JoinUTask", IfxtasksRequired("utConn_"), opt("timeout_"), opt("tskOpPCheck_"))});
}

}  // namespace velmor
