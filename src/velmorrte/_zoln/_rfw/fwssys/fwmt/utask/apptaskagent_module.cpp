// The module apptaskagent: the agent of one application task. Its fields are written
// only by its construction, so its members run without a critical section.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_query.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskagent.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace {

using namespace velmor;
using h = nb::handle;

// Handed to _BindModuleImports before the class is built. The entries give the name in this
// module, the module path and the attribute there; logapi gives no attribute. The C++ below does
// not read these names back: the base class, for one, is imported again where the class is made.
constexpr _ModuleImport kApptaskagentModuleBoundNames[] = {
    {"_IUTAgent", modpath::ifxtasks, "_IUTAgent"},
    {"EXmsgPredefinedID", "velmorrte.api.cdefs", "EXmsgPredefinedID"},
    {"_AppTask", modpath::apptask, "_AppTask"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"logapi", modpath::logapi},
};

// The neutral answers of an agent without app task.
enum class AtaNeutral { eFalse, eNone, eMinusOne, eZero, eEmpty };
// Makes the Python object at the call, so the tables need hold only the enum and can stay
// constexpr. It creates Python objects and so needs an attached thread.
nb::object AtaNeutralOf(AtaNeutral n_) {
    switch (n_) {
    case AtaNeutral::eFalse: return nb::bool_(false);
    case AtaNeutral::eMinusOne: return nb::int_(-1);
    case AtaNeutral::eZero: return nb::int_(0);
    case AtaNeutral::eEmpty: return nb::str("");
    case AtaNeutral::eNone: break;
    }
    // Reached by eNone through its break, so each path out of the switch yields a valid object,
    // never a null one.
    return nb::none();
}

// A query the app task answers under another name (the send's queries are apptask_query's).
struct AtaQuery {
    // The property's name on the agent.
    const char* name;
    // The attribute read on the app task for it.
    const char* target;
    // The answer while the agent holds no app task; target is then not read at all.
    AtaNeutral neutral;
};
// With an app task, aliasName reads ut._taskAliasName; without one it answers None. The -1 for
// currentRunPhaseIterationNo matters to isFirstRunPhaseIteration, which compares with 0: an agent
// without app task must not seem to be in its first iteration.
constexpr AtaQuery kAtaQueries[] = {
    {"isAttachedToFW", "_isAttachedToFW", AtaNeutral::eFalse},
    {"isStarted", "_isStarted", AtaNeutral::eFalse},
    {"isPendingRun", "_isPendingRun", AtaNeutral::eFalse},
    {"isDone", "_isDone", AtaNeutral::eFalse},
    {"isCanceled", "_isCanceled", AtaNeutral::eFalse},
    {"isFailed", "_isFailed", AtaNeutral::eFalse},
    {"isTerminated", "_isTerminated", AtaNeutral::eFalse},
    {"isTerminating", "_isTerminating", AtaNeutral::eFalse},
    {"isAborting", "_isAborting", AtaNeutral::eFalse},
    {"isSyncTask", "_isSyncTask", AtaNeutral::eFalse},
    {"taskName", "_taskName", AtaNeutral::eNone},
    {"aliasName", "_taskAliasName", AtaNeutral::eNone},
    {"taskCompoundUID", "_taskCompUID", AtaNeutral::eNone},
    {"currentRunPhaseIterationNo", "_curRunPhaseIterationNo", AtaNeutral::eMinusOne},
    {"isErrorFree", "_isErrorFree", AtaNeutral::eFalse},
    {"isFatalErrorFree", "_isFatalErrorFree", AtaNeutral::eFalse},
    {"currentError", "_currentError", AtaNeutral::eNone},
};

// An operation: f_(app task, arguments) while there is one, else the neutral answer.
template <class... Args, class F>
auto AtaForward(AtaNeutral n_, F f_) {
    // n_ and f_ are captured by value because the returned callable outlives this call. Args is
    // given explicitly by each user and must match what f_ takes after the app task; it also fixes
    // the method's Python parameters.
    return [n_, f_](h self, Args... args_) -> nb::object {
        const nb::object ut = _AppTaskAgentUT(self);
        // The field is read once and the same owned reference is tested and used, so the app task
        // stays alive throughout f_. An exception from f_ passes to the caller; the neutral answer
        // never stands in for a failure.
        return ut.is_none() ? AtaNeutralOf(n_) : nb::object(f_(ut, args_...));
    };
}


// The four error setters: the fatal flag and whether a code is given.
struct AtaErrorSetter {
    const char* name;
    bool bFatal;
    bool bCode;
};
// SetError(msg) becomes _SetTaskError(False, msg, None), and SetFatalErrorEC(msg, code) becomes
// _SetTaskError(True, msg, code).
constexpr AtaErrorSetter kAtaErrorSetters[] = {
    {"SetError", false, false}, {"SetErrorEC", false, true}, {"SetFatalError", true, false}, {"SetFatalErrorEC", true, true}};

// Collects the attributes in three steps, the literal list and then the loops over the error
// setters and the two groups of queries, and makes the class last, since attrs and slots are moved
// into it.
void BindAppTaskAgent(nb::module_& m_) {
    nb::list slots;
    // Taken from the same array that the field accessors build their slot names from, so the
    // declared slots and the names read cannot drift apart.
    for (const char* field : kAppTaskAgentFields)
        slots.append(nb::str(field));
    // A borrowed handle, kept alive by the process-wide reference behind _AppTaskAgentDontCare.
    const nb::handle dontCare = _AppTaskAgentDontCare();  // the defaults of the load
    const auto none = [](const char* n_) { return nb::arg(n_).none() = nb::none(); };
    _PyAttrs attrs = {
        {"__init__", _PyMethod("__init__", [](h self, h xti_, h xtCfg_) { _AppTaskAgentInit(self, xti_, xtCfg_); }, _PyAnyArg("xti_"),
                               _PyAnyArg("xtCfg_"))},
        {"__str__", _PyMethod("__str__", [](h self) { return self.attr("ToString")(); })},
        {"_xUnit", _PyProperty([](h self) { return _AppTaskAgentUT(self); })},
        _PyHookProperty("_xtInst", [](h self) { return _AppTaskAgentXtInst(self); }),
        {"_uTask", _PyProperty([](h self) { return _AppTaskAgentUT(self); })},
        {"Start", _PyMethod("Start", [](h self, nb::args args_, nb::kwargs kwargs_) -> nb::object {
             // Written out rather than through AtaForward, because it passes on arbitrary
             // positional and keyword arguments and chooses between two ways to start.
             const nb::object ut = _AppTaskAgentUT(self);
             if (ut.is_none())
                 return nb::bool_(false);
             // The app task's own start in C++ while its class keeps it; else through its face.
             return _PyTakesHookBody(ut, "_Start") ? _AppTaskStart(ut, args_, kwargs_) : nb::object(ut.attr("_Start")(*args_, **kwargs_));
         })},
        {"Stop", _PyMethod("Stop", AtaForward<>(AtaNeutral::eFalse, [](h ut) { return ut.attr("_Stop")(); }))},
        {"Cancel", _PyMethod("Cancel", AtaForward<>(AtaNeutral::eFalse, [](h ut) { return ut.attr("_Stop")(nb::arg("bCancel_") = true); }))},
        {"Join", _PyMethod("Join", AtaForward<h>(AtaNeutral::eFalse, [](h ut, h t_) { return ut.attr("_Join")(nb::arg("timeout_") = t_); }),
                           none("maxWaitTime_"))},
        {"DetachFromFW", _PyMethod("DetachFromFW", AtaForward<>(AtaNeutral::eNone, [](h ut) {
                                       (void)ut.attr("_DetachFromFW")();
                                       // The app task's own result is dropped, so the caller gets
                                       // None with or without an app task.
                                       return nb::none();
                                   }))},
        {"isFirstRunPhaseIteration", _PyProperty([](h self) {
             // Asked through the attribute, so an override in a subclass counts. 0 gives True; 3,
             // None and the neutral -1 give False.
             const nb::object no = self.attr("currentRunPhaseIterationNo");
             return !no.is_none() && no.equal(nb::int_(0));
         })},
        {"GetTaskOwnedData", _PyMethod("GetTaskOwnedData", AtaForward<h>(AtaNeutral::eNone, [](h ut, h bDeser_) {
                                           return ut.attr("_GetTaskOwnedData")(nb::arg("bDeser_") = bDeser_);
                                       }),
                                       nb::arg("bDeserialize_").none() = true)},
        {"SetTaskOwnedData", _PyMethod("SetTaskOwnedData", AtaForward<h, h>(AtaNeutral::eNone, [](h ut, h data_, h bSer_) {
                                           (void)ut.attr("_SetTaskOwnedData")(data_, nb::arg("bSer_") = bSer_);
                                           return nb::none();
                                       }),
                                       _PyAnyArg("taskOwnedData_"), nb::arg("bSerialize_").none() = false)},
        _PyHookAttr("SendMessage", &_AppTaskAgentSendMessage, _PyAnyArg("rxTask_"), nb::arg("msgLabelID_").none() = dontCare,
                    nb::arg("msgClusterID_").none() = dontCare, none("msgPayload_")),
        {"BroadcastMessage", _PyMethod("BroadcastMessage", AtaForward<h, h, h>(AtaNeutral::eZero, [](h, h lbl_, h clr_, h payload_) {
                                           // The app task only decides whether to send and is not
                                           // passed on. The director is looked up at each call, so
                                           // a class replaced in its module is used from the next
                                           // broadcast.
                                           return _AppTaskAgentMsgDirector().attr("_BroadcastXMsg")(lbl_, nb::arg("clrID_") = clr_,
                                                                                          nb::arg("payload_") = payload_);
                                       }),
                                       _PyAnyArg("msgLabelID_"), nb::arg("msgClusterID_").none() = dontCare, none("msgPayload_"))},
        {"TriggerExternalQueueProcessing",
         _PyMethod("TriggerExternalQueueProcessing",
                   AtaForward<>(AtaNeutral::eMinusOne, [](h ut) { return ut.attr("_TriggerQueueProcessing")(true); }))},
        {"ClearCurrentError",
         _PyMethod("ClearCurrentError", AtaForward<>(AtaNeutral::eFalse, [](h ut) { return ut.attr("_ClearCurrentError")(); }))},
        {"isMainTask", _PyProperty([](h self) {
             // A missing configuration counts as not being the main task; without the None test,
             // reading isMainTask from it would raise.
             const nb::object cfg = self.attr("taskConfig");
             return !cfg.is_none() && _PyTruth(cfg.attr("isMainTask"));
         })},
        {"SelfCheck", _PyMethod("SelfCheck", AtaForward<>(AtaNeutral::eFalse, [](h ut) { return ut.attr("_SelfCheck")(); }))},
        {"SelfCheckSleep", _PyMethod("SelfCheckSleep", [](h self, h sleepTime_) { return _AppTaskAgentSelfCheckSleep(self, sleepTime_); },
                                     none("sleepTime_"))},
        {"ToString", _PyMethod("ToString", AtaForward<>(AtaNeutral::eEmpty, [](h ut) { return ut.attr("_ToString")(); }))},
    };
    for (const AtaErrorSetter& s : kAtaErrorSetters) {
        const auto set = [s](h ut, h msg_, h code_) {
            (void)ut.attr("_SetTaskError")(nb::bool_(s.bFatal), msg_, code_);
            return nb::none();
        };
        // The two forms differ in arity: with a code both arguments are required, without one the
        // method takes the message alone and passes None as the code.
        if (s.bCode)
            attrs.push_back({s.name, _PyMethod(s.name, AtaForward<h, h>(AtaNeutral::eNone, set), _PyAnyArg("errorMsg_"), _PyAnyArg("errorCode_"))});
        else
            attrs.push_back({s.name, _PyMethod(s.name, AtaForward<h>(AtaNeutral::eNone, [set](h ut, h msg_) { return set(ut, msg_, nb::none()); }),
                                               _PyAnyArg("errorMsg_"))});
    }
    for (const AtaQuery& q : kAtaQueries) {
        // Hook bodies, so that a C++ caller may read the app task's answer directly.
        attrs.push_back(_PyHookProperty(q.name, [q](h self) -> nb::object {
            const nb::object ut = _AppTaskAgentUT(self);
            // Read through the app task's attribute at each access, so nothing is cached and an
            // override there is honoured.
            return ut.is_none() ? AtaNeutralOf(q.neutral) : nb::object(ut.attr(q.target));
        }));
    }
    // Relies on the enumerators running from 0 without gaps up to eCount: eTaskUID is 0,
    // eIsCanceling 5 and eCount 6, giving six properties. A query added before eCount gets its
    // property here, but needs its name and body too.
    for (std::size_t i = 0; i < static_cast<std::size_t>(_EXtQuery::eCount); ++i) {
        const auto q = static_cast<_EXtQuery>(i);
        attrs.push_back(_PyHookProperty(_XtQueryName(q), [q](h self) { return _AtaQueryBody(self, q); }));
    }
    (void)_MakePyClass(m_, {.name = "_AppTaskAgent",
                            .bases = nb::make_tuple(nb::module_::import_(kIfXTasksModule).attr("_IUTAgent")),
                            .attrs = std::move(attrs),
                            .slots = std::move(slots)});
}

}  // namespace

// The class comes after the module's names. Building it imports the interface module and the API
// definitions, so both must be importable by then, or the Python error leaves BindAppTaskAgent
// before the class exists.
VELMOR_MODULE(apptaskagent, m) {
    _BindModuleImports(m, kApptaskagentModuleBoundNames);
    BindAppTaskAgent(m);
}
