// The Python face of the lifecycle delegate: _LcDelegate on the host's _ILcDelegate,
// whose instances carry the C++ delegate that the task manager and every C++ client
// reach. Each operation hands its arguments, as the guard judges them, to the carried
// delegate; its own checks and locks are there.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcproxyinfo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/lcfrcpanel_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// Python mangles `__mi` written inside a class body named `_LcDelegate` to this very string, so
// host code in such a class reaches the same attribute. Renaming either side breaks that link.
constexpr const char* kLcdpyHubInfoAttr = "_LcDelegate__mi";  // the hub's _TaskInfo, made at its first use

// Read only through LcdpyIface(), which supplies the import that fills it.
_PyProcessRef lcdpyIfaceClass;

// The interface class plays two parts here: it is the base of the bound class, and it holds
// `_sgltn`. LcdpyInit() and LcdpyForgetFace() must write to the same class object, so both get it
// from here.
nb::handle LcdpyIface() {
    return lcdpyIfaceClass.GetOrBind([] { return nb::module_::import_(modpath::lcconsts).attr("_ILcDelegate"); });
}

// The returned pointer shares ownership, so the delegate outlives the operation running on it even
// if another thread releases the face's share meanwhile.
std::shared_ptr<_LcDelegate> LcdpyOf(h self_) {
    return _FwObjectOrRaise<_LcDelegate>(self_, "_LcDelegate");
}

// The module is imported when a definition is needed, not when the class is bound, so binding does
// not depend on it being importable yet.
nb::object LcdpyDefinesAttr(const char* name_) {
    return nb::module_::import_(modpath::lcdelegatedefines).attr(name_);
}

// Builds the delegate, ties it to the face and then publishes the face, in that order. An
// exception from a conversion or from _Create leaves self_ without a delegate and `_sgltn` as it
// was.
void LcdpyInit(h self_, h ppass_, h lcScope_, h lcWarden_, h lcMon_, h startupCfg_, h mainXT_) {
    (void)mainXT_;  // taken for its place in the signature only
    std::shared_ptr<_LcDelegate> d =
        _LcDelegate::_Create(_PyOwnerPass(ppass_), _LcWardenMemberOf<_ELcScope>(lcScope_), _LcWardenOf(lcWarden_),
                             _LcMonitorImplOf(lcMon_), _FwStartupSetupOf(startupCfg_));
    // Attached before validity is looked at, so even the face of an invalid delegate carries one.
    // Queries on it then reach the C++ side, which answers those that go through the guard with
    // false or nothing.
    _AttachFwObject(self_, d);
    // Only a valid delegate becomes `_sgltn`. It is set on the interface class, so code that knows
    // just `_ILcDelegate` finds the face there; an invalid one leaves the present entry alone.
    if (!d->_isInvalid())
        nb::setattr(LcdpyIface(), "_sgltn", self_);
}

// Whoever released the delegate, its face gives up the class attribute.
void LcdpyForgetFace(_LcDelegate& d_) {
    // Tested before attaching, so releasing a delegate that has no Python face does not involve
    // the interpreter at all.
    if (!d_._PyFaceLink().IsBound())
        return;
    // The release may come from a thread that is not attached to Python. This scope is declared
    // before `face`, so it ends after it, and the reference is dropped while the thread is still
    // attached.
    _AttachScope attached;
    if (!attached.canRun())
        return;
    try {
        // steal() takes over the reference that AcquireRef() hands out, so it is given back once,
        // when `face` goes out of scope. An invalid object means there is no face left to clear.
        const nb::object face = nb::steal(d_._PyFaceLink().AcquireRef());
        if (!face.is_valid())
            return;
        // Compared by identity, since a later delegate may have taken the place. If face A was
        // published, then face B, releasing A finds B here and leaves it; releasing B sets None.
        if (nb::getattr(LcdpyIface(), "_sgltn", nb::none()).is(face))
            nb::setattr(LcdpyIface(), "_sgltn", nb::none());
        // The record is made only on demand, and deleting an absent attribute would raise, hence
        // the test. Dropping it also drops the face's references to the hub task and its mutex.
        if (nb::hasattr(face, kLcdpyHubInfoAttr))
            nb::delattr(face, kLcdpyHubInfoAttr);
    } catch (nb::python_error& e) {
        e.discard_as_unraisable("_LcDelegate: release");  // a release must not fail
    }
}

// tmgr_ serves only as a sign that a task manager is there. The object returned is whatever the
// host's `_TaskDirector` class gives for a call without arguments, not a face made from the
// pointer.
nb::object LcdpyTaskManager(const std::shared_ptr<_ITTMgr>& tmgr_) {
    if (!tmgr_)
        return nb::none();
    return nb::module_::import_(modpath::taskdirector).attr("_TaskDirector")();
}

// The framework main task's record as the host's _TaskInfo, one per face.
nb::object LcdpyHubInfo(h self_, const _LcDelegate& d_) {
    // None stands for "not made yet", so a missing attribute and one set to None both lead to a
    // new record.
    nb::object info = nb::getattr(self_, kLcdpyHubInfoAttr, nb::none());
    if (!info.is_none())
        return info;
    // The mutex is presented through the host's `_Mutex` class, so Python code locks the same
    // mutex as the C++ side.
    const nb::object mtx = _FaceOf(d_._fwHubMutex(), nb::module_::import_(modpath::lockres).attr("_Mutex"));
    info = LcdpyDefinesAttr("_TaskInfo")(_PyOfCoreTask(d_._fwHubTask()), mtx);
    // Stored last: if an import or the construction above raises, nothing is kept and the next
    // call tries again.
    nb::setattr(self_, kLcdpyHubInfoAttr, info);
    return info;
}

// Turns the C++ proxy info into the host's `_ProxyInfo`, joining the current task with the cached
// hub record. Python gets None both when the delegate has no info and when the finished object
// names no current task.
nb::object LcdpyCurProxyInfo(h self_) {
    const std::shared_ptr<_LcDelegate> d = LcdpyOf(self_);
    const std::shared_ptr<_ProxyInfo> info = d->_PxyGetCurProxyInfo();
    if (!info)
        return nb::none();
    const std::shared_ptr<_TaskInfo> cur = info->curTaskInfo();
    const nb::object curTask = cur ? _PyOfCoreTask(cur->_taskInst()) : nb::none();
    // The C++ record is cleaned up only after its task has been turned into a Python object; from
    // here on only curTask is used.
    info->CleanUp();
    nb::object pyInfo = LcdpyDefinesAttr("_ProxyInfo")(curTask, LcdpyHubInfo(self_, *d), true);
    // Asked of the finished Python object rather than of curTask, so the host class has the last
    // word on whether a current task exists.
    return pyInfo.attr("curTaskInfo").is_none() ? nb::none() : pyInfo;
}

// An integer of any size: one beyond 64 bits names no task, so clamping it is harmless.
std::optional<long long> LcdpyUidOf(h uid_) {
    // None has to be told apart first: it is a valid argument and gives an empty value, while an
    // empty value from the conversion below means that the argument was no integer and raises.
    if (uid_.is_none())
        return std::nullopt;
    const std::optional<long long> uid = _LcWardenIntOf(uid_);
    if (!uid)
        throw nb::type_error("mainXtUID_: an integer or None is expected");
    return uid;
}

// The identifier is converted before the join begins, so a wrong type raises TypeError without
// having waited for anything. The list holds one Python task per task the join returns, in the
// same order, and is empty if there are none.
nb::object LcdpyJoin(h self_, h mainXtUID_) {
    const std::optional<long long> uid = LcdpyUidOf(mainXtUID_);
    nb::list tasks;
    for (const std::shared_ptr<_AbsCoreTask>& task : LcdpyOf(self_)->_PxyJoinFwHub(uid))
        tasks.append(_PyOfCoreTask(task));
    return tasks;
}

// An operation without arguments whose C++ answer crosses as it is.
template <class R>
_PyAttr LcdpyQuery(const char* name_, R (_LcDelegate::*op_)()) {
    // The member pointer is captured by value and needs no delegate at binding time; self is
    // resolved anew at each call. The temporary shared pointer lives until the answer has been
    // produced.
    return {name_, _PyMethod(name_, [op_](h self) { return ((*LcdpyOf(self)).*op_)(); })};
}

_PyAttrs LcdpyAttrs() {
    // A required argument that may be None: leaving it out is a TypeError, while None reaches the
    // conversions.
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    // An argument that may also be left out, which is then the same as passing None.
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    // The shared carrier attributes come first and the class's own are appended to them.
    _PyAttrs attrs = _ProtCarrierAttrs();
    attrs.push_back({"__init__", _PyMethod("__init__", &LcdpyInit, any("ppass_"), any("lcScope_"), any("lcWarden_"),
                                           any("lcMon_"), any("startupCfg_"), any("mainXT_"))});
    attrs.push_back(LcdpyQuery("_PxyIsLcDelegateModeNormal", &_LcDelegate::_PxyIsLcDelegateModeNormal));
    attrs.push_back(LcdpyQuery("_PxyIsLcDelegateModeShutdown", &_LcDelegate::_PxyIsLcDelegateModeShutdown));
    attrs.push_back(LcdpyQuery("_PxyIsLcMonShutdownEnabled", &_LcDelegate::_PxyIsLcMonShutdownEnabled));
    attrs.push_back(LcdpyQuery("_PxyGetLcDelegateOperationMode", &_LcDelegate::_PxyGetLcDelegateOperationMode));
    attrs.push_back(LcdpyQuery("_PxyIsLcDelegateInfoAvailable", &_LcDelegate::_PxyIsLcDelegateInfoAvailable));
    attrs.push_back(LcdpyQuery("_PxyIsLcOperable", &_LcDelegate::_PxyIsLcOperable));
    attrs.push_back(LcdpyQuery("_PxyIsLcCoreOperable", &_LcDelegate::_PxyIsLcCoreOperable));
    attrs.push_back(LcdpyQuery("_PxyIsMainXTaskStarted", &_LcDelegate::_PxyIsMainXTaskStarted));
    attrs.push_back(LcdpyQuery("_PxyIsMainXTaskStopped", &_LcDelegate::_PxyIsMainXTaskStopped));
    attrs.push_back(LcdpyQuery("_PxyIsMainXTaskFailed", &_LcDelegate::_PxyIsMainXTaskFailed));
    attrs.push_back(LcdpyQuery("_PxyIsTaskDirectorAvailable", &_LcDelegate::_PxyIsTaskDirectorAvailable));
    attrs.push_back(LcdpyQuery("_PxyIsTaskDirectorFailed", &_LcDelegate::_PxyIsTaskDirectorFailed));
    attrs.push_back(LcdpyQuery("_PxyHasLcAnyFailureState", &_LcDelegate::_PxyHasLcAnyFailureState));
    attrs.push_back({"_PxyGetCurProxyInfo", _PyMethod("_PxyGetCurProxyInfo", &LcdpyCurProxyInfo)});
    attrs.push_back({"_PxyGetTaskDirector", _PyMethod("_PxyGetTaskDirector", [](h self) {
                         return LcdpyTaskManager(LcdpyOf(self)->_PxyGetTaskDirector());
                     })});
    attrs.push_back({"_PxyGetTTaskDirector", _PyMethod("_PxyGetTTaskDirector", [](h self) {
                         return LcdpyTaskManager(LcdpyOf(self)->_PxyGetTTaskDirector());
                     })});
    attrs.push_back({"_PxyGetLcFrcPanel", _PyMethod("_PxyGetLcFrcPanel", [](h self) {
                         return _PyLcFrcPanelOf(LcdpyOf(self)->_PxyGetLcFrcPanel());
                     })});
    // A component that is no member has no failure record.
    attrs.push_back({"_PxyHasLcCompAnyFailureState",
                     _PyMethod(
                         "_PxyHasLcCompAnyFailureState",
                         [](h self, h lcCID, h atask) {
                             // Resolved before the arguments are judged, so a self without a
                             // delegate raises even when the component is no member.
                             const std::shared_ptr<_LcDelegate> d = LcdpyOf(self);
                             const std::optional<_ELcCompID> cid = _LcWardenMemberOf<_ELcCompID>(lcCID);
                             return cid && d->_PxyHasLcCompAnyFailureState(*cid, _LcWardenTaskArgOfPy(atask).task);
                         },
                         any("lcCID_"), optional("atask_"))});
    attrs.push_back({"_PxyGetLcCompFrcView",
                     _PyMethod(
                         "_PxyGetLcCompFrcView",
                         [](h self, h lcCID, h atask) {
                             const std::shared_ptr<_LcDelegate> d = LcdpyOf(self);
                             const std::optional<_ELcCompID> cid = _LcWardenMemberOf<_ELcCompID>(lcCID);
                             // Both branches must yield a Python object, so the neutral answer is
                             // None here, where the query above answers False.
                             return cid ? _PyLcFrcPanelOf(d->_PxyGetLcCompFrcView(*cid, _LcWardenTaskArgOfPy(atask).task))
                                        : nb::none();
                         },
                         any("lcCID_"), optional("atask_"))});
    attrs.push_back({"_PxySetLcOperationalState",
                     _PyMethod(
                         "_PxySetLcOperationalState",
                         [](h self, h lcCID, h bFlag, h atask) {
                             // Unlike the queries above, an identifier that is no member is passed
                             // on as an empty value, and the task argument goes over whole instead
                             // of just its `.task`. The delegate itself decides what becomes of
                             // them.
                             return LcdpyOf(self)->_SetLcOperationalState(
                                 _LcWardenMemberOf<_ELcCompID>(lcCID), _LcWardenExactBool(bFlag), _LcWardenTaskArgOfPy(atask));
                         },
                         any("lcCID_"), any("bStartStopFlag_"), any("atask_"))});
    attrs.push_back({"_PxyNotifyLcFailure",
                     _PyMethod(
                         "_PxyNotifyLcFailure",
                         [](h self, h cid, h frcError, h atask) {
                             // Reports follow the same path: an unknown component still reaches
                             // the delegate as an empty value, so the report is not dropped here.
                             LcdpyOf(self)->_NotifyLcFailure(_LcWardenMemberOf<_ELcCompID>(cid),
                                                             _FwObjectOf<_FatalLog>(frcError), _LcWardenTaskArgOfPy(atask));
                         },
                         any("failedCompID_"), any("frcError_"), optional("atask_"))});
    attrs.push_back(LcdpyQuery("_PxyStartFwHub", &_LcDelegate::_PxyStartFwHub));
    attrs.push_back(LcdpyQuery("_PxyFinalizeSetup", &_LcDelegate::_PxyFinalizeSetup));
    attrs.push_back({"_PxyJoinFwHub", _PyMethod("_PxyJoinFwHub", &LcdpyJoin, optional("mainXtUID_"))});
    // A request that is no member asks for nothing: the neutral answer.
    attrs.push_back({"_PxyOnProcSDRequest",
                     _PyMethod(
                         "_PxyOnProcSDRequest",
                         [](h self, h req, h cid, h frcError, h atask, h bReply) {
                             const std::optional<_ELcSDRequest> request = _LcWardenMemberOf<_ELcSDRequest>(req);
                             // The && stops at an empty request, so self is not even resolved
                             // then. The failed component may be empty, and the reply flag is
                             // taken by Python truth, so 1 counts as True.
                             return request && LcdpyOf(self)->_PxyOnProcSDRequest(
                                                   *request, _LcWardenMemberOf<_ELcCompID>(cid), _FwObjectOf<_FatalLog>(frcError),
                                                   _LcWardenTaskArgOfPy(atask).task, _PyTruth(bReply));
                         },
                         any("sdRequest_"), optional("failedCompID_"), optional("frcError_"), optional("atask_"),
                         nb::arg("bPrvRequestReply_").none() = false)});
    attrs.push_back({"_PxyCheckSDRequest", _PyMethod(
                                               "_PxyCheckSDRequest",
                                               [](h self, h req) {
                                                   const std::optional<_ELcSDRequest> request =
                                                       _LcWardenMemberOf<_ELcSDRequest>(req);
                                                   return request && LcdpyOf(self)->_PxyCheckSDRequest(*request);
                                               },
                                               any("sdRequest_"))});
    attrs.push_back({"_PxyCheckSetCurSDPhase",
                     _PyMethod(
                         "_PxyCheckSetCurSDPhase",
                         [](h self, h req, h cid) {
                             // Nothing is returned, so the caller sees None whether or not the
                             // request was a member.
                             if (const std::optional<_ELcSDRequest> request = _LcWardenMemberOf<_ELcSDRequest>(req))
                                 LcdpyOf(self)->_PxyCheckSetCurSDPhase(*request, _LcWardenMemberOf<_ELcCompID>(cid));
                         },
                         any("sdRequest_"), optional("failedCompID_"))});
    attrs.push_back(_PyHookAttr("_ToString", [](h self) { return LcdpyOf(self)->_ToString(); }));
    attrs.push_back(_PyHookAttr("_CleanUpByOwnerRequest", [](h self) { LcdpyOf(self)->_CleanUpByOwnerRequest(); }));
    return attrs;
}

}  // namespace

void _BindLcDelegate(nb::module_& m_) {
    // Set before the class exists, so no instance can be created, and released, without the hook
    // in place.
    _LcDelegate::_SetReleaseHook(&LcdpyForgetFace);
    (void)_MakePyClass(m_, {.name = "_LcDelegate", .bases = nb::make_tuple(LcdpyIface()), .attrs = LcdpyAttrs(), .slots = nb::none()});
}

}  // namespace velmor
