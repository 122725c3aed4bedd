// The module rctaskbroker: the profile of a callback task, the callback-task side of
// its agent and the two agents. The profile's one field is set by its constructor
// only; the agent base keeps its fields as one tuple replaced whole, so neither needs
// a critical section.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/api/rctaskbroker.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace {

using namespace velmor;
using h = nb::handle;

constexpr _ModuleImport kRctaskbrokerModuleBoundNames[] = {
    {"ITaskProfile", "velmorrte.api", "ITaskProfile"},
    {"IRCTask", "velmorrte.api", "IRCTask"},
    {"IRCCommTask", "velmorrte.api", "IRCCommTask"},
    {"EExecutionCmdID", "velmorrte.api", "EExecutionCmdID"},
    {"EXmsgPredefinedID", "velmorrte.api", "EXmsgPredefinedID"},
    {"override", "velmorrte.api", "override"},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_UTaskMirror", modpath::apptaskdefs, "_UTaskMirror"},
    {"_XCbSlot", modpath::xcbslot, "_XCbSlot"},
    {"_XCallback", modpath::xcbslot, "_XCallback"},
    {"_XMsgDirectorImpl", modpath::xmsgdirectorimpl, "_XMsgDirectorImpl"},
    {"_XTaskSetupExt", modpath::xtasksetupext, "_XTaskSetupExt"},
    {"logapi", modpath::logapi},
    {"vlogapi", modpath::vlogapi},
};

// ---- The profile.

constexpr const char* kRctProfileField = "_RCTaskProfile__tc";
constexpr const char* kRctProfileQueries[] = {
    "isMainTask",
    "isPrivilegedTask",
    "isSyncTask",
    "aliasName",
    "isRunPhaseEnabled",
    "isSetupPhaseEnabled",
    "isTeardownPhaseEnabled",
    "isInternalQueueEnabled",
    "isExternalQueueEnabled",
    "isExternalQueueBlocking",
    "isCyclicRunPhase",
    "isSingleCycleRunPhase",
    "runPhaseFrequencyMS",
    "runPhaseMaxProcessingTimeMS",
};

nb::object BindRCTaskProfile(nb::module_& m_) {
    const nb::object iface = m_.attr("ITaskProfile");
    _PyAttrs attrs = {
        {"__init__", _PyMethod("__init__",
                               [iface](h self, h tskCfg_) {
                                   (void)iface.attr("__init__")(self);
                                   nb::setattr(self, kRctProfileField, tskCfg_);
                               },
                               _PyAnyArg("tskCfg_"))},
        {"__str__", _PyMethod("__str__", [](h self) { return nb::str(nb::getattr(self, kRctProfileField)); })},
    };
    for (const char* name : kRctProfileQueries) {
        // The interface's declaration stays; only its getter is replaced.
        const nb::object getter = nb::cpp_function(
            [name](h self) -> nb::object { return nb::getattr(self, kRctProfileField).attr(name); }, nb::is_method());
        attrs.push_back({name, iface.attr(name).attr("getter")(getter)});
    }
    return _MakePyClass(m_, {.name = "_RCTaskProfile",
                             .bases = nb::make_tuple(iface),
                             .attrs = std::move(attrs),
                             .slots = nb::make_tuple(kRctProfileField)});
}

// ---- The agent base.

enum class RctNeutral { eFalse, eTrue, eNone, eMinusOne };
nb::object RctNeutralOf(RctNeutral n_) {
    switch (n_) {
    case RctNeutral::eFalse: return nb::bool_(false);
    case RctNeutral::eTrue: return nb::bool_(true);
    case RctNeutral::eMinusOne: return nb::int_(-1);
    case RctNeutral::eNone: break;
    }
    return nb::none();
}

// A query that a valid agent answers from its task object (the agent itself) or from
// its task configuration.
enum class RctSource { eTaskObject, eConfig };
struct RctQuery {
    const char* name;
    RctSource source;
    const char* target;
    RctNeutral neutral;
};
constexpr RctQuery kRctQueries[] = {
    {"_RcIsAttachedToFW", RctSource::eTaskObject, "isAttachedToFW", RctNeutral::eFalse},
    {"_RcIsDetachedFromFW", RctSource::eTaskObject, "isDetachedFromFW", RctNeutral::eTrue},
    {"_RcIsMainTask", RctSource::eConfig, "isMainTask", RctNeutral::eFalse},
    {"_RcIsSyncTask", RctSource::eConfig, "isSyncTask", RctNeutral::eFalse},
    {"_RcIsXQueueBlocking", RctSource::eConfig, "isExternalQueueBlocking", RctNeutral::eFalse},
    {"_RcIsStarted", RctSource::eTaskObject, "isStarted", RctNeutral::eFalse},
    {"_RcIsPendingRun", RctSource::eTaskObject, "isPendingRun", RctNeutral::eFalse},
    {"_RcIsRunning", RctSource::eTaskObject, "isRunning", RctNeutral::eFalse},
    {"_RcIsDone", RctSource::eTaskObject, "isDone", RctNeutral::eFalse},
    {"_RcIsCanceled", RctSource::eTaskObject, "isCanceled", RctNeutral::eFalse},
    {"_RcIsStopping", RctSource::eTaskObject, "isStopping", RctNeutral::eFalse},
    {"_RcIsCanceling", RctSource::eTaskObject, "isCanceling", RctNeutral::eFalse},
    {"_RcIsErrorFree", RctSource::eTaskObject, "isErrorFree", RctNeutral::eFalse},
    {"_RcIsFatalErrorFree", RctSource::eTaskObject, "isFatalErrorFree", RctNeutral::eFalse},
    {"_RcIsFirstRunPhaseIteration", RctSource::eTaskObject, "isFirstRunPhaseIteration", RctNeutral::eFalse},
    {"_RcCurrentRunPhaseIterationNo", RctSource::eTaskObject, "currentRunPhaseIterationNo", RctNeutral::eMinusOne},
    {"_RcRunPhaseFrequencyMS", RctSource::eConfig, "runPhaseFrequencyMS", RctNeutral::eMinusOne},
    {"_RcTaskUID", RctSource::eTaskObject, "taskUID", RctNeutral::eNone},
    {"_RcTaskName", RctSource::eTaskObject, "taskName", RctNeutral::eNone},
    {"_RcTaskAliasName", RctSource::eTaskObject, "aliasName", RctNeutral::eNone},
    {"_RcTaskCompUID", RctSource::eTaskObject, "taskCompoundUID", RctNeutral::eNone},
    {"_RcCurrentError", RctSource::eTaskObject, "currentError", RctNeutral::eNone},
};

// A method that answers neutral_ while the agent is invalid, else f_(agent, fields,
// arguments).
template <class... Args, class F>
nb::object RctMethod(const char* name_, RctNeutral neutral_, F f_, const auto&... extra_) {
    return _PyMethod(
        name_,
        [neutral_, f_](h self, Args... args_) -> nb::object {
            const _RCTAgentFields f = _RCTAgentRead(self);
            return f.isInvalid() ? RctNeutralOf(neutral_) : nb::object(f_(self, f, args_...));
        },
        extra_...);
}

// What the operations answer that drop the answer of the task object they called.
nb::object RctDropped(nb::object) { return nb::none(); }

struct RctAbortingQuery {
    const char* name;
    _ERCTAbortingQuery query;
};
constexpr RctAbortingQuery kRctAbortingQueries[] = {
    {"_RcIsFailed", _ERCTAbortingQuery::eFailed},
    {"_RcIsTerminated", _ERCTAbortingQuery::eTerminated},
    {"_RcIsTerminating", _ERCTAbortingQuery::eTerminating},
};

struct RctErrorSetter {
    const char* name;
    const char* target;
    bool bCode;
};
constexpr RctErrorSetter kRctErrorSetters[] = {{"_RcSetError", "SetError", false},
                                               {"_RcSetErrorEC", "SetErrorEC", true},
                                               {"_RcSetFatalError", "SetFatalError", false},
                                               {"_RcSetFatalErrorEC", "SetFatalErrorEC", true}};

struct RctRouting {
    const char* name;
    _ERCTPhase phase;
};
constexpr RctRouting kRctRoutings[] = {{"_RcSetUpTask", _ERCTPhase::eSetup}, {"_RcRunTask", _ERCTPhase::eRun}};

nb::object RctEvaluateCtor(h xtInst_, h rctInst_, h aliasn_, h cbRun_, h cbSetup_, h cbTeardown_, h cbProcExtMsg_,
                           h cbProcIntMsg_, h cbPhXFInst_, h bSTask_, h bMTask_, h bMsgTask_, h bBlockingExtQ_,
                           h bGenericParam_, h runFreq_, h rctClassName_) {
    return _RCTAgentEvaluate({.xtInst = xtInst_, .rctInst = rctInst_, .aliasn = aliasn_, .cbRun = cbRun_, .cbSetup = cbSetup_,
                              .cbTeardown = cbTeardown_, .cbProcExtMsg = cbProcExtMsg_, .cbProcIntMsg = cbProcIntMsg_,
                              .cbPhXFInst = cbPhXFInst_, .bSTask = bSTask_, .bMTask = bMTask_, .bMsgTask = bMsgTask_,
                              .bBlockingExtQ = bBlockingExtQ_, .bGenericParam = bGenericParam_, .runFreq = runFreq_,
                              .rctClassName = rctClassName_});
}

_PyAttrs RctQueryAttrs() {
    _PyAttrs attrs;
    for (const RctQuery& q : kRctQueries) {
        attrs.push_back({q.name, RctMethod<>(q.name, q.neutral, [q](h self, const _RCTAgentFields& f) -> nb::object {
                             if (q.source == RctSource::eConfig)
                                 return f.rctm.attr("mrUTaskProfile").attr(q.target);
                             return self.attr(q.target);
                         })});
    }
    for (const RctAbortingQuery& q : kRctAbortingQueries) {
        attrs.push_back({q.name, RctMethod<>(q.name, RctNeutral::eFalse, [q](h self, const _RCTAgentFields&) {
                             return nb::bool_(_RCTAgentTaskStateIs(self, q.query));
                         })});
    }
    attrs.push_back({"_RcIsMsgTask", RctMethod<>("_RcIsMsgTask", RctNeutral::eFalse, [](h, const _RCTAgentFields& f) {
                         return nb::bool_(_RCTAgentIsMsgTask(f));
                     })});
    attrs.push_back({"_RcPhasedXFInstance", RctMethod<>("_RcPhasedXFInstance", RctNeutral::eNone, [](h, const _RCTAgentFields& f) {
                         return f.cbc.is_none() ? nb::none() : nb::object(f.cbc.attr("phasedXFInst"));
                     })});
    attrs.push_back({"_RcTaskProfile", RctMethod<>("_RcTaskProfile", RctNeutral::eNone, [](h, const _RCTAgentFields& f) { return f.rctp; })});
    attrs.push_back({"_RcClearCurrentError", RctMethod<>("_RcClearCurrentError", RctNeutral::eFalse, [](h self, const _RCTAgentFields&) {
                         return self.attr("ClearCurrentError")();
                     })});
    for (const RctErrorSetter& s : kRctErrorSetters) {
        if (s.bCode)
            attrs.push_back({s.name, RctMethod<h, h>(s.name, RctNeutral::eNone,
                                                     [s](h self, const _RCTAgentFields&, h msg_, h code_) {
                                                         return RctDropped(self.attr(s.target)(msg_, code_));
                                                     },
                                                     _PyAnyArg("errorMsg_"), _PyAnyArg("errCode_"))});
        else
            attrs.push_back({s.name, RctMethod<h>(s.name, RctNeutral::eNone,
                                                  [s](h self, const _RCTAgentFields&, h msg_) { return RctDropped(self.attr(s.target)(msg_)); },
                                                  _PyAnyArg("errorMsg_"))});
    }
    return attrs;
}

// The routings, as the callback-task operations and as the agents' phase methods.
nb::object RctRoutingMethod(const char* name_, _ERCTPhase phase_) {
    return _PyMethod(name_, [phase_](h self, nb::args args_, nb::kwargs kwargs_) { return _RCTAgentRoute(self, phase_, args_, kwargs_); });
}
nb::object RctTearDown(h self) { return _RCTAgentRoute(self, _ERCTPhase::eTeardown, nb::tuple(), h()); }
nb::object RctProcExtMsg(h self, h xmsg_) { return _RCTAgentRoute(self, _ERCTPhase::eProcExtMsg, nb::make_tuple(xmsg_), h()); }

_PyAttrs RctOperationAttrs(h dontCare_) {
    const auto none = [](const char* n_) { return nb::arg(n_).none() = nb::none(); };
    _PyAttrs attrs;
    for (const RctRouting& r : kRctRoutings)
        attrs.push_back({r.name, RctRoutingMethod(r.name, r.phase)});
    attrs.push_back({"_RcTearDownTask", _PyMethod("_RcTearDownTask", &RctTearDown)});
    attrs.push_back({"_RcProcExtMsg", _PyMethod("_RcProcExtMsg", &RctProcExtMsg, _PyAnyArg("xmsg_"))});
    attrs.push_back({"_RcStart", _PyMethod("_RcStart", [](h self, nb::args args_, nb::kwargs kwargs_) -> nb::object {
                         if (_RCTAgentRead(self).isInvalid())
                             return nb::bool_(false);
                         return self.attr("Start")(*args_, **kwargs_);
                     })});
    const auto plain = [&](const char* name_, const char* target_, RctNeutral neutral_) {
        attrs.push_back({name_, RctMethod<>(name_, neutral_, [target_](h self, const _RCTAgentFields&) {
                             return nb::object(self.attr(target_)());
                         })});
    };
    plain("_RcStop", "Stop", RctNeutral::eFalse);
    plain("_RcCancel", "Cancel", RctNeutral::eFalse);
    attrs.push_back({"_RcJoin", RctMethod<h>("_RcJoin", RctNeutral::eFalse, [](h self, const _RCTAgentFields&, h t_) {
                         return self.attr("Join")(t_);
                     }, none("maxWTime_"))});
    attrs.push_back({"_RcDetachFromFW", RctMethod<>("_RcDetachFromFW", RctNeutral::eNone, [](h self, const _RCTAgentFields&) {
                         return RctDropped(self.attr("DetachFromFW")());
                     })});
    attrs.push_back({"_RcGetTaskData", RctMethod<h>("_RcGetTaskData", RctNeutral::eNone, [](h self, const _RCTAgentFields&, h bDeser_) {
                         return self.attr("GetTaskOwnedData")(nb::arg("bDeserialize_") = bDeser_);
                     }, nb::arg("bDeser_").none() = true)});
    attrs.push_back({"_RcSetTaskData", RctMethod<h, h>("_RcSetTaskData", RctNeutral::eNone,
                                                       [](h self, const _RCTAgentFields&, h data_, h bSer_) {
                                                           return RctDropped(self.attr("SetTaskOwnedData")(data_, nb::arg("bSerialize_") = bSer_));
                                                       },
                                                       _PyAnyArg("tskData_"), nb::arg("bSer_").none() = false)});
    plain("_RcSelfCheck", "SelfCheck", RctNeutral::eFalse);
    attrs.push_back({"_RcSelfCheckSleep", RctMethod<h>("_RcSelfCheckSleep", RctNeutral::eFalse, [](h self, const _RCTAgentFields&, h st_) {
                         return self.attr("SelfCheckSleep")(st_);
                     }, none("st_"))});
    attrs.push_back({"_RcSendMsg", _PyMethod("_RcSendMsg", &_RCTAgentSendMsg, _PyAnyArg("rxTask_"),
                                             nb::arg("msgLabelID_").none() = dontCare_, nb::arg("msgClusterID_").none() = dontCare_,
                                             none("msgPayload_"))});
    attrs.push_back({"_RcBroadcastMsg", _PyMethod("_RcBroadcastMsg", &_RCTAgentBroadcastMsg, _PyAnyArg("msgLabelID_"),
                                                  nb::arg("msgClusterID_").none() = dontCare_, none("msgPayload_"))});
    attrs.push_back({"_RcTriggerExtQProc", _PyMethod("_RcTriggerExtQProc", &_RCTAgentTriggerExtQProc)});
    return attrs;
}

// The text form as the agent's class gives it: a subclass may replace _ToString.
nb::object RctStr(h self) { return self.attr("_ToString")(); }

nb::object BindRCTAgentBase(nb::module_& m_) {
    const auto none = [](const char* n_) { return nb::arg(n_).none() = nb::none(); };
    const auto flag = [](const char* n_) { return nb::arg(n_).none() = false; };
    _PyAttrs attrs = {
        {"__init__", _PyMethod("__init__", [](h self) { _RCTAgentInit(self); })},
        {"__str__", _PyMethod("__str__", &RctStr)},
        _PyStaticAttr("_EvaluateCtor", &RctEvaluateCtor, _PyAnyArg("xtInst_"), _PyAnyArg("rctInst_"), none("aliasn_"),
                      none("cbRun_"), none("cbSetup_"), none("cbTeardown_"), none("cbProcExtMsg_"), none("cbProcIntMsg_"),
                      none("cbPhXFInst_"), flag("bSTask_"), flag("bMTask_"), flag("bMsgTask_"), flag("bBlockingExtQ_"),
                      flag("bGenericParam_"), nb::arg("runFreq_").none() = 0, none("rctClassName_")),
        {"_SetUpBase", _PyMethod("_SetUpBase",
                                 [](h self, h cbCase_, h rctMirror_, h rctInst_, h) { _RCTAgentSetUpBase(self, cbCase_, rctMirror_, rctInst_); },
                                 _PyAnyArg("cbCase_"), _PyAnyArg("rctMirror_"), _PyAnyArg("rctInst_"), none("penvl_"))},
        {"_ToString", _PyMethod("_ToString", &_RCTAgentToString)},
        {"_CleanUp", _PyMethod("_CleanUp", [](h self) { _RCTAgentCleanUp(self); })},
    };
    for (_PyAttrs part : {RctQueryAttrs(), RctOperationAttrs(m_.attr("EXmsgPredefinedID").attr("DontCare"))})
        attrs.insert(attrs.end(), part.begin(), part.end());
    return _MakePyClass(m_, {.name = "_RCTAgentBase", .bases = nb::tuple(), .attrs = std::move(attrs), .slots = nb::none()});
}

// ---- The two agents.

struct RctAgentClass {
    const char* name;
    const char* taskObjectClass;  // of the module gbindae
    bool bMain;
    _EFwErrorCode commCode;
    _EFwErrorCode plainCode;
};
constexpr RctAgentClass kRctAgentClasses[] = {
    {"_RCTAgent", "_XTask", false, _EFwErrorCode::VFE_00932, _EFwErrorCode::VFE_00933},
    {"_RCMTAgent", "_XMainTask", true, _EFwErrorCode::VFE_00937, _EFwErrorCode::VFE_00938},
};

void BindRCTAgents(nb::module_& m_, h agentBase_) {
    const nb::module_ tasks = nb::module_::import_(modpath::gbindae);
    const h override = m_.attr("override");
    const auto none = [](const char* n_) { return nb::arg(n_).none() = nb::none(); };
    const auto flag = [](const char* n_) { return nb::arg(n_).none() = false; };
    for (const RctAgentClass& c : kRctAgentClasses) {
        const nb::object taskObjectClass = tasks.attr(c.taskObjectClass);
        const _RCTAgentKind kind{.taskObjectClass = taskObjectClass, .bMain = c.bMain, .commCode = c.commCode, .plainCode = c.plainCode};
        const auto init = [kind, taskObjectClass](h self, h, h rctInst_, h aliasn_, h cbRun_, h cbSetup_, h cbTeardown_,
                                                  h cbProcExtMsg_, h cbProcIntMsg_, h cbPhXFInst_, h bSTask_, h bMsgTask_,
                                                  h bBlockingExtQ_, h bGenericParam_, h runFreq_) {
            _RCTAgentConstruct(self, kind,
                               {.rctInst = rctInst_, .aliasn = aliasn_, .cbRun = cbRun_, .cbSetup = cbSetup_, .cbTeardown = cbTeardown_,
                                .cbProcExtMsg = cbProcExtMsg_, .cbProcIntMsg = cbProcIntMsg_, .cbPhXFInst = cbPhXFInst_,
                                .bSTask = bSTask_, .bMsgTask = bMsgTask_, .bBlockingExtQ = bBlockingExtQ_,
                                .bGenericParam = bGenericParam_, .runFreq = runFreq_});
        };
        _PyAttrs attrs = {
            {"__init__", _PyMethod("__init__", init, _PyAnyArg("justIgnore_"), _PyAnyArg("rctInst_"), none("aliasn_"), none("cbRun_"),
                                   none("cbSetup_"), none("cbTeardown_"), none("cbProcExtMsg_"), none("cbProcIntMsg_"),
                                   none("cbPhXFInst_"), flag("bSTask_"), flag("bMsgTask_"), flag("bBlockingExtQ_"),
                                   flag("bGenericParam_"), nb::arg("runFreq_").none() = 0)},
            {"__str__", _PyMethod("__str__", &RctStr)},
            {"SetUpXTask", override(RctRoutingMethod("SetUpXTask", _ERCTPhase::eSetup))},
            {"RunXTask", override(RctRoutingMethod("RunXTask", _ERCTPhase::eRun))},
            {"TearDownXTask", override(_PyMethod("TearDownXTask", &RctTearDown))},
            {"ProcessExternalMessage", override(_PyMethod("ProcessExternalMessage", &RctProcExtMsg, _PyAnyArg("xmsg_")))},
        };
        (void)_MakePyClass(m_, {.name = c.name,
                                .bases = nb::make_tuple(taskObjectClass, agentBase_),
                                .attrs = std::move(attrs),
                                .slots = nb::tuple()});
    }
}

void BindRctDeps(nb::module_& m_) {
    const struct {
        _ERCTDep dep;
        nb::object obj;
    } deps[] = {
        {_ERCTDep::eXCbSlot, m_.attr("_XCbSlot")},
        {_ERCTDep::eXCallback, m_.attr("_XCallback")},
        {_ERCTDep::eXTaskSetupExt, m_.attr("_XTaskSetupExt")},
        {_ERCTDep::eUTaskMirror, m_.attr("_UTaskMirror")},
        {_ERCTDep::eRCTaskProfile, m_.attr("_RCTaskProfile")},
        {_ERCTDep::eIRCTask, m_.attr("IRCTask")},
        {_ERCTDep::eIRCCommTask, m_.attr("IRCCommTask")},
        {_ERCTDep::eStopCmd, m_.attr("EExecutionCmdID").attr("STOP")},
        {_ERCTDep::eMsgDirector, m_.attr("_XMsgDirectorImpl")},
    };
    for (const auto& d : deps)
        _RCTAgentBindDep(d.dep, d.obj);
}

}  // namespace

VELMOR_MODULE(rctaskbroker, m) {
    _BindModuleImports(m, kRctaskbrokerModuleBoundNames);
    (void)BindRCTaskProfile(m);
    const nb::object agentBase = BindRCTAgentBase(m);
    BindRctDeps(m);
    BindRCTAgents(m, agentBase);
}
