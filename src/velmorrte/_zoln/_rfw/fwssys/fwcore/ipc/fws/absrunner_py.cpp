// The Python classes _AbsFwXUnit and _AbsRunnable. The driving task, its profile and
// the task manager are reached through their Python faces by the names their classes
// give them; each query reads the field it forwards to once.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_intake.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_queues.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_react.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_run.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_nested_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfaulthandler_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <string>
#include <utility>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

// Builds the Python classes _AbsFwXUnit and _AbsRunnable from tables of attributes whose bodies
// are the functions here. A runnable's state lies in declared fields, reached through _GetField
// and _SetField, and the C++ object attached in Construct adds its type and capabilities. Public
// members forward to protected ones, which ask the bound driving task or give a neutral value
// without one. A profile has to be set first and then a task that carries the same profile; start,
// stop and join go through the task manager. The facade must be bound before the runnable class
// that derives from it.
_PyProcessRef runnableClass;
_PyProcessRef xunitFacadeClass;

// Raises when the face has no C++ object, for callers that cannot do without one. _AbsRunnableOf
// gives null instead.
std::shared_ptr<_AbsRunnable> Carried(h self_) { return _FwObjectOrRaise<_AbsRunnable>(self_, "_AbsRunnable"); }

nb::object ClassName(h self_) { return self_.type().attr("__name__"); }
// The two texts joined (str() of each).
nb::object Joined(h head_, h tail_) { return nb::str("{}{}").attr("format")(head_, tail_); }

// ---- The facade: each public member answers through the protected one of its object.

// A hook body, so that C++ callers may answer it directly for a class that keeps it.
_PyAttr Forwarded(const char* public_, const char* protected_) {
    // The protected member is looked up by name at each call, so a subclass that overrides
    // _isRunning changes isRunning with it. The captured pointer is not copied text: it has to be
    // a string that lives as long as the class.
    return _PyHookProperty(public_, [protected_](h self) -> nb::object { return self.attr(protected_); });
}

constexpr std::pair<const char*, const char*> kFacadeQueries[] = {
    {"isAttachedToFW", "_isAttachedToFW"}, {"isStarted", "_isStarted"},     {"isPendingRun", "_isPendingRun"},
    {"isRunning", "_isRunning"},           {"isDone", "_isDone"},           {"isCanceled", "_isCanceled"},
    {"isFailed", "_isFailed"},             {"isStopping", "_isStopping"},   {"isCanceling", "_isCanceling"},
    {"isAborting", "_isAborting"},         {"isTerminated", "_isTerminated"}, {"taskUID", "_taskUID"},
    {"taskName", "_taskName"},             {"taskConfig", "_taskConfig"}};

nb::object MakeFacadeClass(nb::module_& m_) {
    _PyAttrs attrs = {{"__init__", _PyMethod("__init__", [](h) {})}};
    for (const auto& [publicName, protectedName] : kFacadeQueries)
        attrs.push_back(Forwarded(publicName, protectedName));
    // isTerminating is worked out from _isStopping and _isAborting, the second being read just
    // when the first is false; it does not ask _isTerminating. Stop and Cancel make the same _Stop
    // call and differ in bCancel_ alone, both with bCleanupDriver_ set.
    const _PyAttrs more = {
        {"isDetachedFromFW", _PyProperty([](h self) { return !_PyTruth(self.attr("_isAttachedToFW")); })},
        {"isTerminating", _PyProperty([](h self) { return _PyTruth(self.attr("_isStopping")) || _PyTruth(self.attr("_isAborting")); })},
        {"Start", _PyMethod("Start", [](h self, nb::args args, nb::kwargs kwargs) { return self.attr("_Start")(*args, **kwargs); })},
        {"Stop", _PyMethod("Stop", [](h self) { return self.attr("_Stop")(nb::arg("bCancel_") = false, nb::arg("bCleanupDriver_") = true); })},
        {"Cancel", _PyMethod("Cancel", [](h self) { return self.attr("_Stop")(nb::arg("bCancel_") = true, nb::arg("bCleanupDriver_") = true); })},
        {"Join", _PyMethod("Join", [](h self, h timeout) { return self.attr("_Join")(nb::arg("timeout_") = timeout); },
                           nb::arg("timeout_").none() = nb::none())},
        {"SelfCheck", _PyMethod("SelfCheck", [](h self) { return self.attr("_SelfCheck")(); })}};
    attrs.insert(attrs.end(), more.begin(), more.end());
    // The empty slots keep this class from adding an instance dictionary, which suits a facade
    // without state of its own.
    return _MakePyClass(m_, {.name = "_AbsFwXUnit",
                             .bases = nb::make_tuple(nb::module_::import_(modpath::ifxtasks).attr("_IXUnit")),
                             .attrs = std::move(attrs),
                             .slots = nb::tuple()});
}


// ---- Queries over the driving task and the fields.

nb::object Module(const char* path_) { return nb::module_::import_(path_); }
nb::object Member(const char* module_, const char* cls_, const char* member_) {
    return Module(module_).attr(cls_).attr(member_);
}

// The driving task's property of the second name; the third value without a task.
struct TaskForward {
    const char* name;
    const char* taskProperty;
    bool neutralFalse;  // else None
};
constexpr TaskForward kTaskForwards[] = {
    {"_isStarted", "isStarted", true},
    // The task's own pending-run state: a task that waits to run is not running yet.
    {"_isPendingRun", "isPendingRun", true},
    {"_isRunning", "isRunning", true},
    {"_isDone", "isDone", true},
    {"_isCanceled", "isCanceled", true},
    {"_isFailed", "isFailed", true},
    {"_isStopping", "isStopping", true},
    {"_isCanceling", "isCanceling", true},
    {"_isAborting", "isAborting", true},
    {"_isTerminated", "isTerminated", true},
    {"_isTerminating", "isTerminating", true},
    {"taskEmblem", "taskEmblem", false},
    {"taskError", "taskError", false},
    {"_isAlive", "isAlive", true},
    {"_isPendingStopRequest", "isPendingStopRequest", true},
    {"_isPendingCancelRequest", "isPendingCancelRequest", true},
    {"_lcDynamicTLB", "lcDynamicTLB", false},
    {"_lcCeaseTLB", "lcCeaseTLB", false},
};

_PyAttr TaskForwardAttr(const TaskForward& f_) {
    // The row is copied into the property, and the task is read once into an owned reference: it
    // stays usable even if the field is cleared between the test and the call.
    return _PyHookProperty(f_.name, [f = f_](h self) -> nb::object {
        const nb::object task = _RblTask(self);
        // The neutral value depends on the row: without a task _isRunning gives False, while
        // taskError gives None.
        if (task.is_none())
            return f.neutralFalse ? nb::object(nb::bool_(false)) : nb::none();
        return task.attr(f.taskProperty);
    });
}

constexpr std::pair<const char*, _ERblField> kFieldAccessors[] = {
    {"_dTask", _ERblField::ft}, {"_xcard", _ERblField::xc}, {"_utConn", _ERblField::utc},
    {"_iqueue", _ERblField::iq}, {"_xqueue", _ERblField::xq}};

// The hooks and the capability query that answers for each.
constexpr std::pair<const char*, _ERblApiFuncTag> kDirectCapabilities[] = {
    {"_isProvidingRunExecutable", _ERblApiFuncTag::eRFTRunExecutable},
    {"_isProvidingSetUpRunnable", _ERblApiFuncTag::eRFTSetUpExecutable},
    {"_isProvidingTearDownRunnable", _ERblApiFuncTag::eRFTTearDownExecutable},
    {"_isProvidingOnTimeoutExpired", _ERblApiFuncTag::eRFTOnTimeoutExpired},
    {"_isProvidingOnRunProgressNotification", _ERblApiFuncTag::eRFTOnRunProgressNotification},
    {"_isProvidingProcFwcErrorHandlerCallback", _ERblApiFuncTag::eRFTProcFwcErrorHandlerCallback},
    {"_isProvidingRunCeaseIteration", _ERblApiFuncTag::eRFTRunCeaseIteration},
    {"_isProvidingPrepareCeasing", _ERblApiFuncTag::eRFTPrepareCeasing},
    {"_isProvidingProcessInternalQueue", _ERblApiFuncTag::eRFTProcessInternalQueue},
    {"_isProvidingProcessInternalMsg", _ERblApiFuncTag::eRFTProcessInternalMsg},
    {"_isProvidingCustomManagedInternalQueue", _ERblApiFuncTag::eRFTProcessInternalQueue},
    {"_isProvidingAutoManagedInternalQueue", _ERblApiFuncTag::eRFTProcessInternalMsg},
    {"_isProvidingProcessExternalQueue", _ERblApiFuncTag::eRFTProcessExternalQueue},
    {"_isProvidingProcessExternalMsg", _ERblApiFuncTag::eRFTProcessExternalMsg},
    {"_isProvidingCustomManagedExternalQueue", _ERblApiFuncTag::eRFTProcessExternalQueue},
    {"_isProvidingAutoManagedExternalQueue", _ERblApiFuncTag::eRFTProcessExternalMsg},
};

bool Providing(h self_, _ERblApiFuncTag tag_) {
    // A face without a C++ object provides nothing, so the answer is false and not an error.
    const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self_);
    return rbl && rbl->_IsProviding(tag_);
}

bool IsDispatcher(h self_) {
    const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self_);
    // An unknown type counts as "not a dispatcher", so such a runnable is treated like an ordinary
    // one.
    const std::optional<_ERblType> type = rbl ? rbl->_rblType() : std::nullopt;
    return type && IsFwDispatcherRunnable(*type);
}

nb::object TaskID(h self_) {
    // The emblem is asked for by name, so an override is respected. None comes back both without a
    // task and for a task without an emblem.
    const nb::object emblem = self_.attr("taskEmblem");
    return emblem.is_none() ? nb::none() : emblem.attr("dtaskUID");
}

nb::object DtaskProfile(h self_) {
    // The runnable's own profile wins over that of the task. It is there before a task is bound,
    // which lets the naming and _isAttachedToFW work before the start.
    nb::object profile = _GetField(self_, _ERblField::tp);
    if (!profile.is_none())
        return profile;
    const nb::object task = _RblTask(self_);
    return task.is_none() ? nb::none() : task.attr("_dtaskProfile");
}

nb::object UpdateRunnableName(h self_) {
    // The name is picked in this order: the emblem's, then that of a valid profile, then the name
    // of the class.
    nb::object name = self_.attr("_dtaskName");
    if (name.is_none()) {
        const nb::object profile = DtaskProfile(self_);
        if (!profile.is_none() && _PyTruth(profile.attr("isValid")))
            name = profile.attr("dtaskName");
    }
    // The prefix goes before a found name; the bare class name stays without it.
    const nb::object named = name.is_none() ? ClassName(self_) : Joined(_RblPhrase(_EFwPhraseID::eMisc_TNPrefix_Runnable), name);
    // The result is kept in the field that RunnableName reads, so a later change of the task's
    // name shows after the next call of this function and not before.
    _SetField(self_, _ERblField::rn, named);
    return named;
}

nb::object RunnableName(h self_) {
    // An invalid runnable answers with its class name without touching the kept name. Otherwise
    // the kept name is used and worked out on first need.
    if (_RblIsInvalid(self_))
        return ClassName(self_);
    const nb::object name = _GetField(self_, _ERblField::rn);
    return name.is_none() ? UpdateRunnableName(self_) : name;
}

nb::object LogPrefix(h self_) {
    return Joined(_RblPhrase(_EFwPhraseID::eMisc_LogPrefix_Runnable),
                  _RblPhrase(_EFwPhraseID::eMisc_Shared_FmtStr_010).attr("format")(RunnableName(self_)));
}

nb::object XrNumber(h self_) {
    // A number is given in either case: 0 stands for "no task", so the execution counter in the
    // log prefix can be formatted without a check.
    const nb::object task = _RblTask(self_);
    return task.is_none() ? nb::int_(0) : task.attr("xrNumber");
}

nb::object ToText(h self_, h bCompact_) {
    if (_RblIsInvalid(self_))
        return ClassName(self_);
    const nb::object emblem = self_.attr("taskEmblem");
    const nb::object profile = DtaskProfile(self_);
    if (emblem.is_none() && profile.is_none())
        return ClassName(self_);
    // The emblem goes before the profile. bCompact_ reaches the emblem's text alone; a name from
    // the profile is the same in both forms.
    const nb::object text = emblem.is_none() ? profile.attr("dtaskName") : emblem.attr("ToString")(nb::arg("bCompact_") = bCompact_);
    // A source that gives no text is treated like a missing source: the class name without a
    // prefix.
    if (text.is_none())
        return ClassName(self_);
    return Joined(_RblPhrase(_EFwPhraseID::eMisc_TNPrefix_Runnable), text);
}

nb::object StartableOrNot(h self_) {
    const nb::object task = _RblTask(self_);
    // With a task, it must be valid and not started yet. Without one, a profile is enough, because
    // Start can have the task created from it.
    if (!task.is_none())
        return nb::bool_(_PyTruth(task.attr("isValid")) && !_PyTruth(task.attr("isStarted")));
    return nb::bool_(!_GetField(self_, _ERblField::tp).is_none());
}

nb::object HookAborted(h self_) {
    // Each missing link answers False: no guide, or a guide that has no returned command yet. True
    // needs a recorded command whose isAbort holds.
    const nb::object guide = _GetField(self_, _ERblField::ag);
    if (guide.is_none())
        return nb::bool_(false);
    const nb::object cmd = guide.attr("_xcmdReturn");
    return nb::bool_(!cmd.is_none() && _PyTruth(cmd.attr("isAbort")));
}

// ---- Binding.

void Refuse(_EFwErrorCode code_) { vlogapi::_LogOEC(true, code_); }

void NameTheCard(h self_) {
    // The name is worked out anew even if there is no card, since this also refreshes the name
    // kept for RunnableName.
    const nb::object name = UpdateRunnableName(self_);
    const nb::object card = _GetField(self_, _ERblField::xc);
    if (!card.is_none())
        (void)card.attr("_UpdateUniqueName")(name);
}

void SetTaskProfile(h self_, h fwtPrf_) {
    // None detaches: both queues and the profile are cleared. The task field is left alone and is
    // cleared through SetTask.
    if (fwtPrf_.is_none()) {
        for (const _ERblField field : {_ERblField::iq, _ERblField::xq, _ERblField::tp})
            _SetField(self_, field, nb::none());
        return;
    }
    // The tests run before a field is written, so a refused call leaves the runnable as it was. A
    // profile cannot be replaced directly: the old one has to be cleared with None first, and no
    // task may be bound.
    if (!_PyTruth(fwtPrf_.attr("isValid")))
        return Refuse(_EFwErrorCode::VFE_00106);
    if (!_GetField(self_, _ERblField::tp).is_none())
        return Refuse(_EFwErrorCode::VFE_00107);
    if (!_RblTask(self_).is_none())
        return Refuse(_EFwErrorCode::VFE_00108);
    // With the messaging subsystem disabled both queues stay None, and the comparison of queues
    // and capabilities is left out.
    nb::object iq = nb::none(), xq = nb::none();
    if (!_FwSSCommon::_IsSubsysMsgDisabled()) {
        iq = fwtPrf_.attr("internalQueue");
        xq = fwtPrf_.attr("externalQueue");
        const bool internal = Providing(self_, _ERblApiFuncTag::eRFTProcessInternalQueue) ||
                              Providing(self_, _ERblApiFuncTag::eRFTProcessInternalMsg);
        const bool external = Providing(self_, _ERblApiFuncTag::eRFTProcessExternalQueue) ||
                              Providing(self_, _ERblApiFuncTag::eRFTProcessExternalMsg);
        // A queue and its handler must come together. With a handler but no queue the test reads
        // true == true, and with a queue but no handler false == false: both are refused. A queue
        // with its handler gives false == true and passes, and so does having neither.
        if (iq.is_none() == internal || xq.is_none() == external)
            return Refuse(_EFwErrorCode::VFE_00109);
        // The registry serves the internal filters too: a runnable with an internal queue
        // only would otherwise find none at its first internal filter.
        if (!IsDispatcher(self_) && (internal || external) && _GetField(self_, _ERblField::cbr).is_none())
            _SetField(self_, _ERblField::cbr,
                      Module(modpath::routeregistry).attr("_DispatchRegistry")(nb::arg("bTaskRegistry_") = false));
    }
    // Written after the last refusal. The profile must be in place before NameTheCard, because the
    // name is taken from it while there is no task emblem.
    _SetField(self_, _ERblField::iq, iq);
    _SetField(self_, _ERblField::xq, xq);
    _SetField(self_, _ERblField::tp, fwtPrf_);
    NameTheCard(self_);
}

// A task of the framework's own class (core_) answers in C++; any other through its faces.
nb::object TaskProfileOf(h task_, _CoreTask* core_) {
    if (core_ == nullptr)
        return task_.attr("_daprofile");
    // An invalid task gives None. SetTask has already made sure that the runnable's own profile is
    // not None, so its identity test then fails and the task is refused.
    return core_->_isInvalid() ? nb::none() : core_->_profilePy();
}

// Whether the task's error holder refuses the binding: none, or a fatal error recorded.
bool TaskErrorRefuses(h task_, _CoreTask* core_) {
    if (core_ != nullptr) {
        // The shared pointer keeps the error holder alive for the two queries. The Python route
        // below asks the same three things by name.
        const std::shared_ptr<_CoreTaskError> error = core_->taskError();
        return !error || error->isFatalError() || error->isNoImpactFatalErrorByFrcLinkage();
    }
    const nb::object error = task_.attr("taskError");
    return error.is_none() || _PyTruth(error.attr("isFatalError")) || _PyTruth(error.attr("isNoImpactFatalErrorByFrcLinkage"));
}

void SetTask(h self_, h coretask_) {
    // None unbinds the task and leaves the profile and the queues, so a task with the same profile
    // can be bound afterwards.
    if (coretask_.is_none()) {
        _SetField(self_, _ERblField::ft, nb::none());
        return;
    }
    // A bound task is not replaced: the field must be cleared with None first. The profile test
    // that follows makes SetTaskProfile a precondition of this call.
    if (!_RblTask(self_).is_none())
        return Refuse(_EFwErrorCode::VFE_00101);
    const nb::object profile = _GetField(self_, _ERblField::tp);
    if (profile.is_none())
        return Refuse(_EFwErrorCode::VFE_00102);
    // Empty for a task that is not of the framework's plain class; both helpers below then ask its
    // Python face. The static cast relies on _RblPlainTaskPart giving a part for plain tasks
    // alone.
    const std::shared_ptr<_CoreTask> core = std::static_pointer_cast<_CoreTask>(_RblPlainTaskPart(coretask_));
    // Compared by identity: the task must carry the very profile object given to SetTaskProfile,
    // and an equal one does not do.
    if (!TaskProfileOf(coretask_, core.get()).is(profile))
        return Refuse(_EFwErrorCode::VFE_00103);
    if (TaskErrorRefuses(coretask_, core.get()))
        return Refuse(_EFwErrorCode::VFE_00104);
    // Bound before the handler's set-up, which reads the emblem, error and run number
    // through the task.
    _SetField(self_, _ERblField::ft, coretask_);
    _PyPcSetUp(self_, _GetField(self_, _ERblField::md));
    // The binding made above is taken back when the handler does not know its listener after the
    // set-up. Otherwise the card gets the name that the task's emblem now supplies.
    if (!_PyPcIsForeignListenerKnown(self_)) {
        _SetField(self_, _ERblField::ft, nb::none());
        Refuse(_EFwErrorCode::VFE_00105);
    } else {
        NameTheCard(self_);
    }
    const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self_);
    const std::optional<_ERblType> type = rbl ? rbl->_rblType() : std::nullopt;
    const nb::object card = _GetField(self_, _ERblField::xc);
    // The start arguments are recorded on the card for a runnable whose type is known and is no
    // XTask runnable.
    if (type && !IsXTaskRunnable(*type) && !card.is_none()) {
        const nb::object builtins = Module("builtins");
        const nb::object args = profile.attr("args"), kwargs = profile.attr("kwargs");
        // The profile may hold None for either part, and unpacking needs something to unpack: None
        // becomes an empty tuple or dict. With args [1, 2] and kwargs None the card is called with
        // 1, 2 and no keywords.
        const nb::object positional = args.is_none() ? nb::object(nb::tuple()) : builtins.attr("tuple")(args);
        const nb::object keywords = kwargs.is_none() ? nb::object(nb::dict()) : builtins.attr("dict")(kwargs);
        (void)card.attr("_SetStartArgs")(*positional, **keywords);
    }
}

nb::object TaskOr(h self_, const char* property_, nb::object neutral_) {
    const nb::object task = _RblTask(self_);
    return task.is_none() ? neutral_ : task.attr(property_);
}

void CallOnTask(h self_, const char* method_, h arg_) {
    // The task's phase and context setters come through here. Without a task the call has no
    // effect and reports nothing.
    const nb::object task = _RblTask(self_);
    if (!task.is_none())
        (void)task.attr(method_)(arg_);
}

// ---- Filters and the task's end states.

bool ForwardFilterRequest(h self_, h routeFilter_, h callback_, h bAdd_) {
    // These states are an expected "no" and give false without a report, while the wrong uses
    // below go through refused, which logs a code first.
    if (_FwSSCommon::_IsSubsysMsgDisabled() || _RblIsInvalid(self_) || _RblInLcCeaseMode(self_))
        return false;
    const auto refused = [](_EFwErrorCode code_) {
        Refuse(code_);
        return false;
    };
    if (IsDispatcher(self_))
        return refused(_EFwErrorCode::VFE_00116);
    const nb::object filterClass = Module(modpath::routefilter).attr("_DispatchFilter");
    // The instance check gives -1 with an exception set when it fails itself. That counts as "no
    // filter", and the pending exception is cleared before the report so that it cannot surface in
    // a later Python call. isValid is read just for a real filter.
    if (PyObject_IsInstance(routeFilter_.ptr(), filterClass.ptr()) != 1 || !_PyTruth(routeFilter_.attr("isValid"))) {
        PyErr_Clear();
        return refused(_EFwErrorCode::VFE_00117);
    }
    if (_PyTruth(routeFilter_.attr("isCustomMessageFilter")))
        return refused(_EFwErrorCode::VFE_00118);
    // The filter itself decides the direction, and with it the capability needed, the signature
    // check and the registry.
    const bool internal = _PyTruth(routeFilter_.attr("isInternalMessageFilter"));
    const nb::object signatures = Module(modpath::sigprobe).attr("_CallableSignature");
    if (internal) {
        if (!_PyTruth(self_.attr("_isProvidingInternalQueue")))
            return refused(_EFwErrorCode::VFE_00119);
        // A callback is optional. One whose signature does not match gives false with no report
        // from this function.
        if (!callback_.is_none() && !_PyTruth(signatures.attr("IsSignatureMatchingProcessInternalMessageCallback")(callback_)))
            return false;
    } else {
        if (!_PyTruth(self_.attr("_isProvidingExternalQueue")))
            return refused(_EFwErrorCode::VFE_00120);
        if (!callback_.is_none() && !_PyTruth(signatures.attr("IsSignatureMatchingProcessExternalMessageCallback")(callback_)))
            return false;
    }
    const bool add = _PyTruth(bAdd_);
    // Internal filters go to the runnable's own registry, which SetTaskProfile creates; external
    // ones go to the shared dispatcher.
    const nb::object registry = internal ? _GetField(self_, _ERblField::cbr) : _RblDispatcher();
    // Direction and bAdd_ pick one of four methods: an internal removal calls
    // _EraseDispatchFilter, an external addition _RegisterAgentDispatchFilter.
    const char* op = internal ? (add ? "_InsertDispatchFilter" : "_EraseDispatchFilter")
                              : (add ? "_RegisterAgentDispatchFilter" : "_DeregisterAgentDispatchFilter");
    if (registry.is_none())
        return false;  // no registry to ask: nothing registered or removed
    const bool res = _PyTruth(registry.attr(op)(routeFilter_, self_, nb::arg("callback_") = callback_));
    // A removal request uses up the filter whatever the registry answered, so the caller must not
    // use it again. The early returns above leave it untouched.
    if (!add)
        (void)routeFilter_.attr("CleanUp")();
    return res;
}

bool WithdrawDefaultFilter(h self_) {
    // A default filter is a matter of external messages, so a runnable without an external queue,
    // like a dispatcher, has none to withdraw.
    if (_FwSSCommon::_IsSubsysMsgDisabled() || IsDispatcher(self_) || !_PyTruth(self_.attr("_isProvidingExternalQueue")))
        return false;
    const nb::object dispatcher = _RblDispatcher();
    if (dispatcher.is_none() || !_PyTruth(dispatcher.attr("isRunning")))
        return false;
    // A new filter is made for this task's ID just to carry the removal request.
    // ForwardFilterRequest cleans it up once the registry has been asked.
    const nb::object filter =
        Module(modpath::routefilter).attr("_DispatchFilter").attr("_CreateDefaultDispatchFilter")(nb::arg("receiverID_") = TaskID(self_));
    if (filter.is_none())
        return false;
    return ForwardFilterRequest(self_, filter, nb::none(), nb::bool_(false));
}

nb::object SetTaskPhase(h self_, h newState_) {
    const nb::object states = Module(modpath::taskphase).attr("_TaskPhase").attr("_EState");
    // A value of another type, a missing task and a task without an emblem all give None, without
    // a report from here.
    if (!_BaseKit::_IsInstance(newState_, states, true))
        return nb::none();
    const nb::object task = _RblTask(self_);
    if (task.is_none() || task.attr("taskEmblem").is_none())
        return nb::none();
    // Compares by number and so relies on the order of the states: those below eProcessingCanceled
    // are refused, and that one and the later ones are passed on.
    if (nb::cast<int>(newState_.attr("value")) < static_cast<int>(_ETaskState::eProcessingCanceled)) {
        Refuse(_EFwErrorCode::VFE_00110);
        return nb::none();
    }
    // The filter is withdrawn before the phase changes, so that messages stop being routed to a
    // task about to end. The result is ignored: a filter that is already gone must not hold up the
    // phase change.
    if (!_PyTruth(self_.attr("isTerminating")) && !IsDispatcher(self_))
        (void)WithdrawDefaultFilter(self_);
    return task.attr("_CheckSetTaskPhase")(newState_);
}

// ---- Start, stop, join and self check, through the task manager.

nb::object TaskManager() { return Module(modpath::taskdirector).attr("_TaskDirector")(); }

nb::object Start(h self_, nb::args, nb::kwargs) {
    // A refused start gives None, while False means that the manager was missing or did not start
    // or create the task. The arguments of the call are not used; a task gets its own from the
    // profile.
    if (!_PyTruth(self_.attr("_isStartable"))) {
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00007);
        return nb::none();
    }
    const nb::object task = _RblTask(self_);
    const nb::object profile = _GetField(self_, _ERblField::tp);
    // _isStartable is asked by name and can be overridden, so its yes does not prove that there is
    // something to start. Both fields are tested again here.
    if (task.is_none() && profile.is_none()) {
        Refuse(_EFwErrorCode::VFE_00121);
        return nb::none();
    }
    const nb::object mgr = TaskManager();
    if (mgr.is_none())
        return nb::bool_(false);
    // A task already bound is started by its ID. Without one, the manager creates a task from the
    // profile and starts it in the same call, and a result other than None counts as success.
    if (!task.is_none())
        return nb::bool_(_PyTruth(mgr.attr("StartTask")(task.attr("dtaskUID"))));
    return nb::bool_(!mgr.attr("CreateTask")(nb::arg("fwtPrf_") = profile, nb::arg("bStart_") = true).is_none());
}

void Stop(h self_, h bCancel_, h bCleanupDriver_) {
    const nb::object task = _RblTask(self_);
    // Without a task there is nothing to stop, and the queue processing is not woken either.
    if (task.is_none())
        return;
    const nb::object mgr = TaskManager();
    // Both flags are reduced to plain bools. bCleanupDriver_ travels on as bRemoveTask_, so a stop
    // with the default also asks the manager to remove the task.
    if (!mgr.is_none())
        (void)mgr.attr("StopTask")(TaskID(self_), nb::arg("bCancel_") = _PyTruth(bCancel_),
                                   nb::arg("bRemoveTask_") = _PyTruth(bCleanupDriver_));
    // Comes after the stop request: a wait woken before it would find nothing new and go back to
    // waiting.
    _RblWakeQueueProcessing(self_);  // a message-driven wait sees the request at once
}

void Join(h self_, h timeout_) {
    const nb::object task = _RblTask(self_);
    if (task.is_none())
        return;
    // Such a task is reported and not joined, and the caller returns at once instead of waiting.
    if (_PyTruth(task.attr("isEnclosingStartupThread"))) {
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00008);
        return;
    }
    // None is handed to JoinTask as it is. Any other value first has to become a timeout object.
    nb::object timeout = nb::none();
    if (!timeout_.is_none()) {
        timeout = Module(modpath::gdeadline).attr("_Timeout").attr("CreateTimeout")(timeout_);
        if (timeout.is_none())
            return;  // refused and reported: never a join without limit the caller did not ask for
    }
    const nb::object mgr = TaskManager();
    if (!mgr.is_none())
        (void)mgr.attr("JoinTask")(TaskID(self_), nb::arg("timeout_") = timeout);
}

bool SelfCheck(h self_) {
    if (_RblIsInvalid(self_))
        return false;
    const nb::object task = _RblTask(self_);
    // A valid runnable without a task passes the check, since there is no task to find at fault.
    // With a task, the answer is true unless the result says _isScrNOK.
    return task.is_none() || !_PyTruth(task.attr("_SelfCheckTask")().attr("_isScrNOK"));
}

// ---- Feasibility, cease block and exceptions.

nb::object Feasibility(h self_, h errLog_) { return nb::cast(_RblFeasibility(self_, _AbsRunnableOf(self_).get(), errLog_)); }

nb::object OnTENotification(h self_, h errLog_) {
    if (_RblIsInvalid(self_) || _RblInLcCeaseMode(self_))
        return nb::bool_(false);
    // This query can have an effect of its own: when processing is not feasible and the error
    // belongs to this task, _RblFeasibility updates the error's impact before False is returned.
    if (!_PyTruth(Feasibility(self_, errLog_).attr("isFeasible")))
        return nb::bool_(false);
    return self_.attr("_AddError")(errLog_);
}

nb::object CreateCeaseTLB(h self_, h bEnding_) {
    const nb::object task = _RblTask(self_);
    if (task.is_none())
        return nb::none();
    nb::object block = task.attr("CreateLcCeaseTLB")(_GetField(self_, _ERblField::md), bEnding_);
    // Wakes the wait after the block has been made, so that the woken loop already finds it.
    // Without a task there is neither a block nor a wake-up.
    _RblWakeQueueProcessing(self_);  // a message-driven wait sees the cease mode at once
    return block;
}

void UpdateCeaseTLB(h self_, h bEnding_) {
    // Read by name, so an overridden _lcCeaseTLB is used. Without a block there is no state to
    // update.
    const nb::object block = self_.attr("_lcCeaseTLB");
    if (!block.is_none())
        (void)block.attr("UpdateCeaseState")(bEnding_);
}

nb::object HandleXcp(h self_, h xcp_, h bCaughtByApiXtor_) {
    const nb::object task = _RblTask(self_);
    // With no task to handle the exception, the command is derived from the runnable's state
    // alone, and xcp_ is not looked at.
    if (task.is_none())
        return nb::cast(MapPyExecState2ExecCmdID(self_));
    return task.attr("_HandleXcp")(xcp_, bCaughtByApiXtor_);
}

// ---- Construction.

void Construct(h self_, h rblType_, h utaskConn_, h rblXM_, h runLogAlert_, h txCard_, h doSkipSetup_) {
    // The C++ object is attached before _Init runs, so code that looks it up from the face during
    // the set-up already finds it.
    auto rbl = std::make_shared<_AbsRunnable>();
    _AttachFwObject(self_, rbl);
    // A slot that was not assigned raises when it is read. Setting each field to None first lets
    // the queries work on a runnable that is half built or whose set-up is skipped.
    for (const _ERblField field : kRblFieldsInOrder)
        _SetField(self_, field, nb::none());
    // With doSkipSetup_ true the result is a shell: the C++ object is attached and each field is
    // None, but the other arguments are ignored.
    if (!_PyTruth(doSkipSetup_))
        rbl->_Init(self_, rblType_, utaskConn_, rblXM_, runLogAlert_, txCard_);
}

nb::object MakeRunnableClass(nb::module_& m_, const _RunnableNestedClasses& nested_) {
    // Both helpers let a parameter take None. They differ in that an optional one may also be left
    // out.
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    const auto required = [](const char* name_) { return nb::arg(name_).none(); };
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"_RunnableExecutionPlan", nb::borrow(nested_.plan)},
        {"_RunnableExecutorTable", nb::borrow(nested_.table)},
        {"_ARBackLogItem", nb::borrow(nested_.item)},
        {"GetMCApiMNL", _PyClassMethod("GetMCApiMNL", [](h cls) { return cls.attr("_GetMCApiMNL")(); })},
        {"_AbsRunnable__FwDispRbl", nb::none()},
        {"__init__", _PyMethod("__init__", &Construct, optional("rblType_"), optional("utaskConn_"), optional("rblXM_"),
                               optional("runLogAlert_"), optional("txCard_"), nb::arg("doSkipSetup_").none() = false)},
        {"__eq__", _PyMethod("__eq__", [](h self, h other) { return !other.is_none() && self.is(other); }, required("other_"))},
        {"_isAttachedToFW",
         _PyProperty([](h self) { return !_RblIsInvalid(self) && !DtaskProfile(self).is_none(); })},
        {"_taskUID", _PyProperty(&TaskID)},
        {"_taskName", _PyProperty(&RunnableName)},
        {"_taskConfig", _PyProperty([](h self) {
             const nb::object conn = _GetField(self, _ERblField::utc);
             return conn.is_none() ? nb::none() : conn.attr("_taskConfig");
         })},
        {"_Start", _PyMethod("_Start", &Start)},
        {"_Stop", _PyMethod("_Stop", &Stop, nb::arg("bCancel_").none() = false, nb::arg("bCleanupDriver_").none() = true)},
        {"_Join", _PyMethod("_Join", &Join, optional("timeout_"))},
        {"_SelfCheck", _PyMethod("_SelfCheck", &SelfCheck)},
        {"_ToString", _PyMethod("_ToString", &ToText, nb::arg("bCompact_").none() = true)},
        {"_isProvidingInternalQueue", _PyProperty([](h self) {
             return _PyTruth(self.attr("_isProvidingProcessInternalQueue")) || _PyTruth(self.attr("_isProvidingProcessInternalMsg"));
         })},
        {"_isProvidingExternalQueue", _PyProperty([](h self) {
             return _PyTruth(self.attr("_isProvidingProcessExternalQueue")) || _PyTruth(self.attr("_isProvidingProcessExternalMsg"));
         })},
        _PyHookProperty("xrNumber", [](h self) -> nb::object { return self.attr("_xrNumber"); }),
        {"OnTimeoutExpired", _PyMethod("OnTimeoutExpired", [](h, nb::args, nb::kwargs) { return _EExecutionCmdID::eStopOrNOK; })},
        {_PyHookProperty("_isInvalid", &_RblIsInvalid)},
        {"_isStartable", _PyProperty(&StartableOrNot)},
        {_PyHookProperty("_isInLcCeaseMode", &_RblInLcCeaseMode)},
        {"_isSelfManagingInternalQueue", _PyProperty([](h) { return false; })},
        {"_isSelfManagingExternalQueue", _PyProperty([](h) { return false; })},
        {"_hpKA", _PyProperty(&HookAborted)},
        _PyHookProperty("_rblType", [](h self) {
            // A face without a C++ object has no type and answers None, just like a runnable whose
            // type is not set.
            const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self);
            return rbl ? rbl->_rblType() : std::nullopt;
        }),
        {"_dtaskName", _PyProperty([](h self) {
             const nb::object emblem = self.attr("taskEmblem");
             return emblem.is_none() ? nb::none() : emblem.attr("dtaskName");
         })},
        {"_logPrefixCtr", _PyProperty([](h self) {
             return Joined(LogPrefix(self), _RblPhrase(_EFwPhraseID::eMisc_LogPrefix_ExecCounter).attr("format")(XrNumber(self)));
         })},
        {"_runnableName", _PyProperty(&RunnableName)},
        _PyHookProperty("_utAgent", [](h self) {
            const nb::object conn = _GetField(self, _ERblField::utc);
            return conn.is_none() ? nb::none() : conn.attr("_utAgent");
        }),
        _PyHookProperty("_xrNumber", &XrNumber),
        _PyStaticAttr("_GetMCApiMNL", [] { return nb::none(); }),
        _PyHookAttr("_CleanUp", [](h self) { Carried(self)->_CleanUp(); }, _PyLockSelf),
        _PyHookAttr("_IncEuRNumber", [](nb::handle self) { _RblIncRunNumber(self); }),
        {"_GetTaskXPhase", _PyMethod("_GetTaskXPhase", [](h self) { return TaskOr(self, "taskXPhase", nb::cast(_ETaskXPhaseID::eNA)); })},
        {"_GetTaskApiContext",
         _PyMethod("_GetTaskApiContext", [](h self) { return TaskOr(self, "taskApiContext", nb::cast(_ETaskApiContextID::eDontCare)); })},
        {"_GetDataMutex", _PyMethod("_GetDataMutex", [](h self) { return _GetField(self, _ERblField::md); })},
        {"_RblSetTaskXPhase", _PyMethod("_RblSetTaskXPhase", [](h self, h id) { CallOnTask(self, "_SetTaskXPhase", id); },
                                        required("xphaseID_"))},
        {"_RblSetTaskAContext", _PyMethod("_RblSetTaskAContext", [](h self, h id) { CallOnTask(self, "_SetTaskApiContext", id); },
                                          required("eACtxID_"))},
        _PyHookAttr("_RblSetTask", &SetTask, required("coretask_")),
        {"_RblSetTaskProfile", _PyMethod("_RblSetTaskProfile", &SetTaskProfile, required("fwtPrf_"))},
        {"_RblSetStopSyncSem", _PyMethod("_RblSetStopSyncSem", [](h, h) {}, required("semStop_"))},
        {"_SetTaskPhase", _PyMethod("_SetTaskPhase", &SetTaskPhase, required("newState_"))},
        {"_CreateCeaseTLB", _PyMethod("_CreateCeaseTLB", &CreateCeaseTLB, nb::arg("bEnding_").none() = false)},
        {"_UpdateCeaseTLB", _PyMethod("_UpdateCeaseTLB", &UpdateCeaseTLB, required("bEnding_"))},
        {"_CheckNotifyLcFailure", _PyMethod("_CheckNotifyLcFailure", [](h self) -> nb::object {
             const nb::object task = _RblTask(self);
             return task.is_none() ? nb::bool_(false) : task.attr("_CheckNotifyLcFailure")();
         })},
        {"_HandleXcp", _PyMethod("_HandleXcp", &HandleXcp, required("xcp_"), nb::arg("bCaughtByApiXtor_").none() = true)},
        {"_OnTENotification", _PyMethod("_OnTENotification", &OnTENotification, required("errLog_"))},
        _PyHookAttr("_GetProcessingFeasibility", &Feasibility, optional("errLog_")),
        {"_AbsRunnable__taskID", _PyProperty(&TaskID)},
        {"_AbsRunnable__dtaskProfile", _PyProperty(&DtaskProfile)},
        {"_AbsRunnable__logPrefix", _PyProperty(&LogPrefix)},
        {"_AbsRunnable__UpdateRunnableName", _PyMethod("__UpdateRunnableName", &UpdateRunnableName)},
        {"_AbsRunnable__ForwardDispatchFilterRequest",
         _PyMethod("__ForwardDispatchFilterRequest", &ForwardFilterRequest, required("routeFilter_"), optional("callback_"),
                   nb::arg("bAdd_").none() = true)},
    };
    // The pointers in the table rows are kept by the properties, which works because the rows and
    // their texts are constants of the program.
    for (const TaskForward& f : kTaskForwards)
        attrs.push_back(TaskForwardAttr(f));
    for (const auto& [name, field] : kFieldAccessors)
        attrs.push_back(_PyHookProperty(name, [field = field](h self) { return _GetField(self, field); }));
    // Some names share a tag and so give the same answer: _isProvidingProcessInternalQueue and
    // _isProvidingCustomManagedInternalQueue both ask for eRFTProcessInternalQueue.
    for (const auto& [name, tag] : kDirectCapabilities)
        attrs.push_back({name, _PyProperty([tag = tag](h self) { return Providing(self, tag); })});
    // The elements of a braced list are constant, so each group is copied into more. The entries
    // of that copy may then be moved out.
    for (_PyAttrs more : {_RblMessagingAttrs(), _RblQueueAttrs(), _RblReactionAttrs(), _RblRunAttrs()})
        for (_PyAttr& attr : more)
            attrs.push_back(std::move(attr));
    // Slots and the None values in Construct come from the same list of fields, so a field added
    // there gets both its place and its first value.
    nb::list slots;
    for (const _ERblField field : kRblFieldsInOrder)
        slots.append(_RblFieldSlot(field));
    // Both base classes are imported while this class is made, so their modules must not need the
    // finished _AbsRunnable at import.
    const nb::object ifs = Module(modpath::ifroutebroker).attr("_IDispAgent");
    const nb::object handler = Module(modpath::pcfaulthandler).attr("_PcFaultHandler");
    // The order of the bases settles name clashes: the agent interface is searched before the
    // error handler, and the facade last. What this class defines itself goes before all three.
    return _MakePyClass(m_, {.name = "_AbsRunnable",
                             .bases = nb::make_tuple(ifs, handler, xunitFacadeClass.Get()),
                             .attrs = std::move(attrs),
                             .slots = nb::list(slots)});
}

}  // namespace

_EProcessingFeasibilityID _RblFeasibility(h self_, const _AbsRunnable* rbl_, h errLog_, std::optional<bool>* failureState_) {
    using F = _EProcessingFeasibilityID;
    using Q = _ELcClientQuery;
    // The first reason that applies wins, so the order of the tests is part of the result: a
    // runnable that is aborting and also in cease mode is reported as eAborting. The null test
    // must stay first, since the later branches use rbl_.
    F res = F::eFeasible;
    if (!rbl_ || rbl_->_isInvalid())
        res = F::eUnfeasible;
    else if (_PyLcClientAsks(self_, *rbl_, Q::eIsLcDelegateModeShutdown))
        res = F::eLcDelegateUnavailable;
    else if (!_PyLcClientAsks(self_, *rbl_, Q::eIsLcCoreOperable))
        res = F::eLcCoreInoperable;
    else if (_PyTakesHookBody(self_, "_isAborting") ? _RblTaskIs(self_, _ERblTaskPredicate::eIsAborting) : _PyTruth(self_.attr("_isAborting")))
        res = F::eAborting;
    else if (_RblInLcCeaseMode(self_)) {
        // A hub runnable is the exception: in cease mode it still counts as feasible while its
        // task's cease state says _isCeasing, so it can go on working during that stage. The type
        // is optional and is tested before use.
        const bool hub = rbl_->_rblType() && IsFwHubRunnable(*rbl_->_rblType());
        if (!(hub && _PyTruth(_RblTask(self_).attr("ceaseTLBState").attr("_isCeasing"))))
            res = F::eInCeaseMode;
    }
    nb::object view = nb::none();
    bool failureState = false;
    if (res == F::eFeasible) {
        // Asked just when nothing else stands in the way. In the other cases failureState_ is not
        // written, so a caller can tell "not asked" from false.
        failureState = _PyLcClientAsks(self_, *rbl_, Q::eHasLcAnyFailureState);
        if (failureState_ != nullptr)
            *failureState_ = failureState;
    }
    if (failureState) {
        const nb::object compID = _GetField(self_, _ERblField::t).attr("toLcCompID");
        // A failure state somewhere is not enough to refuse: the result changes when a view comes
        // back for this runnable's own component. With None it stays feasible.
        view = self_.attr("_PcGetLcCompFrcView")(compID, _RblTask(self_));
        if (!view.is_none())
            res = F::eOwnLcCompFailureSet;
    }
    // An error without impact turns a feasible result into eUnfeasible. Traced through: a healthy
    // runnable given such an error has eFeasible up to here, leaves with eUnfeasible and, if the
    // error is its own, also passes through the update below.
    if (res == F::eFeasible && !errLog_.is_none() && _PyTruth(errLog_.attr("hasNoErrorImpact")))
        res = F::eUnfeasible;
    // Must follow the test above, which can still change the result. The impact is updated for an
    // error of this very task alone; one that belongs to another task is left as it is.
    if (res != F::eFeasible && !errLog_.is_none() && _PyTruth(errLog_.attr("IsMyTaskError")(TaskID(self_))))
        (void)errLog_.attr("_UpdateErrorImpact")(Member(modpath::logconsts, "_EErrorImpact", "eNIByOwnerCondition"));
    // The view was fetched for this decision, so it is cleaned up here once the result is settled.
    if (!view.is_none())
        (void)view.attr("CleanUp")();
    return res;
}

nb::handle _AbsRunnableClass() {
    return runnableClass.GetOrImport(modpath::absrunner);
}

void _RblBindTask(h rbl_, h coretask_) {
    // The direct call saves the way through Python, but just for a class that keeps the
    // framework's body; an overridden _RblSetTask is called by name.
    if (_PyTakesHookBody(rbl_, "_RblSetTask"))
        SetTask(rbl_, coretask_);
    else
        (void)rbl_.attr("_RblSetTask")(coretask_);
}

nb::object _RblBoundTask(h rbl_) {
    // Same rule as for the binding: the field is read directly unless the class has its own
    // _dTask.
    return _PyTakesHookBody(rbl_, "_dTask") ? _RblTask(rbl_) : nb::object(rbl_.attr("_dTask"));
}

std::shared_ptr<_AbsRunnable> _AbsRunnableOf(h rbl_) noexcept {
    return _FwObjectOf<_AbsRunnable>(rbl_);
}

void _BindAbsRunnable(nb::module_& m_) {
    (void)xunitFacadeClass.BindOnce(MakeFacadeClass(m_));
    // The facade bound above is a base of _AbsRunnable, and the nested classes become its
    // attributes, so both must exist before the runnable class is made.
    const _RunnableNestedClasses nested = _BindRunnableNested(m_);
    (void)runnableClass.BindOnce(MakeRunnableClass(m_, nested));
}

}  // namespace velmor
