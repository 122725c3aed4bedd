// The Python class _AbsCoreTask over its C++ task. The bases are _PcFaultHandler and
// _ICoreTask, in this order, so the class's own members come first in the lookup, then
// the error handler's, then the interface's. Its instance carries one C++ object, the
// error handler, which keeps the task (_AbsCoreTaskPyPart).
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_class_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_hooks_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using AcorePyTask = _AbsCoreTaskPyPart;

constexpr const char* kAcoreClassName = "_AbsCoreTask";

// Goes from the Python object to the error handler it carries, and from there to the handler's
// owner part. The answer is null both for an object that carries no handler and for a handler
// whose owner is another kind of part, so a caller that gets a foreign object can test the result
// instead of catching an exception.
std::shared_ptr<AcorePyTask> AcorePartOf(h self_) noexcept {
    // The handler is held in a local shared pointer, so it stays alive while its owner part is
    // read from it.
    const std::shared_ptr<_PcFaultHandler> eh = _FwObjectOf<_PcFaultHandler>(self_);
    return eh ? std::dynamic_pointer_cast<AcorePyTask>(_PcOwnerPartOf(*eh)) : nullptr;
}

// The raising form of AcorePartOf, for the members of the class. A Python subclass whose
// `__init__` does not call this one leaves the instance without a handler, and the first use then
// ends in this TypeError. The lambdas below dereference the result without a test, so it must not
// return null.
std::shared_ptr<AcorePyTask> AcorePart(h self_) {
    std::shared_ptr<AcorePyTask> part = AcorePartOf(self_);
    if (!part)
        throw nb::type_error("_AbsCoreTask: the object was never initialised");
    // Handed out as an owning pointer: in `get(*AcorePart(self))` the temporary lives until the
    // end of the full expression, which keeps the task alive while the query runs.
    return part;
}

// Tests whether a value is present, not whether it is zero: run number 0, the first run, reaches
// Python as 0, and an empty optional as None.
template <class T>
nb::object AcoreOpt(const std::optional<T>& v_) {
    return v_ ? nb::cast(*v_) : nb::none();
}

// An argument of an enumeration type: its member, or TypeError.
template <class E>
E AcoreEnumArg(h v_, const char* name_) {
    // Only a start value for the cast to overwrite. A failed cast throws below, so this value is
    // not returned in place of a real argument.
    E e{};
    // The last argument turns nanobind's implicit conversions off. A failed cast answers false
    // instead of raising, so the TypeError can name the argument.
    if (!nb::try_cast(v_, e, false))
        throw nb::type_error((std::string(name_) + ": a member of the enumeration is required").c_str());
    return e;
}

// For fields that may be empty. None is sorted out before AcoreEnumArg sees it, because that
// function would refuse it; the empty optional is what the field setters take for no value.
template <class E>
std::optional<E> AcoreOptEnumArg(h v_, const char* name_) {
    return v_.is_none() ? std::nullopt : std::optional(AcoreEnumArg<E>(v_, name_));
}

// A carried object of type T, None for null; anything else is TypeError.
template <class T, class Of>
std::shared_ptr<T> AcoreObjArg(h v_, const char* name_, Of of_) {
    // None is answered before of_ is asked, so a null from of_ can mean one thing only: the object
    // is of the wrong class.
    if (v_.is_none())
        return nullptr;
    // of_ finds the C++ object that the Python object carries. The result shares ownership with
    // it, so a field that stores it does not depend on the Python object staying alive.
    std::shared_ptr<T> obj = of_(v_);
    if (!obj)
        throw nb::type_error((std::string(name_) + ": an object of the expected class or None is required").c_str());
    return obj;
}

// Narrows in two steps: _LockResOf finds the lock resource, then the dynamic cast accepts a _Mutex
// only. Another kind of lock resource becomes null here, and AcoreObjArg refuses it with the same
// TypeError as an unrelated object.
std::shared_ptr<_Mutex> AcoreMutexArg(h v_, const char* name_) {
    return AcoreObjArg<_Mutex>(v_, name_, [](h m) { return std::dynamic_pointer_cast<_Mutex>(_LockResOf(m)); });
}

// Null is answered here as None and does not reach _FaceOf. cls_ is the Python class the object is
// to be shown as.
template <class T>
nb::object AcoreFace(const std::shared_ptr<T>& obj_, h cls_) {
    return obj_ ? _FaceOf<T>(obj_, cls_) : nb::none();
}

// The subclass's hook value, None when the class gives none. Bounded: an override that
// reads the query back nests only as deep as the host allows.
nb::object AcoreHookValue(h self_, const char* hook_) {
    // The scope needs a name: an unnamed temporary would end before the next line, and the lookup
    // would run unbounded.
    const _PyRecursionScope bounded(" in a task hook");
    // The hook is read as an attribute and not called, so a subclass gives these hooks as
    // properties or plain values. A method put there would come back as a bound method.
    return nb::getattr(self_, hook_, nb::none());
}

// ---- Queries of one kind each, written once as data.

struct AcoreFlagQuery {
    // One row per read-only property: the Python name and the function that answers it. The
    // lambdas capture nothing, so they convert to plain function pointers and the table can be
    // constexpr.
    const char* name;
    bool (*get)(AcorePyTask&);
};
// The rows may stand in any order, since AcoreSortMembers arranges the class afterwards. A new row
// also needs its name in kAcoreMemberOrder, or it lands behind all listed members. The lambdas add
// no validity test of their own; what an invalid task answers is decided in the C++ query.
constexpr AcoreFlagQuery kAcoreFlags[] = {
    {"isAlive", [](AcorePyTask& t) { return t.isAlive(); }},
    {"isStarted", [](AcorePyTask& t) { return t.isStarted(); }},
    {"isPendingRun", [](AcorePyTask& t) { return t.isPendingRun(); }},
    {"isRunning", [](AcorePyTask& t) { return t.isRunning(); }},
    {"isDone", [](AcorePyTask& t) { return t.isDone(); }},
    {"isCanceled", [](AcorePyTask& t) { return t.isCanceled(); }},
    {"isFailed", [](AcorePyTask& t) { return t.isFailed(); }},
    {"isTerminating", [](AcorePyTask& t) { return t.isTerminating(); }},
    {"isTerminated", [](AcorePyTask& t) { return t.isTerminated(); }},
    {"isStopping", [](AcorePyTask& t) { return t.isStopping(); }},
    {"isCanceling", [](AcorePyTask& t) { return t.isCanceling(); }},
    {"isPendingStopRequest", [](AcorePyTask& t) { return t.isPendingStopRequest(); }},
    {"isPendingCancelRequest", [](AcorePyTask& t) { return t.isPendingCancelRequest(); }},
    {"isValid", [](AcorePyTask& t) { return t.isValid(); }},
    {"isFwHub", [](AcorePyTask& t) { return t.isFwHub(); }},
    {"isCurrentTask", [](AcorePyTask& t) { return t.isCurrentTask(); }},
    {"isErrorFree", [](AcorePyTask& t) { return t.isErrorFree(); }},
    {"isEnclosingPyThread", [](AcorePyTask& t) { return t.isEnclosingPyThread(); }},
    {"isEnclosingStartupThread", [](AcorePyTask& t) { return t.isEnclosingStartupThread(); }},
    {"isAutoStartEnclHThrdEnabled", [](AcorePyTask& t) { return t.isAutoStartEnclHThrdEnabled(); }},
    {"isAutoEnclosed", [](AcorePyTask& t) { return t.isAutoEnclosed(); }},
    {"isInLcCeaseMode", [](AcorePyTask& t) { return t.isInLcCeaseMode(); }},
    {"isCCoreThread", [](AcorePyTask& t) { return t.isCCoreThread(); }},
    {"isErrorHandlingAvailable", [](AcorePyTask& t) { return t.isErrorHandlingAvailable(); }},
    {"isAborting", [](AcorePyTask& t) { return t.isAborting(); }},
    {"_isCoreThread", [](AcorePyTask& t) { return t._isCoreThread(); }},
    {"_isAlive", [](AcorePyTask& t) { return t._isAlive(); }},
};

// Like AcoreFlagQuery, but each getter builds its own Python object, since the kinds of answer
// differ: numbers, text, enumeration members, and faces of C++ objects.
struct AcoreValueQuery {
    const char* name;
    nb::object (*get)(AcorePyTask&);
};
// The taskXPhase row asks _GetTaskXPhase() and not the virtual taskXPhase(), so it answers a
// member, eNA for an invalid task, where the virtual one could also answer none.
const AcoreValueQuery kAcoreValues[] = {
    {"dtaskUID", [](AcorePyTask& t) { return AcoreOpt(t.dtaskUID()); }},
    {"threadUID", [](AcorePyTask& t) { return AcoreOpt(t.threadUID()); }},
    {"threadNID", [](AcorePyTask& t) { return AcoreOpt(t.threadNID()); }},
    {"dtaskName", [](AcorePyTask& t) { return AcoreOpt(t.dtaskName()); }},
    {"dtaskPhaseID", [](AcorePyTask& t) { return AcoreOpt(t.dtaskPhaseID()); }},
    {"taskEmblem", [](AcorePyTask& t) { return _PyTaskEmblemOf(t.taskEmblem()); }},
    {"taskError", [](AcorePyTask& t) { return AcoreFace(t.taskError(), _CoreTaskErrorClass()); }},
    {"dHThrd", [](AcorePyTask& t) { return _PyOfHostThread(t.dHThrd()); }},
    {"taskXPhase", [](AcorePyTask& t) { return nb::cast(t._GetTaskXPhase()); }},
    {"taskApiContext", [](AcorePyTask& t) { return nb::cast(t._GetTaskApiContext()); }},
    {"fwApiBookmarkID", [](AcorePyTask& t) { return AcoreOpt(t.fwApiBookmarkID()); }},
    {"ceaseTLBState", [](AcorePyTask& t) { return nb::cast(t.ceaseTLBState()); }},
    {"lcDynamicTLB", [](AcorePyTask& t) { return _PyLcDynamicTLBOf(t.lcDynamicTLB()); }},
    {"lcCeaseTLB", [](AcorePyTask& t) { return _PyLcCeaseTLBOf(t.lcCeaseTLB()); }},
};

// Queries that answer the subclass's hook as it gives it, None for an invalid task
// where the query checks validity.
struct AcoreHookQuery {
    // name is the public property, hook the attribute that is read on the instance for it, so a
    // replacement in a Python subclass is found by the normal lookup.
    const char* name;
    const char* hook;
    bool checksValidity;
};
// Only daprofile tests validity. The other three ask their hook for an invalid task too and leave
// the answer to it. xrNumber ends at the _xrNumber property registered in _BindAbsCoreTask when no
// subclass replaces that.
constexpr AcoreHookQuery kAcoreHookQueries[] = {
    {"daprofile", "_daprofile", true},
    {"dxUnit", "_dxUnit", false},
    {"xCard", "_xcard", false},
    {"xrNumber", "_xrNumber", false},
};

// ---- The protected accessors: one field each, read and written as they are.

struct AcoreAccessor {
    // A setter gets the raw Python value and converts it before it touches the field: when the
    // conversion raises, the field keeps its old value.
    const char* name;
    nb::object (*get)(AcorePyTask&);
    void (*set)(AcorePyTask&, h);
};
// The getters of _utConn and _tstMtx name _AbsCoreTask:: because these two are virtual: the
// qualified call reads the stored field and passes over an override in a derived part. The other
// accessors are not virtual and need no qualifier.
const AcoreAccessor kAcoreAccessors[] = {
    {"_tskState", [](AcorePyTask& t) { return AcoreFace(t._tskState(), _TaskPhaseClass()); },
     [](AcorePyTask& t, h v) { t._tskState(AcoreObjArg<_TaskPhase>(v, "vv_", &_TaskPhaseOf)); }},
    {"_tskXPhase", [](AcorePyTask& t) { return AcoreOpt(t._tskXPhase()); },
     [](AcorePyTask& t, h v) { t._tskXPhase(AcoreOptEnumArg<_ETaskXPhaseID>(v, "vv_")); }},
    {"_tskApiCtx", [](AcorePyTask& t) { return AcoreOpt(t._tskApiCtx()); },
     [](AcorePyTask& t, h v) { t._tskApiCtx(AcoreOptEnumArg<_ETaskApiContextID>(v, "vv_")); }},
    {"_tskBadge", [](AcorePyTask& t) { return _PyTaskEmblemOf(t._tskBadge()); },
     [](AcorePyTask& t, h v) { t._tskBadge(AcoreObjArg<_TaskEmblem>(v, "vv_", &_TaskEmblemOf)); }},
    {"_tskError", [](AcorePyTask& t) { return AcoreFace(t._tskError(), _CoreTaskErrorClass()); },
     [](AcorePyTask& t, h v) { t._tskError(AcoreObjArg<_CoreTaskError>(v, "vv_", &_CoreTaskErrorOf)); }},
    {"_dHThrd", [](AcorePyTask& t) { return _PyOfHostThread(t._dHThrd()); },
     [](AcorePyTask& t, h v) {
         // The kind is tested before the conversion, so an unrelated object raises here and the
         // task keeps the host thread it had.
         if (!v.is_none() && !_PyIsHostThread(v))
             throw nb::type_error("vv_: a thread object of the host or None is required");
         t._dHThrd(_HostThreadOfPy(v));
     }},
    {"_utConn", [](AcorePyTask& t) { return _PyOfAppTaskConn(t._AbsCoreTask::_utConn()); },
     [](AcorePyTask& t, h v) { t._utConn(_AppTaskConnOfPy(v)); }},
    {"_xrNum", [](AcorePyTask& t) { return AcoreOpt(t._xrNum()); },
     [](AcorePyTask& t, h v) {
         // The cast runs without conversions and with a range check: 1.0 is refused, and 2**63,
         // one past the largest 64-bit value, raises instead of wrapping. For None the cast is
         // skipped and n is not used.
         long long n = 0;
         if (!v.is_none() && !nb::try_cast(v, n, false))
             throw nb::type_error("vv_: a 64-bit integer or None is required");
         // None drops the run number, while 0 is stored as a number: the two must stay apart,
         // since 0 is the first run.
         t._xrNum(v.is_none() ? std::nullopt : std::optional(n));
     }},
    {"_fwapiBM", [](AcorePyTask& t) { return AcoreOpt(t._fwapiBM()); },
     [](AcorePyTask& t, h v) { t._fwapiBM(AcoreOptEnumArg<_EFwApiBookmarkID>(v, "vv_")); }},
    {"_lcDynTLB", [](AcorePyTask& t) { return _PyLcDynamicTLBOf(t._lcDynTLB()); },
     [](AcorePyTask& t, h v) { t._lcDynTLB(AcoreObjArg<_LcDynamicTLB>(v, "vv_", &_LcDynamicTLBOfPy)); }},
    {"_lcCeaseTLB", [](AcorePyTask& t) { return _PyLcCeaseTLBOf(t._lcCeaseTLB()); },
     [](AcorePyTask& t, h v) { t._lcCeaseTLB(AcoreObjArg<_LcCeaseTLB>(v, "vv_", &_LcCeaseTLBOfPy)); }},
    {"_tstMtx", [](AcorePyTask& t) { return _PyLockResFace(t._AbsCoreTask::_tstMtx()); },
     [](AcorePyTask& t, h v) { t._tstMtx(AcoreMutexArg(v, "mtxTST_")); }},
    {"_selfCheckResult", [](AcorePyTask& t) { return nb::cast(t._selfCheckResult()); },
     [](AcorePyTask& t, h v) {
         // The field holds a member at all times; None leaves it as it is.
         if (!v.is_none())
             t._selfCheckResult(AcoreEnumArg<_ETaskSelfCheckResultID>(v, "scr_"));
     }},
};

// ---- Templates: False for an invalid task; else the subclass's hook, called with the
// arguments by name and answered as it answers; a class without the hook answers False.

nb::object AcoreTemplate(h self_, const char* hook_, nb::kwargs args_) {
    // Raises for an object that was never initialised. The other refusals below answer False, so a
    // caller can tell misuse from an operation that did not take place.
    const std::shared_ptr<AcorePyTask> part = AcorePart(self_);
    // Tested before the hook is looked up, so that no code of the subclass runs for an invalid
    // task.
    if (part->_isInvalid())
        return nb::bool_(false);
    // The handler is fetched again because its face link, not the task, is what the override test
    // needs.
    const std::shared_ptr<_PcFaultHandler> eh = _FwObjectOf<_PcFaultHandler>(self_);
    // This class defines no _StartTask, _StopTask or _JoinTask of its own, so a plain lookup could
    // end in AttributeError. The test turns a missing hook into False.
    if (!eh || !_PyHasOverride(eh->_PyFaceLink(), hook_))
        return nb::bool_(false);
    // Stays open until the hook has returned. A hook that calls the same operation again on its
    // task opens one more scope per level, which bounds the nesting.
    const _PyRecursionScope bounded(" in a task operation");
    // The arguments go by name, so the hook's parameters must be spelled as the keys are, in any
    // order; a hook with other names raises TypeError. The result goes back unconverted: a hook
    // that returns None makes the operation answer None, not False.
    return self_.attr(hook_)(**args_);
}

// Takes the function from the class and not from an instance, so the caller has to pass self
// first. This also matters for _PcSetLcDelegate: looked up on the instance, the name would lead
// back to AcoreSetLcDelegate and recurse.
nb::object AcoreLcDelegateClientStatic(const char* name_) {
    return nb::module_::import_(modpath::lcdelegateclient).attr("_LcDelegateClient").attr(name_);
}

// The lifecycle client's own setting, which hands the delegate to the task through the
// handler; where it refuses before that (a delegate is set already), the delegate set
// afterwards is passed on all the same. Clearing is never passed on.
void AcoreSetLcDelegate(h self_, h lcPxy_, h bForceUnset_) {
    const std::shared_ptr<AcorePyTask> part = AcorePart(self_);
    // Read before the client is called, so that the comparison below shows whether the call
    // reached the task. With 3 here and 4 afterwards, the task was handed the delegate and nothing
    // is left to do; with 3 both times, the client stopped earlier.
    const unsigned long long seen = part->_delegateSettings();
    (void)AcoreLcDelegateClientStatic("_PcSetLcDelegate")(self_, lcPxy_, bForceUnset_);
    // May be null, so it is tested before use. If the client's setting raises, this line is not
    // reached and nothing is passed on.
    _LcDelegateClient* client = part->_lcClient();
    // All three conditions are needed. An unchanged number alone would also fit a call that left
    // no delegate set, and a changed number means that passing on here would repeat the work.
    if (part->_delegateSettings() == seen && client != nullptr && client->_PcIsLcDelegateSet())
        part->_PropagateLcDelegate();
}

// The part is created under a shared pointer because _dTask() and the lifecycle reactions lock a
// weak pointer to the task: without a shared owner they would answer none, false or Abort.
void AcoreInit(h self_) {
    _InitAbsCoreTask(self_, std::make_shared<AcorePyTask>());
}

// The members that are not rows of a table. Those made with _PyHookAttr are default bodies of
// hooks. Where such a body names _AbsCoreTask::, it runs the base version without virtual
// dispatch: an override in the part that asks the Python hook would otherwise come straight back
// here.
_PyAttrs AcoreMethods() {
    // The argument must be given but may be None. Letting None through the binding leaves the
    // decision to the body: AcoreMutexArg turns it into a null mutex, AcoreEnumArg refuses it by
    // name.
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    // The argument may be left out and then reads as None, the same as None passed explicitly.
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    return {
        {"__init__", _PyMethod("__init__", &AcoreInit)},
        {"CreateLcTLB", _PyMethod("CreateLcTLB", [](h self) { return _PyLcDynamicTLBOf(AcorePart(self)->CreateLcTLB()); })},
        {"CreateLcCeaseTLB", _PyMethod("CreateLcCeaseTLB",
                                       [](h self, h md, h bEnding) {
                                           // None for md_ becomes a null mutex, any other object
                                           // that is no _Mutex raises before the task is asked.
                                           // bEnding_ is taken by its truth value, so it need not
                                           // be a bool.
                                           return _PyLcCeaseTLBOf(
                                               AcorePart(self)->CreateLcCeaseTLB(AcoreMutexArg(md, "md_"), _PyTruth(bEnding)));
                                       },
                                       any("md_"), any("bEnding_"))},
        {"GetLcCompID", _PyMethod("GetLcCompID", [](h self) { return AcoreOpt(AcorePart(self)->GetLcCompID()); })},
        {"StartTask", _PyMethod("StartTask",
                                [](h self, h sem, h check, h cur) {
                                    // Goes to the Python hook through AcoreTemplate and not
                                    // through the C++ StartTask. The objects are handed on as they
                                    // came, without a type check.
                                    nb::kwargs a;
                                    // The three keys are set even when the caller left the
                                    // arguments out, so the hook receives None for them and its
                                    // own parameter defaults do not come into play.
                                    a["semStart_"] = sem, a["tskOpPCheck_"] = check, a["curTask_"] = cur;
                                    return AcoreTemplate(self, "_StartTask", a);
                                },
                                optional("semStart_"), optional("tskOpPCheck_"), optional("curTask_"))},
        {"StopTask", _PyMethod("StopTask",
                               [](h self, h cancel, h sem, h check, h cur) {
                                   nb::kwargs a;
                                   // bCancel_ is passed on as given and not reduced to a bool;
                                   // left out, it is False, which asks for a stop and not a
                                   // cancel.
                                   a["bCancel_"] = cancel, a["semStop_"] = sem, a["tskOpPCheck_"] = check, a["curTask_"] = cur;
                                   return AcoreTemplate(self, "_StopTask", a);
                               },
                               nb::arg("bCancel_").none() = false, optional("semStop_"), optional("tskOpPCheck_"),
                               optional("curTask_"))},
        {"JoinTask", _PyMethod("JoinTask",
                               [](h self, h timeout, h check, h cur) {
                                   nb::kwargs a;
                                   // A left out timeout_ reaches the hook as None; what None means
                                   // for the wait is up to the hook.
                                   a["timeout_"] = timeout, a["tskOpPCheck_"] = check, a["curTask_"] = cur;
                                   return AcoreTemplate(self, "_JoinTask", a);
                               },
                               optional("timeout_"), optional("tskOpPCheck_"), optional("curTask_"))},
        // An invalid task answers eScrStop: False would read as "not checked yet".
        {"SelfCheckTask", _PyMethod("SelfCheckTask", [](h self) { return AcorePart(self)->SelfCheckTask(); })},
        {"_SetTaskXPhase", _PyMethod("_SetTaskXPhase",
                                     [](h self, h x) {
                                         // None gets past the binding here but not past
                                         // AcoreEnumArg, so the execution phase cannot be emptied
                                         // this way. The accessor _tskXPhase is the one that takes
                                         // None.
                                         AcorePart(self)->_SetTaskXPhase(AcoreEnumArg<_ETaskXPhaseID>(x, "xphaseID_"));
                                     },
                                     any("xphaseID_"))},
        {"_SetTaskApiContext", _PyMethod("_SetTaskApiContext",
                                         [](h self, h c) {
                                             AcorePart(self)->_SetTaskApiContext(
                                                 AcoreEnumArg<_ETaskApiContextID>(c, "eApiCtxID_"));
                                         },
                                         any("eApiCtxID_"))},
        {"_SetFwApiBookmark", _PyMethod("_SetFwApiBookmark",
                                        [](h self, h b) {
                                            AcorePart(self)->_SetFwApiBookmark(
                                                AcoreEnumArg<_EFwApiBookmarkID>(b, "eFwApiBookmarkID_"));
                                        },
                                        any("eFwApiBookmarkID_"))},
        {"sendOperator", _PyProperty([](h self) -> nb::object {
             // A valid task is its own operator. self is a bare handle without a reference of its
             // own, so borrow adds one for the object that is returned.
             return AcorePart(self)->_isInvalid() ? nb::none() : nb::borrow(self);
         })},
        {"_PcSetLcDelegate", _PyMethod("_PcSetLcDelegate", &AcoreSetLcDelegate, any("lcPxy_"),
                                       nb::arg("bForceUnset_").none() = false)},
        {"_GetTaskXPhase", _PyMethod("_GetTaskXPhase", [](h self) { return AcorePart(self)->_GetTaskXPhase(); })},
        {"_GetTaskApiContext", _PyMethod("_GetTaskApiContext", [](h self) { return AcorePart(self)->_GetTaskApiContext(); })},
        _PyHookAttr("_ToString", [](h self) { return AcorePart(self)->_OwnerToString(); }),
        _PyHookAttr("_IncEuRNumber", [](h self) { return AcorePart(self)->_AbsCoreTask::_IncEuRNumber(); }),
        _PyHookAttr("_PcSelfCheck", [](h self) { return AcorePart(self)->_AbsCoreTask::_PcSelfCheck(); }),
        {"_SelfCheckTask", _PyMethod("_SelfCheckTask", [](h self) { return AcorePart(self)->_SelfCheckTask(); })},
        {"_SetGetTaskPhase", _PyMethod("_SetGetTaskPhase",
                                       [](h self, h st) {
                                           // A task without a phase object answers None. The
                                           // caller should go by the returned phase and not by the
                                           // one it passed in, as the two can differ.
                                           return AcoreOpt(AcorePart(self)->_SetGetTaskPhase(AcoreEnumArg<_ETaskState>(st, "newSt_")));
                                       },
                                       any("newSt_"))},
        {"_CheckSetTaskPhase", _PyMethod("_CheckSetTaskPhase",
                                         [](h self, h st, h setOnly) {
                                             // The enumeration is checked before the task is
                                             // asked, so a wrong newState_ raises TypeError and
                                             // leaves the phase alone. bSetOnly_ is taken by its
                                             // truth value.
                                             return AcoreOpt(AcorePart(self)->_CheckSetTaskPhase(
                                                 AcoreEnumArg<_ETaskState>(st, "newState_"), _PyTruth(setOnly)));
                                         },
                                         any("newState_"), nb::arg("bSetOnly_").none() = false)},
        {"_CheckNotifyLcFailure",
         _PyMethod("_CheckNotifyLcFailure", [](h self) { return AcorePart(self)->_CheckNotifyLcFailure(); })},
        // The lifecycle client's handling needs the host's exception itself, to tell its kinds apart.
        {"_HandleXcp", _PyMethod("_HandleXcp",
                                 [](h self, h xcp, h byXtor) {
                                     (void)AcorePart(self);
                                     // The part was asked for above only for its TypeError on an
                                     // object that was never initialised. The exception object and
                                     // the flag go on untouched, so the client sees the same
                                     // Python exception that was caught.
                                     return AcoreLcDelegateClientStatic("_HMPKBA")(self, xcp, byXtor);
                                 },
                                 any("xcp_"), nb::arg("bCaughtByApiXtor_").none() = true)},
        _PyHookAttr("_CleanUp", [](h self) { AcorePart(self)->_OwnerCleanUp(); }),
    };
}

// The class's members in the order it defines them; the hook bodies that only give a
// default to replace come last.
constexpr const char* kAcoreMemberOrder[] = {
    "__init__",
    "isAlive", "isStarted", "isPendingRun", "isRunning", "isDone", "isCanceled", "isFailed", "isTerminating",
    "isTerminated", "isStopping", "isCanceling", "isPendingStopRequest", "isPendingCancelRequest", "isValid", "isFwHub",
    "isCurrentTask", "isErrorFree", "isEnclosingPyThread", "isEnclosingStartupThread", "isAutoStartEnclHThrdEnabled",
    "isAutoEnclosed", "isInLcCeaseMode", "isCCoreThread", "isErrorHandlingAvailable", "dtaskUID", "daprofile",
    "threadUID", "threadNID", "taskEmblem", "dHThrd", "dxUnit", "xCard", "xrNumber", "taskXPhase", "taskApiContext",
    "fwApiBookmarkID", "ceaseTLBState", "lcDynamicTLB", "lcCeaseTLB",
    "CreateLcTLB", "CreateLcCeaseTLB", "GetLcCompID", "StartTask", "StopTask", "JoinTask", "SelfCheckTask",
    "_SetTaskXPhase", "_SetTaskApiContext", "_SetFwApiBookmark",
    "_PcSetLcDelegate",
    "isAborting", "dtaskName", "dtaskPhaseID", "taskError", "sendOperator", "_isCoreThread", "_isAlive", "_tstMtx",
    "_xrNumber", "_utConn",
    "_GetTaskXPhase", "_GetTaskApiContext", "_ToString",
    "_IncEuRNumber", "_SelfCheckTask", "_SetGetTaskPhase", "_CheckSetTaskPhase", "_CheckNotifyLcFailure", "_HandleXcp",
    "_tskState", "_tskXPhase", "_tskApiCtx", "_tskBadge", "_tskError", "_dHThrd", "_xrNum", "_fwapiBM", "_lcDynTLB",
    "_lcCeaseTLB", "_selfCheckResult",
    "_CleanUp",
};

// Puts the members in the order of kAcoreMemberOrder, whatever table or list they came from. For
// example `__init__` has rank 0, isAlive 1 and isStarted 2.
void AcoreSortMembers(_PyAttrs& attrs_) {
    const auto rank = [](const _PyAttr& a_) {
        // Compares the text and not the pointers, because equal string literals in two tables need
        // not share an address.
        const auto* it = std::find_if(std::begin(kAcoreMemberOrder), std::end(kAcoreMemberOrder),
                                      [&](const char* name_) { return std::string_view(a_.name) == name_; });
        // A name that is not listed leaves the search at the end of the array, so its rank is the
        // array's length. _PcSelfCheck is such a name and therefore comes after _CleanUp, the last
        // one listed.
        return it - std::begin(kAcoreMemberOrder);
    };
    // Unlisted members share one rank; the stable sort keeps them in the order they were added, so
    // the class comes out the same each time.
    std::stable_sort(attrs_.begin(), attrs_.end(), [&](const _PyAttr& a_, const _PyAttr& b_) { return rank(a_) < rank(b_); });
}

// For a hook that is a property and not a method. The registration has to come before the move,
// after which prop_ no longer holds the property.
void AcoreRegisterHookProperty(_PyAttrs& attrs_, const char* name_, nb::object prop_) {
    _RegisterPyHookBody(prop_);
    attrs_.push_back({name_, std::move(prop_)});
}

}  // namespace

// Ties the three objects together: the handler is made for the part, the part learns its handler,
// and the Python instance receives the handler. The part is a parameter so that a class with a
// part derived from _AbsCoreTaskPyPart can use the same steps.
void _InitAbsCoreTask(h self_, std::shared_ptr<_AbsCoreTaskPyPart> part_) {
    const std::shared_ptr<_PcFaultHandler> eh = _MakePyPcFaultHandler(part_);
    part_->_BindHandler(eh);
    // From here on AcorePartOf finds the task through self_. The interface's `__init__` runs after
    // this, so code that it reaches can already use the members of the task.
    _AttachFwObject(self_, eh);
    (void)nb::module_::import_(modpath::ifcoretask).attr("_ICoreTask").attr("__init__")(self_);
}

// The query for other C++ code: null for an empty handle, for an object that is no such task and
// for one not yet initialised. The empty handle is sorted out first, so it is not searched for a
// handler.
std::shared_ptr<_AbsCoreTask> _AbsCoreTaskPartOf(h task_) noexcept {
    return task_.is_valid() ? AcorePartOf(task_) : nullptr;
}

// The way back from the C++ task to its Python object. A null task_ and a task that is not a
// Python part both fail the cast and answer None.
nb::object _PyOfAbsCoreTaskPart(const std::shared_ptr<_AbsCoreTask>& task_) {
    const auto* part = dynamic_cast<const AcorePyTask*>(task_.get());
    if (part == nullptr)
        return nb::none();
    // A part can be without a Python object at this moment; the empty object is turned into None,
    // because returning it as it is would hand the caller a null reference.
    nb::object face = part->_Face();
    return face.is_valid() ? face : nb::none();
}

// Collects the members from the tables and from AcoreMethods(), sorts them, and only then makes
// the class. A failure on the way raises before the class is made.
void _BindAbsCoreTask(nb::module_& m_) {
    _PyAttrs attrs;
    // The function pointer is copied into the lambda: q ends with its loop step, while the
    // property is called for as long as the class lives.
    for (const AcoreFlagQuery& q : kAcoreFlags)
        attrs.push_back({q.name, _PyProperty([get = q.get](h self) { return get(*AcorePart(self)); })});
    for (const AcoreValueQuery& q : kAcoreValues)
        attrs.push_back({q.name, _PyProperty([get = q.get](h self) { return get(*AcorePart(self)); })});
    for (const AcoreHookQuery& q : kAcoreHookQueries)
        attrs.push_back({q.name, _PyProperty([q](h self) -> nb::object {
                             // For a row without the validity test the && stops before AcorePart,
                             // so such a query goes straight to the hook lookup, and whether an
                             // uninitialised object is refused depends on the hook.
                             if (q.checksValidity && AcorePart(self)->_isInvalid())
                                 return nb::none();
                             return AcoreHookValue(self, q.hook);
                         })});
    // Both lambdas go through AcorePart, so reading and writing a field of an uninitialised object
    // raise the same TypeError.
    for (const AcoreAccessor& a : kAcoreAccessors)
        attrs.push_back({a.name, _PySettableProperty([get = a.get](h self) { return get(*AcorePart(self)); },
                                                     [set = a.set](h self, h vv) { set(*AcorePart(self), vv); })});
    // The default body of the hook behind xrNumber. It reads the field through _xrNum() and not
    // through the virtual _xrNumber(), which a part may override to ask this very hook. With 0
    // stored and no replacement, xrNumber reads _xrNumber, which reads the field and answers 0.
    AcoreRegisterHookProperty(attrs, "_xrNumber", _PyProperty([](h self) { return AcoreOpt(AcorePart(self)->_xrNum()); }));
    for (_PyAttr& a : AcoreMethods())
        attrs.push_back(std::move(a));
    // Has to follow the last push_back, since a member added later would stay at the end whatever
    // its rank.
    AcoreSortMembers(attrs);
    (void)nb::module_::import_(modpath::lcwatchtlb);  // the blocks' classes and the cease states
    // Both bases are fetched from their modules at binding time, so those modules must be
    // importable by then; a failed import leaves the function with an exception.
    const nb::object handler = nb::module_::import_(modpath::pcfaulthandler).attr("_PcFaultHandler");
    const nb::object iface = nb::module_::import_(modpath::ifcoretask).attr("_ICoreTask");
    (void)_MakePyClass(m_, {.name = kAcoreClassName, .bases = nb::make_tuple(handler, iface), .attrs = std::move(attrs),
                            .slots = nb::tuple()});  // the handler base has the carrier's slot
}

}  // namespace velmor
