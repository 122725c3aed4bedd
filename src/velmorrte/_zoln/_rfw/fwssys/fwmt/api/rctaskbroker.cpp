/*
 * Builds a task agent around a set of Python callbacks and keeps its state on the Python object as
 * one tuple. Construction stores empty fields, checks the given instance, evaluates the arguments
 * into a callback set, a configuration and a mirror, then runs the task class's `__init__` and
 * stores the real fields last. Refusals come back as None values rather than exceptions, while
 * Python errors pass through to the caller. The Python classes called here come from a
 * process-wide table that must be bound before the first agent is made.
 */
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/api/rctaskbroker.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <array>
#include <string>

namespace nb = nanobind;

namespace velmor {

namespace {

// The attribute of the agent's dictionary that holds its fields as one tuple.
constexpr const char* kRctFieldsAttr = "_RCTAgentBase__f";
// Must match the tuple made by RctFieldsTuple and the indices used in _RCTAgentRead: a tuple of
// another size reads as empty fields.
constexpr std::size_t kRctNumFields = 6;

std::array<_PyProcessRef, kRCTNumDeps> rctDeps;

// The phase switches of the configuration beside the names of the phase methods they
// govern, in the order the hiding walks them.
struct RctPhaseSwitch {
    const char* cfgSwitch;
    _EFwPhraseID methodName;
};
constexpr RctPhaseSwitch kRctPhaseSwitches[] = {
    {"isSetupPhaseEnabled", _EFwPhraseID::eEUTaskApiID_SetUpXTask},
    {"isRunPhaseEnabled", _EFwPhraseID::eEUTaskApiID_RunXTask},
    {"isTeardownPhaseEnabled", _EFwPhraseID::eEUTaskApiID_TearDownXTask},
    {"isInternalQueueEnabled", _EFwPhraseID::eEUTaskApiID_ProcessInternalMessage},
    {"isExternalQueueEnabled", _EFwPhraseID::eEUTaskApiID_ProcessExternalMessage},
};

// The order is a contract with _RCTAgentRead, which takes cbc from place 0 and rcInst from place
// 5.
nb::object RctFieldsTuple(const _RCTAgentFields& f_) {
    return nb::make_tuple(f_.cbc, f_.rctm, f_.rctp, f_.cbRun, f_.cbPXM, f_.rcInst);
}

// Replaces the whole tuple, since a tuple cannot be changed in place; an updater reads the fields,
// alters its copy and stores it here.
void RctStore(nb::handle agent_, const _RCTAgentFields& f_) { nb::setattr(agent_, kRctFieldsAttr, RctFieldsTuple(f_)); }

// Has the three places of a successful result, so a caller can index it before knowing the
// outcome; None at place 1 tells it of the refusal.
nb::tuple RctRefused() { return nb::make_tuple(nb::none(), nb::none(), nb::none()); }

// Sets the phase methods of the disabled phases to None on the instance; what the
// lookup or the assignment raises is dropped, and the next phase is handled.
void RctHideDisabledPhases(nb::handle xtInst_, nb::handle cfg_) {
    // All switches and names are read before the instance is touched; an error raised while
    // reading them leaves the function, as only the loop that hides is guarded.
    std::array<bool, std::size(kRctPhaseSwitches)> enabled{};
    for (std::size_t i = 0; i < enabled.size(); ++i)
        enabled[i] = _PyTruth(cfg_.attr(kRctPhaseSwitches[i].cfgSwitch));
    std::array<std::string, std::size(kRctPhaseSwitches)> names;
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = _FwTDbCore::GetText(kRctPhaseSwitches[i].methodName);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (enabled[i])
            continue;
        try {
            // None on the instance shadows a method of its class. A name that is missing or
            // already None is left alone, so no new attribute appears.
            if (!nb::getattr(xtInst_, names[i].c_str(), nb::none()).is_none())
                nb::setattr(xtInst_, names[i].c_str(), nb::none());
        } catch (const nb::python_error&) {
            // A phase method that cannot be hidden stays; the runtime then finds it.
        }
    }
}

// Applies the callback-task settings to a new configuration, each only while the
// configuration is still valid: a refused one ends the chain.
void RctConfigure(nb::handle cfg_, nb::handle cbc_, const _RCTEvalArgs& a_) {
    // Validity is asked again before each assignment, because the assignment before may have ended
    // it. If isSyncTask is refused, for example, the frequency and all later settings are skipped.
    const auto assign = [&](const char* name_, nb::handle value_) {
        if (_PyTruth(cfg_.attr("isValid")))
            nb::setattr(cfg_, name_, value_);
    };
    const auto given = [&](const char* callback_) { return nb::bool_(!cbc_.attr(callback_).is_none()); };
    if (!a_.aliasn.is_none())
        assign("aliasName", a_.aliasn);
    assign("isPrivilegedTask", nb::bool_(false));
    // The synchronous flag may reset the frequency, so the frequency comes after it.
    assign("isSyncTask", a_.bSTask);
    assign("runPhaseFrequencyMS", a_.runFreq);
    // A phase is enabled exactly when its callback was given. The run phase and internal queue
    // switches are not assigned here and keep the configuration's own values.
    assign("isSetupPhaseEnabled", given("setupCallback"));
    assign("isTeardownPhaseEnabled", given("teardownCallback"));
    if (_FwSSCommon::_IsSubsysMsgDisabled())
        return;
    assign("isExternalQueueEnabled", given("procExtMsgCallback"));
    // Without a run callback the external queue blocks; with one it does not, so the run callback
    // is not held up waiting for messages.
    assign("isExternalQueueBlocking", nb::bool_(cbc_.attr("runCallback").is_none()));
}

}  // namespace

void _RCTAgentBindDep(_ERCTDep dep_, nb::handle obj_) { (void)rctDeps[static_cast<std::size_t>(dep_)].BindOnce(obj_); }

// Returns a borrowed handle: the table keeps the reference, and the caller must not release it.
nb::handle _RCTAgentDep(_ERCTDep dep_) noexcept { return rctDeps[static_cast<std::size_t>(dep_)].Get(); }

// Falls back to default fields when the attribute is absent or has another shape, so it can be
// called before _RCTAgentInit. The fields returned own their references and outlive a later
// replacement of the tuple.
_RCTAgentFields _RCTAgentRead(nb::handle agent_) {
    // Every operation reads the fields: their name is made once.
    static _PyProcessRef name;
    const nb::handle fieldsName = name.GetOrBind([] { return _PyChecked(PyUnicode_InternFromString(kRctFieldsAttr)); });
    const nb::object held = nb::getattr(agent_, fieldsName, nb::none());
    if (!PyTuple_Check(held.ptr()) || PyTuple_GET_SIZE(held.ptr()) != static_cast<Py_ssize_t>(kRctNumFields))
        return {};
    const auto at = [&](Py_ssize_t i_) { return nb::borrow(PyTuple_GET_ITEM(held.ptr(), i_)); };
    return {.cbc = at(0), .rctm = at(1), .rctp = at(2), .cbRun = at(3), .cbPXM = at(4), .rcInst = at(5)};
}

void _RCTAgentInit(nb::handle agent_) { RctStore(agent_, _RCTAgentFields{}); }

void _RCTAgentSetUpBase(nb::handle agent_, nb::handle cbCase_, nb::handle rctMirror_, nb::handle rctInst_) {
    _RCTAgentFields f = _RCTAgentRead(agent_);
    f.cbc = nb::borrow(cbCase_);
    f.rctm = nb::borrow(rctMirror_);
    f.cbRun = cbCase_.is_none() ? nb::none() : nb::object(cbCase_.attr("runCallback"));
    f.cbPXM = cbCase_.is_none() ? nb::none() : nb::object(cbCase_.attr("procExtMsgCallback"));
    f.rcInst = nb::borrow(rctInst_);
    // The profile is derived from the mirror; without a mirror, the one already stored is written
    // back.
    if (!f.rctm.is_none())
        f.rctp = _RCTAgentDep(_ERCTDep::eRCTaskProfile)(f.rctm.attr("mrUTaskProfile"));
    RctStore(agent_, f);
}

void _RCTAgentCleanUp(nb::handle agent_) {
    _RCTAgentFields f = _RCTAgentRead(agent_);
    // Runs before the fields are dropped: if it raises, they stay as they were. After a successful
    // pass cbc is None, so a second call does not clean the set up again.
    if (!f.cbc.is_none())
        (void)f.cbc.attr("CleanUp")();
    f.cbc = nb::none();
    f.rctm = nb::none();
    f.rctp = nb::none();
    f.rcInst = nb::none();
    RctStore(agent_, f);
}

nb::object _RCTAgentToString(nb::handle agent_) {
    if (_RCTAgentRead(agent_).isInvalid())
        return nb::str("");
    return agent_.attr("ToString")();
}

// Returns the callback set, configuration and mirror, or three None values. Each refusal first
// cleans up what was made before it.
nb::tuple _RCTAgentEvaluate(const _RCTEvalArgs& a_) {
    // A synchronous task may not also block on its external queue. This is checked before anything
    // is made, so there is nothing to undo.
    if (_PyTruth(a_.bSTask) && _PyTruth(a_.bBlockingExtQ)) {
        const std::string why = _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_XTaskCfgBase_TID_012);
        const std::string fmt = _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_XRCTAgent_TID_001);
        const nb::object msg = nb::str(fmt.c_str(), fmt.size()).attr("format")(a_.rctClassName, nb::str(why.c_str(), why.size()));
        logapi::_XLogErrorEC(_EFwErrorCode::UE_00232, _LogValueOf(msg));
        return RctRefused();
    }
    const nb::object cbc = _RCTAgentDep(_ERCTDep::eXCbSlot)(
        nb::arg("rctClassName_") = a_.rctClassName, nb::arg("cbRun_") = a_.cbRun, nb::arg("cbSetup_") = a_.cbSetup,
        nb::arg("cbTeardown_") = a_.cbTeardown, nb::arg("cbProcExtMsg_") = a_.cbProcExtMsg,
        nb::arg("cbProcIntMsg_") = a_.cbProcIntMsg, nb::arg("cbPhXFInst_") = a_.cbPhXFInst, nb::arg("bMsgCase_") = a_.bMsgTask,
        nb::arg("bBlockingExtQ_") = a_.bBlockingExtQ, nb::arg("bGenericParam_") = a_.bGenericParam,
        nb::arg("bIQueueEnabled_") = nb::bool_(_FwSSCommon::_IsInternalQueueSupportEnabled()));
    if (!_PyTruth(cbc.attr("isValid"))) {
        (void)cbc.attr("CleanUp")();  // the set reported its refusal itself
        return RctRefused();
    }
    const nb::object cfg = _RCTAgentDep(_ERCTDep::eXTaskSetupExt)(nb::arg("xtCfg_") = nb::none(), nb::arg("bMainXT_") = a_.bMTask,
                                                     nb::arg("rctInst_") = a_.rctInst);
    RctConfigure(cfg, cbc, a_);
    if (!_PyTruth(cfg.attr("isValid"))) {
        (void)cfg.attr("_CleanUp")();
        (void)cbc.attr("CleanUp")();
        return RctRefused();
    }
    // Made only once both the set and the configuration are valid, so no refusal has a mirror to
    // undo.
    const nb::object mirror = _RCTAgentDep(_ERCTDep::eUTaskMirror)(a_.xtInst, cfg, a_.aliasn, nb::arg("bRcTM_") = true);
    RctHideDisabledPhases(a_.xtInst, cfg);
    return nb::make_tuple(cbc, cfg, mirror);
}

// True means refused. For a message task the disabled messaging subsystem is checked first, and
// the instance's type is then not looked at.
bool _RCTAgentRefusesInstance(nb::handle rctInst_, bool bMsgTask_, _EFwErrorCode commCode_, _EFwErrorCode plainCode_) {
    if (bMsgTask_ && _FwSSCommon::_WarnOnDisabledSubsysMsg(_EFwPhraseID::eMisc_Shared_Disabled_Subsys_Msg))
        return true;
    const nb::handle iface = _RCTAgentDep(bMsgTask_ ? _ERCTDep::eIRCCommTask : _ERCTDep::eIRCTask);
    if (_PyIsInstance(rctInst_, iface))
        return false;
    vlogapi::_LogOEC(true, bMsgTask_ ? commCode_ : plainCode_);
    return true;
}

void _RCTAgentConstruct(nb::handle agent_, const _RCTAgentKind& kind_, _RCTEvalArgs args_) {
    _RCTAgentInit(agent_);
    if (_RCTAgentRefusesInstance(args_.rctInst, _PyTruth(args_.bMsgTask), kind_.commCode, kind_.plainCode)) {
        _RCTAgentSetUpBase(agent_, nb::none(), nb::none(), nb::none());
        return;
    }
    // args_ takes plain handles, which own nothing; these locals keep both objects alive through
    // the evaluation.
    const nb::object bMain = nb::bool_(kind_.bMain);
    const nb::object className = args_.rctInst.type().attr("__name__");
    args_.xtInst = agent_;
    args_.bMTask = bMain;
    args_.rctClassName = className;
    const nb::tuple made = _RCTAgentEvaluate(args_);
    if (made[1].is_none()) {
        _RCTAgentSetUpBase(agent_, nb::none(), nb::none(), nb::none());
        return;
    }
    // Linked before `__init__` runs, so the task class receives a configuration that already
    // carries its mirror.
    nb::setattr(made[1], "_utaskMirror", made[2]);
    (void)kind_.taskObjectClass.attr("__init__")(agent_, nb::arg("taskConfig_") = made[1]);
    // Comes last: if `__init__` raises, the agent still holds the empty fields stored at the
    // start.
    _RCTAgentSetUpBase(agent_, made[0], made[2], args_.rctInst);
}

}  // namespace velmor
