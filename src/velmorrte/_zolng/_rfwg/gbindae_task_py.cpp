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

// The default phase hooks: what each logs, the command it answers, what it accepts.
enum class XtaskHookArgs { eAny, eNone, eMessage };
struct XtaskHook {
    const char* name;
    const char* text;
    const char* command;  // member of the API's EExecutionCmdID
    XtaskHookArgs args;
};
constexpr XtaskHook kXtaskHooks[] = {
    {"SetUpXTask", "Default impl of the setup phase, nothig to do, continue with run phase.", "CONTINUE", XtaskHookArgs::eAny},
    {"RunXTask", "Default impl of the run phase, nothig to do, continue with teardown phase (if configured).", "STOP",
     XtaskHookArgs::eAny},
    {"TearDownXTask", "Default impl of the tear down phase, nothig to do.", "STOP", XtaskHookArgs::eNone},
    {"ProcessExternalMessage", "Default impl of the callback for processing of external messages, nothig to do.", "STOP",
     XtaskHookArgs::eMessage},
};

// The operations handed to the agent with the caller's arguments unchanged (the agent
// checks them); some give back nothing whatever the agent answers.
struct XtaskForwarded {
    const char* name;
    bool bAnswersNothing;
};
constexpr XtaskForwarded kXtaskOperations[] = {
    {"Start", false},           {"Stop", false},          {"Cancel", false},          {"Join", false},
    {"DetachFromFW", true},     {"GetTaskOwnedData", false}, {"SetTaskOwnedData", true}, {"SendMessage", false},
    {"BroadcastMessage", false}, {"TriggerExternalQueueProcessing", false}, {"ClearCurrentError", false},
    {"SetError", true},         {"SetErrorEC", true},     {"SetFatalError", true},    {"SetFatalErrorEC", true},
    {"SelfCheck", false},       {"SelfCheckSleep", false}, {"ToString", false},
};
constexpr const char* kXtaskQueries[] = {
    "isAttachedToFW", "isDetachedFromFW", "isStarted",   "isPendingRun",  "isRunning",       "isDone",
    "isCanceled",     "isFailed",         "isTerminated", "isTerminating", "isStopping",      "isCanceling",
    "isAborting",     "isSyncTask",       "isFirstRunPhaseIteration", "taskUID", "taskName", "aliasName",
    "taskCompoundUID", "currentRunPhaseIterationNo", "isErrorFree", "isFatalErrorFree", "currentError",
    "isMainTask",     "taskConfig",
};

nb::handle XtaskModuleClass(_PyProcessRef& ref_, const char* module_, const char* name_) {
    return ref_.GetOrBind([&] { return nb::module_::import_(module_).attr(name_); });
}

nb::object XtaskAgentOf(XtaskH self_) { return _XTaskAgentOf(self_); }

void XtaskInit(XtaskH self_, XtaskH taskConfig_) {
    (void)XtaskModuleClass(xtaskIfaceClass, modpath::ifxtasks, "_IXTask").attr(_PyName("__init__"))(self_);
    // Each task built without a configuration gets one of its own.
    const nb::object cfg = taskConfig_.is_none() ? nb::object(xtaskCfgClass.Get()()) : nb::borrow(taskConfig_);
    const nb::object agent = XtaskModuleClass(xtaskAgentClass, modpath::apptaskagent, "_AppTaskAgent")(self_, cfg);
    static constinit const _PySlotName agentSlot(kXTaskAgentSlot);
    agentSlot.Set(self_, agent);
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
                                nb::name(hook_.name), nb::is_method());
    case XtaskHookArgs::eMessage:
        return nb::cpp_function([answer](XtaskH, XtaskH) { return answer(); }, nb::scope(cls_), nb::name(hook_.name),
                                nb::is_method(), _PyAnyArg("xmsg_"));
    case XtaskHookArgs::eNone: break;
    }
    return nb::cpp_function([answer](XtaskH) { return answer(); }, nb::scope(cls_), nb::name(hook_.name), nb::is_method());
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
    const nb::object agent = XtaskAgentOf(self_);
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
                                   METH_FASTCALL | METH_KEYWORDS, nullptr};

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
            nb::object answer = XtaskAgentOf(self).attr(op.name)(*args_, **kwargs_);
            return op.bAnswersNothing ? nb::none() : answer;
        }));
    }
    // The send's queries run their body in C++ down the chain while each class keeps it.
    for (const char* name : kXtaskQueries) {
        if (const std::optional<_EXtQuery> q = _XtQueryNamed(name))
            attrs.push_back(_PyHookProperty(name, [q = *q](XtaskH self) { return _XtQueryBody(self, q); }));
        else
            attrs.push_back({name, _PyProperty([name](XtaskH self) -> nb::object { return XtaskAgentOf(self).attr(name); })});
    }
    return attrs;
}

}  // namespace

void _BindXTasks(nb::module_& m_) {
    (void)xtaskCfgClass.BindOnce(m_.attr("_XTaskConfig"));
    _PyAttrs attrs = {{"__init__", _PyMethod("__init__", &XtaskInit, nb::arg("taskConfig_").none() = nb::none())}};
    const _PyAttrs forwarded = XtaskForwardingAttrs();
    attrs.insert(attrs.end(), forwarded.begin(), forwarded.end());
    const nb::object cls = _MakePyClass(m_, {.name = "_XTask",
                                             .bases = nb::make_tuple(XtaskModuleClass(xtaskIfaceClass, modpath::ifxtasks, "_IXTask")),
                                             .attrs = std::move(attrs),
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
                                       }, nb::arg("taskConfig_").none() = nb::none())}},
                            .slots = nb::tuple()});
}

}  // namespace velmor
