#pragma once
// The callback-task side of a callback task's agent: the evaluation that builds its
// callback set, configuration and mirror, the agent's six fields, and the operations
// through which the front end's callback-task object and the task's runnable reach it.
// The fields live as one immutable tuple in the agent's attribute dictionary, replaced
// whole by set-up and release: every operation reads it once, so a release racing an
// operation on another thread leaves that operation with what it read, never with a
// half-released agent. Everything here needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"

#include <cstddef>

namespace velmor {

// The agent's fields as one operation read them: owned references, None where unset.
struct _RCTAgentFields {
    nanobind::object cbc = nanobind::none();     // the callback set
    nanobind::object rctm = nanobind::none();    // the task mirror; None: the agent is invalid
    nanobind::object rctp = nanobind::none();    // the profile handed to the front end
    nanobind::object cbRun = nanobind::none();   // the run callback, kept past release
    nanobind::object cbPXM = nanobind::none();   // the external-message callback, kept past release
    nanobind::object rcInst = nanobind::none();  // the front end's callback-task object

    [[nodiscard]] bool isInvalid() const { return rctm.is_none(); }
};

// The classes and values the agents need of their neighbours and of the API package.
enum class _ERCTDep {
    eXCbSlot,
    eXCallback,
    eXTaskSetupExt,
    eUTaskMirror,
    eRCTaskProfile,
    eIRCTask,
    eIRCCommTask,
    eStopCmd,
    eMsgDirector
};
inline constexpr std::size_t kRCTNumDeps = 9;
// Binds one of them for the process, once (the first binding stays); the module does
// this at its load, so the API package's values are read once.
void _RCTAgentBindDep(_ERCTDep dep_, nanobind::handle obj_);
// The bound object; a null handle before the module's load.
[[nodiscard]] nanobind::handle _RCTAgentDep(_ERCTDep dep_) noexcept;

// The fields of agent_; all None for an object whose base initialiser never ran.
[[nodiscard]] _RCTAgentFields _RCTAgentRead(nanobind::handle agent_);
// Sets every field None: a new agent is invalid until its set-up.
void _RCTAgentInit(nanobind::handle agent_);
// Stores the callback set, the mirror and the callback-task object, the two callbacks
// of the set, and a new profile over the mirror's configuration when there is a mirror.
void _RCTAgentSetUpBase(nanobind::handle agent_, nanobind::handle cbCase_, nanobind::handle rctMirror_,
                        nanobind::handle rctInst_);
// Releases the callback set, then drops the mirror, the profile and the callback-task
// object; the two callbacks stay. A callback set that raises in its release leaves
// the fields as they were.
void _RCTAgentCleanUp(nanobind::handle agent_);
// The empty string while invalid, else the agent's text form as a task object.
[[nodiscard]] nanobind::object _RCTAgentToString(nanobind::handle agent_);

// What the evaluation hands in: the callback-task settings as the caller gave them.
struct _RCTEvalArgs {
    nanobind::handle xtInst{}, rctInst{}, aliasn{};
    nanobind::handle cbRun{}, cbSetup{}, cbTeardown{}, cbProcExtMsg{}, cbProcIntMsg{}, cbPhXFInst{};
    nanobind::handle bSTask{}, bMTask{}, bMsgTask{}, bBlockingExtQ{}, bGenericParam{};
    nanobind::handle runFreq{}, rctClassName{};
};
// The triple (callback set, configuration, mirror), or three None after a refusal:
// a synchronous task with a blocking external queue (UE_00232), an invalid callback
// set, or a configuration that refused a setting. Hides the phase methods of the
// disabled phases on the instance xtInst.
[[nodiscard]] nanobind::tuple _RCTAgentEvaluate(const _RCTEvalArgs& args_);

// The front end's callback-task object is refused for the agent: messaging disabled
// (warned), or not of the interface the messaging flag asks for (reported fatal with
// the agent's code: commCode_ for a messaging task, plainCode_ else).
[[nodiscard]] bool _RCTAgentRefusesInstance(nanobind::handle rctInst_, bool bMsgTask_, _EFwErrorCode commCode_,
                                            _EFwErrorCode plainCode_);

// What sets the two agents apart: the task-object class they derive from first, whether
// they build the main task, and the codes of their refusals of the callback-task object.
struct _RCTAgentKind {
    nanobind::handle taskObjectClass;  // _XTask or _XMainTask
    bool bMain;
    _EFwErrorCode commCode;   // a messaging task's object is no IRCCommTask
    _EFwErrorCode plainCode;  // another task's object is no IRCTask
};
// Constructs an agent: checks the callback-task object, evaluates the settings of
// args_ (its xtInst, bMTask and rctClassName are set here) and, when the task came
// into being, links the mirror into the configuration, initialises the task-object
// base with that configuration and sets the fields up. A refused agent keeps no field
// and an uninitialised task-object base; nothing raises but the services called.
void _RCTAgentConstruct(nanobind::handle agent_, const _RCTAgentKind& kind_, _RCTEvalArgs args_);

// ---- The operations.

enum class _ERCTPhase { eSetup, eRun, eTeardown, eProcExtMsg };
// The routing of one phase: STOP, calling nothing, while the agent is detached or
// invalid, or when the phase has no callback; else the callback's result. args_ is a
// tuple, kwargs_ a dict or a null handle.
[[nodiscard]] nanobind::object _RCTAgentRoute(nanobind::handle agent_, _ERCTPhase phase_, nanobind::handle args_,
                                              nanobind::handle kwargs_);
// _RcIsDetachedFromFW: true while invalid, else the task object's answer.
[[nodiscard]] bool _RCTAgentIsDetached(nanobind::handle agent_, const _RCTAgentFields& f_);

// The task object's state as the callback-task object reads it: an aborting task
// counts as failed and as terminated, and not as terminating.
enum class _ERCTAbortingQuery { eFailed, eTerminated, eTerminating };
[[nodiscard]] bool _RCTAgentTaskStateIs(nanobind::handle agent_, _ERCTAbortingQuery query_);
// Whether the kept callback-task object is a messaging one (an IRCCommTask).
[[nodiscard]] bool _RCTAgentIsMsgTask(const _RCTAgentFields& f_);

// The messaging forwards; each warns and answers its neutral value while messaging
// is disabled, before any other test.
[[nodiscard]] nanobind::object _RCTAgentSendMsg(nanobind::handle agent_, nanobind::handle rxTask_, nanobind::handle lbl_,
                                                nanobind::handle clr_, nanobind::handle payload_);
[[nodiscard]] nanobind::object _RCTAgentBroadcastMsg(nanobind::handle agent_, nanobind::handle lbl_, nanobind::handle clr_,
                                                     nanobind::handle payload_);
[[nodiscard]] nanobind::object _RCTAgentTriggerExtQProc(nanobind::handle agent_);

}  // namespace velmor
