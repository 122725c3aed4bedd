// _XTask, the task object of an application task, and _XMainTask, that of the main
// task. A task object holds its app-task agent and nothing else: its default phase
// hooks log a warning and answer a command, every other operation goes to the agent.
// Applications subclass both; their instances keep an attribute dictionary.
#include "velmorrte/_zolng/_rfwg/gbindae_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_query.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskagent.hpp"
#include "velmorrte/_zolng/_rfwg/gbindfaces_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/hook_name.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/vector_method.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <string>

namespace nb = nanobind;

namespace velmor {
namespace {

using XtaskH = nb::handle;


_PyProcessRef xtaskClass;
_PyProcessRef xtaskAgentClass;
_PyProcessRef xtaskCfgClass;
_PyProcessRef xtaskExtClass;
_PyProcessRef xtaskIfaceClass;
_PyProcessRef xtaskCfgIface;

// The default phase hooks: what each logs, the command it answers, what it accepts, and
// the face an override keeps (a phase answers a command, True for CONTINUE, False for
// STOP, None for ABORT).
enum class XtaskHookArgs { eAny, eNone, eMessage };
struct XtaskHook {
    const char* name;
    const char* text;
    const char* command;  // member of the API's EExecutionCmdID
    XtaskHookArgs args;
    const char* sig;
    const char* doc;
};
#define VELMOR_XTASK_PHASE_ANSWER " -> velmorrte.api.EExecutionCmdID | bool | None"
constexpr XtaskHook kXtaskHooks[] = {
    {"SetUpXTask", "Default impl of the setup phase, nothig to do, continue with run phase.", "CONTINUE", XtaskHookArgs::eAny,
     "def SetUpXTask(self, *args_: typing.Any, **kwargs_: typing.Any)" VELMOR_XTASK_PHASE_ANSWER,
     "The set-up phase, run once first with the arguments of Start(); answers the command that follows."},
    {"RunXTask", "Default impl of the run phase, nothig to do, continue with teardown phase (if configured).", "STOP",
     XtaskHookArgs::eAny, "def RunXTask(self, *args_: typing.Any, **kwargs_: typing.Any)" VELMOR_XTASK_PHASE_ANSWER,
     "One cycle of the run phase; answers CONTINUE for another cycle, or the command that ends the task."},
    {"TearDownXTask", "Default impl of the tear down phase, nothig to do.", "STOP", XtaskHookArgs::eNone,
     "def TearDownXTask(self)" VELMOR_XTASK_PHASE_ANSWER, "The tear-down phase, run once last after a stop or a cancel."},
    {"ProcessExternalMessage", "Default impl of the callback for processing of external messages, nothig to do.", "STOP",
     XtaskHookArgs::eMessage, "def ProcessExternalMessage(self, xmsg_: velmorrte.api.IMessage)" VELMOR_XTASK_PHASE_ANSWER,
     "Handles one message from the task's queue; answers CONTINUE for the next one, or the command that ends the task."},
};
#undef VELMOR_XTASK_PHASE_ANSWER

// The operations handed to the agent with the caller's arguments unchanged (the agent
// checks them); some give back nothing whatever the agent answers. Each keeps the face
// the agent's operation has, so that help() and the type stubs show it.
struct XtaskForwarded {
    const char* name;
    bool bAnswersNothing;
    const char* sig;
    const char* doc;
};
constexpr XtaskForwarded kXtaskOperations[] = {
    {"Start", false, "def Start(self, *args_: typing.Any, **kwargs_: typing.Any) -> bool",
     "Starts the task, handing the arguments to its first phase; True once it runs (a synchronous task: once it ran)."},
    {"Stop", false, "def Stop(self) -> bool", "Asks the task to stop after its current cycle; False for a task that never came to be."},
    {"Cancel", false, "def Cancel(self) -> bool", "Asks the task to end as canceled after its current cycle; False for a task that never came to be."},
    {"Join", false, "def Join(self, maxWaitTime_: int | float | None = None) -> bool",
     "Waits for the task's end, at most maxWaitTime_ (an int in ms, a float in s; None or 0: no limit); True once it ended."},
    {"DetachFromFW", true, "def DetachFromFW(self) -> None", "Lets go of the framework's side of the task."},
    {"GetTaskOwnedData", false, "def GetTaskOwnedData(self, bDeserialize_: bool = True) -> typing.Any",
     "The data the task keeps for the application, or None."},
    {"SetTaskOwnedData", true, "def SetTaskOwnedData(self, taskOwnedData_: typing.Any, bSerialize_: bool = False) -> None",
     "Keeps taskOwnedData_ with the task."},
    {"SendMessage", false, "", ""},  // the vector method below takes its place
    {"BroadcastMessage", false,
     "def BroadcastMessage(self, msgLabelID_: int, msgClusterID_: int = velmorrte.api.EXmsgPredefinedID.DontCare, "
     "msgPayload_: dict[typing.Any, typing.Any] | velmorrte.api.IPayload | None = None) -> int",
     "Sends a message to every task with an external queue; the message's unique id, 0 when it was not accepted."},
    {"TriggerExternalQueueProcessing", false, "def TriggerExternalQueueProcessing(self) -> int",
     "Has the task take its queued messages now; the runtime's answer, -1 for a task that never came to be."},
    {"ClearCurrentError", false, "def ClearCurrentError(self) -> bool", "Drops the task's current error; False for a task that never came to be."},
    {"SetError", true, "def SetError(self, errorMsg_: str) -> None", "Sets the task's current error and logs it as an error line."},
    {"SetErrorEC", true, "def SetErrorEC(self, errorMsg_: str, errorCode_: int) -> None",
     "Sets the task's current error with a code and logs it as an error line."},
    {"SetFatalError", true, "def SetFatalError(self, errorMsg_: str) -> None",
     "Sets a fatal current error, which fails the task and the lifecycle."},
    {"SetFatalErrorEC", true, "def SetFatalErrorEC(self, errorMsg_: str, errorCode_: int) -> None",
     "Sets a fatal current error with a code, which fails the task and the lifecycle."},
    {"SelfCheck", false, "def SelfCheck(self) -> bool", "The runtime's self-check of the task; once False, False for good."},
    {"SelfCheckSleep", false, "def SelfCheckSleep(self, sleepTime_: object | None = None) -> bool",
     "Sleeps sleepTime_ (an int in ms, a float in s, None 20 ms) unless SelfCheck() fails; then answers SelfCheck()."},
    {"ToString", false, "def ToString(self) -> str", "The task's text form."},
};
// The read-only queries, each with the kind it answers (None where a task that never
// came to be or was not started yet has no value).
struct XtaskQuery {
    const char* name;
    const char* kind;
    const char* doc;
};
constexpr XtaskQuery kXtaskQueries[] = {
    {"isAttachedToFW", "bool", "Whether the framework knows the task."},
    {"isDetachedFromFW", "bool", "Whether the task let go of the framework."},
    {"isStarted", "bool", "Whether the task was started."},
    {"isPendingRun", "bool", "Whether the task was started and its run phase has not begun."},
    {"isRunning", "bool", "Whether the task runs now: started and not yet ended."},
    {"isDone", "bool", "Whether the task ended by a stop."},
    {"isCanceled", "bool", "Whether the task ended by a cancel."},
    {"isFailed", "bool", "Whether the task ended by a failure."},
    {"isTerminated", "bool", "Whether the task ended, however."},
    {"isTerminating", "bool", "Whether the task is ending."},
    {"isStopping", "bool", "Whether the task was asked to stop and has not ended."},
    {"isCanceling", "bool", "Whether the task was asked to cancel and has not ended."},
    {"isAborting", "bool", "Whether the task is ending by a failure."},
    {"isSyncTask", "bool", "Whether Start() runs the task on the caller's thread."},
    {"isFirstRunPhaseIteration", "bool", "Whether the run phase is in its first cycle."},
    {"taskUID", "int | None", "The id other tasks send to; None until Start()."},
    {"taskName", "str | None", "The name the task's log lines show (XTask or CXTask and its taskUID)."},
    {"aliasName", "str | None", "The configuration's name, else a made-up one."},
    {"taskCompoundUID", "velmorrte.api.CompoundTUID | None", "The task's compound id."},
    {"currentRunPhaseIterationNo", "int", "The number of the run phase's current cycle, -1 before it."},
    {"isErrorFree", "bool", "Whether the task holds no current error."},
    {"isFatalErrorFree", "bool", "Whether the task holds no fatal current error."},
    {"currentError", "velmorrte.api.ITaskError | None", "The task's current error, or None."},
    {"isMainTask", "bool", "Whether the task is the application's main task."},
    {"taskConfig", "velmorrte._zoln._rfw.fwssys.assys.ifs.ifxtasks._ITaskConfig | None", "The configuration the task was made with."},
};

nb::handle XtaskModuleClass(_PyProcessRef& ref_, const char* module_, const char* name_) {
    return ref_.GetOrBind([&] { return nb::module_::import_(module_).attr(name_); });
}

void XtaskInit(XtaskH self_, XtaskH taskConfig_) {
    (void)XtaskModuleClass(xtaskIfaceClass, modpath::ifxtasks, "_IXTask").attr(_PyName("__init__"))(self_);
    // Each task built without a configuration gets one of its own.
    const nb::object cfg = taskConfig_.is_none() ? nb::object(xtaskCfgClass.Get()()) : nb::borrow(taskConfig_);
    const nb::object agent = XtaskModuleClass(xtaskAgentClass, modpath::apptaskagent, "_AppTaskAgent")(self_, cfg);
    xtaskAgentSlot.Set(self_, agent);
}

// The configuration a main task is built with: the runtime's own one marked main in
// place; a valid one of another kind, or none, as a main-marked copy (the caller's
// object unchanged); anything else unchanged, for the runtime to refuse. Without a
// configuration from the caller the task is synchronous with a single run-phase cycle.
nb::object XmainConfig(XtaskH taskConfig_) {
    const nb::handle extCls = XtaskModuleClass(xtaskExtClass, modpath::xtasksetupext, "_XTaskSetupExt");
    const nb::handle ifaceCls = XtaskModuleClass(xtaskCfgIface, modpath::ifxtasks, "_ITaskConfig");
    const auto isValidCfg = [ifaceCls](XtaskH cfg_) { return nb::isinstance(cfg_, ifaceCls) && _PyTruth(cfg_.attr("isValid")); };
    nb::object prepared = nb::borrow(taskConfig_);
    if (nb::isinstance(taskConfig_, extCls)) {
        if (_PyTruth(prepared.attr("isValid")) && !_PyTruth(prepared.attr("isMainTask")))
            (void)prepared.attr("_SetMainXTask")(true);
    } else if (taskConfig_.is_none() || isValidCfg(taskConfig_)) {
        prepared = extCls(taskConfig_, true);
    }
    if (taskConfig_.is_none() && isValidCfg(prepared)) {
        nb::setattr(prepared, "isSyncTask", nb::bool_(true));
        nb::setattr(prepared, "runPhaseFrequencyMS", nb::int_(0));
    }
    return prepared;
}

// A default hook as a method of cls_, so that its qualified name names the class: the
// runtime takes a hook inherited from the task objects for none.
nb::object XtaskDefaultHook(XtaskH cls_, const XtaskHook& hook_, nb::object command_) {
    const auto answer = [text = hook_.text, command_]() -> nb::object {
        logapi::_LogWarning(text);
        return command_;
    };
    switch (hook_.args) {
    case XtaskHookArgs::eAny:
        return nb::cpp_function([answer](XtaskH, nb::args, nb::kwargs) { return answer(); }, nb::scope(cls_),
                                nb::name(hook_.name), nb::is_method(), nb::sig(hook_.sig), hook_.doc);
    case XtaskHookArgs::eMessage:
        return nb::cpp_function([answer](XtaskH, XtaskH) { return answer(); }, nb::scope(cls_), nb::name(hook_.name),
                                nb::is_method(), _PyAnyArg("xmsg_"), nb::sig(hook_.sig), hook_.doc);
    case XtaskHookArgs::eNone: break;
    }
    return nb::cpp_function([answer](XtaskH) { return answer(); }, nb::scope(cls_), nb::name(hook_.name), nb::is_method(),
                            nb::sig(hook_.sig), hook_.doc);
}

// The arguments of a send bound as the agent's SendMessage binds them (receiver, label,
// cluster, payload); none for a call it would refuse, which then goes to it to raise.
constexpr const char* kXtaskSendParams[] = {"rxTask_", "msgLabelID_", "msgClusterID_", "msgPayload_"};
using XtaskSendArgs = std::array<XtaskH, std::size(kXtaskSendParams)>;

std::optional<XtaskSendArgs> XtaskBindSendArgs(const _PyVectorArgs& args_) {
    PyObject* const* given = args_.positional.data();
    // Every argument by position, as most sends pass them.
    if (args_.positional.size() == std::size(kXtaskSendParams) && args_.keywordValues.empty())
        return XtaskSendArgs{given[0], given[1], given[2], given[3]};
    if (args_.positional.size() > std::size(kXtaskSendParams))
        return std::nullopt;
    XtaskSendArgs bound{};
    for (std::size_t i = 0; i < args_.positional.size(); ++i)
        bound[i] = args_.positional[i];
    for (std::size_t k = 0; k < args_.keywordValues.size(); ++k) {
        PyObject* const key = args_.KeywordName(k);
        std::size_t i = 0;
        // The host passes texts; a caller of the C API might not.
        while (i < bound.size() && !(PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, kXtaskSendParams[i]) == 0))
            ++i;
        if (i == bound.size() || bound[i].is_valid())
            return std::nullopt;
        bound[i] = args_.keywordValues[k];
    }
    if (!bound[0].is_valid())
        return std::nullopt;
    for (std::size_t i = 1; i < 3; ++i)
        bound[i] = bound[i].is_valid() ? bound[i] : _AppTaskAgentDontCare();
    bound[3] = bound[3].is_valid() ? bound[3] : nb::none();
    return bound;
}

// The send goes to the agent's body in C++ while the agent's class keeps it and the agent
// holds no SendMessage of its own (the body's test asks the agent's own dictionary too);
// else to its method by name, with the arguments as they came.
nb::object XtaskSendMessage(XtaskH self_, const _PyVectorArgs& args_) {
    static constinit const _PyHookName sendMessage("SendMessage");
    const nb::object agent = _XTaskAgentOf(self_);
    if (sendMessage.TakesBody(agent)) {
        if (const std::optional<XtaskSendArgs> a = XtaskBindSendArgs(args_))
            return _AppTaskAgentSendMessage(agent, (*a)[0], (*a)[1], (*a)[2], (*a)[3]);
    }
    const nb::object method = _PyChecked(PyObject_GetAttr(agent.ptr(), _PyName("SendMessage").ptr()));
    return _PyChecked(PyObject_Vectorcall(method.ptr(), args_.positional.data(), args_.positional.size(), args_.kwnames));
}

// Every send of a task object comes through here: called with the host's vector
// convention, no tuple or dictionary is made for its arguments.
PyMethodDef xtaskSendMessageDef = {"SendMessage", _PyCFunction_CAST(&_PyVectorMethodEntry<&XtaskSendMessage>),
                                   METH_FASTCALL | METH_KEYWORDS,
                                   "Sends a message to the task rxTask_ (its taskUID); the message's unique id, 0 when it was "
                                   "not accepted."};

_PyAttrs XtaskForwardingAttrs() {
    _PyAttrs attrs;
    for (const XtaskForwarded& op : kXtaskOperations) {
        // A stand-in while the class is made, so that the interface's method counts as
        // met; the vector method takes its place once the class exists.
        if (std::strcmp(op.name, "SendMessage") == 0) {
            attrs.push_back({op.name, nb::none()});
            continue;
        }
        attrs.push_back(_GbindOverrideMethod(op.name, [op](XtaskH self, nb::args args_, nb::kwargs kwargs_) -> nb::object {
            nb::object answer = _XTaskAgentOf(self).attr(op.name)(*args_, **kwargs_);
            return op.bAnswersNothing ? nb::none() : answer;
        }, nb::sig(op.sig), op.doc));
    }
    // The send's queries run their body in C++ down the chain while each class keeps it.
    for (const XtaskQuery& query : kXtaskQueries) {
        const std::string sig = _PyGetterSig(query.name, query.kind);
        const char* name = query.name;
        if (const std::optional<_EXtQuery> q = _XtQueryNamed(name))
            attrs.push_back(_PyHookProperty(name, [q = *q](XtaskH self) { return _XtQueryBody(self, q); }, nb::sig(sig.c_str()),
                                            query.doc));
        else
            attrs.push_back({name, _PyProperty([name](XtaskH self) -> nb::object { return _XTaskAgentOf(self).attr(name); },
                                               nb::sig(sig.c_str()), query.doc)});
    }
    return attrs;
}

}  // namespace

void _BindXTasks(nb::module_& m_) {
    (void)xtaskCfgClass.BindOnce(m_.attr("_XTaskConfig"));
    _PyAttrs attrs = {{"__init__", _PyMethod("__init__", &XtaskInit, nb::arg("taskConfig_").none() = nb::none(),
                                             "Makes the task with taskConfig_ (None: a default configuration of its own).")}};
    const _PyAttrs forwarded = XtaskForwardingAttrs();
    attrs.insert(attrs.end(), forwarded.begin(), forwarded.end());
    const nb::object cls = _MakePyClass(m_, {.name = "_XTask",
                                             .bases = nb::make_tuple(XtaskModuleClass(xtaskIfaceClass, modpath::ifxtasks, "_IXTask")),
                                             .attrs = std::move(attrs),
                                             .doc = "An application task: subclass it and override the phases its "
                                                    "configuration needs; Start() runs them on a thread of its own.",
                                             .slots = nb::make_tuple(kXTaskAgentSlot)});
    const nb::object commands = nb::module_::import_("velmorrte.api").attr("EExecutionCmdID");
    for (const XtaskHook& hook : kXtaskHooks)
        nb::setattr(cls, hook.name, XtaskDefaultHook(cls, hook, commands.attr(hook.command)));
    nb::setattr(cls, "SendMessage", _GbindOverride(_PyVectorMethod(cls, xtaskSendMessageDef)));
    (void)xtaskClass.BindOnce(cls);

    (void)_MakePyClass(m_, {.name = "_XMainTask",
                            .bases = nb::make_tuple(cls),
                            .attrs = {{"__init__", _PyMethod("__init__", [](XtaskH self, XtaskH taskConfig_) {
                                           XtaskInit(self, XmainConfig(taskConfig_));
                                       }, nb::arg("taskConfig_").none() = nb::none(),
                                       "Makes the main task with a main-marked copy of taskConfig_ (None: synchronous, one cycle).")}},
                            .doc = "The application's main task: without a configuration synchronous with one run cycle, "
                                   "so Start() runs it on the calling thread.",
                            .slots = nb::tuple()});
}

}  // namespace velmor
