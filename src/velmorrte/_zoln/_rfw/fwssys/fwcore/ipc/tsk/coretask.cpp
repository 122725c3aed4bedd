// The framework task's construction, its queries and its clean-up. Construction works
// on the Python objects of its neighbours (profile, runnable, emblem, error holder),
// as their classes define them, on the constructing (attached) thread.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretask.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_class_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskprf.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/curhosttask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/profile_rules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskends.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_xids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfaulthandler_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// Treats a null handle, the default of an argument left out in C++, and Python's None alike as not
// given.
bool CtaskGiven(h v_) {
    return v_.is_valid() && !v_.is_none();
}

// A null handle cannot be passed on in a Python call, so an argument not given becomes None.
nb::object CtaskArg(h v_) {
    return CtaskGiven(v_) ? nb::borrow(v_) : nb::none();
}

_PyProcessRef ctaskErrorExtClass;

// The error holder's class by the emblem's rights; both are bound once per process.
h CtaskErrorClass(bool bForeignErrorListener_) {
    if (!bForeignErrorListener_)
        return _CoreTaskErrorClass();
    return ctaskErrorExtClass.GetOrBind([] { return nb::module_::import_(modpath::coretaskerror).attr("_TaskErrorExtended"); });
}

// Calls CleanUp() on each object that is given, in the order given.
void CtaskCleanUpEach(std::initializer_list<h> objs_) {
    for (h obj : objs_)
        if (CtaskGiven(obj))
            (void)obj.attr("CleanUp")();
}

// Returns the error code that forbids building a task on this profile, or nothing when it will do.
// The order matters: the pointer is tested before it is used, and validity before the runnable is
// read. An enclosed thread must already be alive, since the task does not start that thread
// itself.
std::optional<_EFwErrorCode> CtaskProfileRefusal(const std::shared_ptr<_CoreTaskProfile>& prf_) {
    if (!prf_)
        return _EFwErrorCode::VFE_00207;
    if (!prf_->isValid() || prf_->runnable().is_none())
        return _EFwErrorCode::VFE_00208;
    if (prf_->isEnclosingPyThread() && !_PyTruth(prf_->enclosedPyThread().attr("is_alive")()))
        return _EFwErrorCode::VFE_00209;
    return std::nullopt;
}

// The hub flag wins over the runnable's type. Without it, a runnable that is an XTask gives
// eMainXTaskTask or eXTaskTask, and everything else, a missing type included, gives eCoreTask.
_ETaskType CtaskTypeOf(bool bFwHub_, std::optional<_ERblType> rblType_) {
    if (bFwHub_)
        return _ETaskType::eFwHubTask;
    if (rblType_ && IsXTaskRunnable(*rblType_))
        return IsMainXTaskRunnable(*rblType_) ? _ETaskType::eMainXTaskTask : _ETaskType::eXTaskTask;
    return _ETaskType::eCoreTask;
}

// bRcTask counts only for the two XTask types; for other types the prefix is the same whatever it
// says.
_EFwPhraseID CtaskNamePrefix(_ETaskType type_, bool bRcTask_) {
    if (type_ != _ETaskType::eXTaskTask && type_ != _ETaskType::eMainXTaskTask)
        return _EFwPhraseID::eMisc_TNPrefix_DTask;
    return bRcTask_ ? _EFwPhraseID::eMisc_TNPrefix_CRCTask : _EFwPhraseID::eMisc_TNPrefix_CXTask;
}

// The profile's runnable flag, or the runnable's own management of that queue.
bool CtaskQueueFlag(bool byProfile_, h rbl_, const char* selfManaged_) {
    // The runnable's attribute is read only when the profile's flag is off.
    return byProfile_ || _PyTruth(rbl_.attr(selfManaged_));
}

// The phase's view of a task of one of our classes as built, read in C++: those
// classes' properties answer these same values. A phase never keeps its task alive.
class CtaskPhaseOwner final : public _ITaskPhaseOwner {
public:
    // Each query locks the weak reference for its own duration. Once the task is gone the answers
    // are None, null or false, so a phase that outlives its task can still be asked.
    explicit CtaskPhaseOwner(std::weak_ptr<_CoreTask> task_) : task_(std::move(task_)) {}
    nb::object dHThrd() override {
        const std::shared_ptr<_CoreTask> task = task_.lock();
        return task ? _PyOfHostThread(task->dHThrd()) : nb::none();
    }
    std::shared_ptr<_TaskEmblem> taskEmblem() override {
        const std::shared_ptr<_CoreTask> task = task_.lock();
        return task ? task->taskEmblem() : nullptr;
    }
    bool isEnclosingPyThread() override {
        const std::shared_ptr<_CoreTask> task = task_.lock();
        return task && task->isEnclosingPyThread();
    }
    // Asks for the held Python runnable, so it answers false until _Construct has published the
    // references, and again after DropRefs has taken them.
    bool hasDXUnit() override {
        const std::shared_ptr<_CoreTask> task = task_.lock();
        return task && !task->_runnablePy().is_none();
    }
    bool neverEncloses() override {
        const std::shared_ptr<_CoreTask> task = task_.lock();
        return task && _EmblemNeverEncloses(*task);
    }

private:
    std::weak_ptr<_CoreTask> task_;
};

// The task's phase. Decided once per task: an instance of a Python subclass, whose
// properties may answer otherwise, is read by the phase through them, as the phase's
// class reads any owner; one of our own classes as built is read in C++.
std::shared_ptr<_TaskPhase> CtaskPhaseFor(h self_, const std::shared_ptr<_CoreTask>& task_) {
    // Both branches guard the phase with the task's own _tstMtx: the Python class receives it
    // through its Python face, the C++ phase receives the mutex itself.
    if (!_IsPlainCoreTask(self_))
        return _TaskPhaseOf(_TaskPhaseClass()(self_, _PyLockResFace(task_->_tstMtx())));
    auto owner = std::make_shared<CtaskPhaseOwner>(task_);
    auto phase = std::make_shared<_TaskPhase>();
    phase->_Construct(owner, owner, task_->_tstMtx(), _ETaskState::eInitialized);
    return phase;
}

}  // namespace

// ---- Construction.

void _CoreTask::_Construct(h self_, const _CoreTaskArgs& args_) {
    // The mutex is stored before its flag is set with release order, so a reader that sees bMd_
    // true can expect the pointer to be there. Clean-up goes the other way round: flag first, then
    // pointer.
    md_.store(_Mutex::Create());
    bMd_.store(true, std::memory_order_release);
    _tstMtx(_Mutex::Create());
    bHubTask_.store(args_.bFwHub);
    // Remembers whether the profile is made here. The answer ends up in bA_ and decides whether
    // clean-up may also clean the profile.
    const bool built = !CtaskGiven(args_.fwtPrf);
    nb::object prf = built ? _CoreTaskProfile::_Create({.rbl = args_.rbl,
                                                        .taskName = args_.taskName,
                                                        .rmask = args_.rmask,
                                                        .delayedStartMS = args_.delayedStartMS,
                                                        .enclHThrd = args_.enclHThrd,
                                                        .bASEnclHThrd = args_.bASEnclHThrd,
                                                        .args = args_.args,
                                                        .kwargs = args_.kwargs,
                                                        .tpAttrs = args_.tpAttrs})
                           : nb::borrow(args_.fwtPrf);
    const std::shared_ptr<_CoreTaskProfile> prfCpp = _CoreTaskProfileOf(prf);
    const nb::object ownPrf = built ? prf : nb::none();  // a caller's profile is never released here
    if (const std::optional<_EFwErrorCode> refusal = CtaskProfileRefusal(prfCpp)) {
        vlogapi::_LogOEC(true, *refusal);
        // The None held for a caller's profile is skipped by the clean-up. A null handle goes in
        // when the object carries no C++ profile, so CleanUp is not called on something that is
        // not one.
        CleanUpOnCtorFailure({}, {}, {}, prfCpp ? h(ownPrf) : h());
        return;
    }
    // One face of the data mutex serves both the error holder and the _PyPcSetUp call below, so
    // they share the task's lock.
    const nb::object mdFace = _PyLockResFace(md_.load());
    // shared_from_this needs the task to be owned by a shared_ptr already; _Construct cannot be
    // called on a bare object or from the C++ constructor.
    const std::shared_ptr<_TaskPhase> state = CtaskPhaseFor(self_, std::static_pointer_cast<_CoreTask>(shared_from_this()));

    const nb::object rbl = prfCpp->runnable();
    const std::shared_ptr<_AbsRunnable> rblCpp = _AbsRunnableOf(rbl);
    const std::optional<_ERblType> rblType = rblCpp ? rblCpp->_rblType() : std::nullopt;
    const _ETaskType taskType = CtaskTypeOf(args_.bFwHub, rblType);
    // Only a task that is not the hub and whose runnable is an XTask has its connection read; for
    // the others conn stays None, and the UID is generated below.
    const nb::object conn = args_.bFwHub || !rblType || !IsXTaskRunnable(*rblType) ? nb::none() : nb::object(rbl.attr("_utConn"));

    bool bRcTask = false;
    nb::object uid;
    // Without a connection the next free UID is drawn, by the task's rights and by whether it
    // encloses the start-up thread. With one, the UID was booked beforehand in the connection's
    // configuration and must be used as it is, or the two sides would know the task by different
    // numbers.
    if (conn.is_none()) {
        const bool appTask = _PyTruth(prfCpp->taskRightsMask().attr("hasAppTaskRight"));
        uid = nb::int_(_TaskKit::GetNextTaskID(appTask, prfCpp->isEnclosingStartupThread()).id);
    } else {
        const nb::object config = conn.attr("_taskConfig");
        bRcTask = _PyTruth(config.attr("isRcTask"));
        uid = config.attr("_bookedTaskID");
    }
    // Every task gets a generated name: the prefix text directly followed by the UID.
    const nb::object name = nb::str((_FwTDbCore::GetText(CtaskNamePrefix(taskType, bRcTask)) + _PyStrText(uid)).c_str());

    (void)prfCpp->Freeze(uid, name);
    // Freeze's own result is dropped; the profile's flag decides whether the UID and name were
    // taken. The runnable is not bound yet, so a refusal has only the profile to release.
    if (!_PyTruth(prf.attr("isFrozen"))) {
        CleanUpOnCtorFailure({}, {}, {}, ownPrf);
        return;
    }

    nb::object thrd;
    nb::object nid = nb::none();
    // An enclosed thread exists already, so its native id can be read now where the platform
    // supports it. A thread made here has no native id until it starts, and the emblem gets None.
    if (prfCpp->isEnclosingPyThread()) {
        thrd = prfCpp->enclosedPyThread();
        if (_TaskKit::IsNativeThreadIdSupported())
            nid = thrd.attr("native_id");
    } else {
        // The thread keeps entry as its target and the task keeps the thread, so a strong capture
        // would close a cycle and keep the task alive. A thread that begins after the task is gone
        // finds lock() empty and returns; otherwise the locked pointer holds the task for the
        // whole run.
        const std::weak_ptr<_CoreTask> weak = std::static_pointer_cast<_CoreTask>(shared_from_this());
        const nb::object entry = nb::cpp_function([weak] {
            _RunAsHostRun([&weak] {
                if (const std::shared_ptr<_CoreTask> task = weak.lock())
                    task->_HostThreadEntry();
            });
        });
        // The thread's other settings keep their defaults: no group, no arguments, the
        // creating thread's daemon flag.
        thrd = _PyMarkFwHostThread(_HostThreadClass()(nb::arg("target") = entry, nb::arg("name") = name));
    }
    // Either side can switch a queue on: with the profile's flag off and the runnable's
    // _isSelfManagingExternalQueue true, bXQ is still true.
    const bool bXQ = CtaskQueueFlag(prfCpp->isExternalQueueEnabled(), rbl, "_isSelfManagingExternalQueue");
    const bool bIQ = CtaskQueueFlag(prfCpp->isInternalQueueEnabled(), rbl, "_isSelfManagingInternalQueue");
    const std::optional<_EFwsID> fwsID = rblType ? ToFwcID(*rblType) : std::nullopt;

    // The emblem, the callback and the holder are of our own classes, made just here: they
    // are asked in C++. The emblem is built in C++ as its class's constructor would build it.
    const nb::object typeMember = nb::cast(taskType);
    const nb::object rights = prfCpp->taskRightsMask();
    const nb::object threadUID = _PyThreadUID(thrd);
    const nb::object fws = fwsID ? nb::cast(*fwsID) : nb::none();
    const auto emblemCpp = std::make_shared<_TaskEmblem>();
    emblemCpp->_Construct({.taskName = name,
                           .taskID = uid,
                           .threadUID = threadUID,
                           .taskType = typeMember,
                           .trMask = rights,
                           .threadNID = nid,
                           .fwsID = fws,
                           .bEnclHThrd = prfCpp->isEnclosingPyThread(),
                           .bEnclSThrd = prfCpp->isEnclosingStartupThread(),
                           .bXQ = bXQ,
                           .bIQ = bIQ,
                           .bRcTask = bRcTask});
    const nb::object emblem = _PyTaskEmblemOf(emblemCpp);
    // _Construct returns nothing, so the emblem is judged by its UID: without one the task could
    // not be identified, and construction ends.
    if (emblemCpp->dtaskUID().isNone()) {
        CleanUpOnCtorFailure({}, {}, emblem, ownPrf);
        return;
    }
    // The callback leads error notifications to the runnable's _OnTENotification. It is checked
    // before the error holder is made, because the holder receives it.
    const nb::object teCB = _FwInvocableClass()(rbl.attr("_OnTENotification"));
    const std::shared_ptr<_FwInvocable> teCBCpp = _FwInvocableOf(teCB);
    if (!teCBCpp || !teCBCpp->isValid()) {
        CleanUpOnCtorFailure({}, teCB, emblem, ownPrf);
        return;
    }
    // The emblem's rights choose the holder's class, so the emblem has to be complete by now.
    const nb::object holder = CtaskErrorClass(emblemCpp->hasForeignErrorListnerTaskRight())(mdFace, emblem, nb::arg("teCBIF_") = teCB);
    const std::shared_ptr<_CoreTaskError> holderCpp = _CoreTaskErrorOf(holder);
    if (!holderCpp || !holderCpp->taskEmblem()) {
        // The pieces are handed over in reverse order of their making: holder, callback, emblem,
        // then the profile if it was built here.
        CleanUpOnCtorFailure(holder, teCB, emblem, ownPrf);
        return;
    }

    // From here on the parts become visible through the task. Failures above this point use
    // CleanUpOnCtorFailure with the loose pieces; those below use CleanUp, which finds the pieces
    // in the members.
    _dHThrd(_HostThreadOfPy(thrd));
    _utConn(_AppTaskConnOfPy(conn));
    _tskBadge(emblemCpp);
    _tskError(holderCpp);
    _tskState(state);
    // Pointer first, then the flag with release order, as with md_ and bMd_; _xrNumber relies on
    // the flag alone.
    rCpp_.store(rblCpp);
    bRbl_.store(rblCpp != nullptr, std::memory_order_release);
    tpCpp_.store(prfCpp);
    {
        // The three Python references change together under refsMtx_. selfRef_ is a strong
        // reference to the task's own Python object, so that object is held until DropRefs takes
        // it, even when nobody else refers to it.
        std::lock_guard lock(refsMtx_);
        r_ = rbl;
        tp_ = prf;
        selfRef_ = nb::borrow(self_);
    }
    ma_.store(_Mutex::Create());
    // Set only now: _OwnerCleanUp reads it to decide whether the profile is the task's to clean
    // up.
    bA_.store(built);

    // The late failures find everything published: the ordinary clean-up releases it.
    // Only an explicit False refuses: a connection that answers nothing has taken the task.
    if (!conn.is_none() && conn.attr("_UpdateUTD")(self_).is(nb::handle(Py_False))) {
        CleanUp();
        return;
    }
    // Set-up is followed by a query because the call's result is not used: a task whose foreign
    // listener is still unknown afterwards is cleaned up.
    _PyPcSetUp(self_, mdFace);
    if (!_PyPcIsForeignListenerKnown(self_)) {
        CleanUp();
        return;
    }
    // Binding is confirmed by reading the bound task back; None means that the runnable did not
    // accept it.
    _RblBindTask(rbl, self_);
    if (_RblBoundTask(rbl).is_none()) {
        CleanUp();
        return;
    }
    // Comes last because the start needs a finished task: phase, emblem, error holder and bound
    // runnable are all in place by now.
    if (_PyTruth(prfCpp->isAutoStartEnclHThrdEnabled()))
        _SyncStart();
}

// Undoes a construction that failed before anything was published. The loose pieces go first,
// while the mutex they were given still works; then the members are emptied. Since md_ is null by
// the time of the last call, _OwnerCleanUp returns at its first test: no end notice is posted, and
// the runnable, not yet bound, is not unbound.
void _CoreTask::CleanUpOnCtorFailure(h tskError_, h terrCIF_, h tskBadge_, h fwtPrf_) {
    CtaskCleanUpEach({tskError_, terrCIF_, tskBadge_, fwtPrf_});
    bMd_.store(false, std::memory_order_release);
    // exchange empties the member and hands over the pointer in one step, so only one caller gets
    // to clean the mutex up.
    if (const std::shared_ptr<_Mutex> md = md_.exchange(nullptr))
        md->CleanUp();
    bRbl_.store(false, std::memory_order_release);
    rCpp_.store(nullptr);
    s_.store(nullptr);
    bA_.store(false);
    ma_.store(nullptr);
    tpCpp_.store(nullptr);
    DropRefs();
    _AbsCoreTask::_CleanUp();
    CleanUp();  // marks the task cleaned up; its own hook finds it invalid
}

// Answers None for a refused request instead of handing out an unusable task. Bad arguments are
// caught before the class is called and logged as non-fatal; what only the constructor can detect
// is recognised afterwards by the missing emblem.
nb::object _CoreTask::_CreateTask(const _CoreTaskArgs& args_) {
    if (!CtaskGiven(args_.fwtPrf)) {
        const nb::object key = _CoreTaskProfileClass().attr("_ATTR_KEY_ENCLOSED_PYTHREAD");
        // A thread to enclose may not be slipped in through the attributes: if tpAttrs contains
        // that key, the request is refused with VUE_00014. For a dict the test looks at the keys.
        if (CtaskGiven(args_.tpAttrs) && PySequence_Contains(args_.tpAttrs.ptr(), key.ptr()) == 1) {
            vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00014);
            return nb::none();
        }
    } else {
        const std::shared_ptr<_CoreTaskProfile> prf = _CoreTaskProfileOf(args_.fwtPrf);
        // A caller's profile must be valid, and one that says it encloses a thread must also have
        // that thread.
        if (!prf || !prf->isValid() || (prf->isEnclosingPyThread() && prf->enclosedPyThread().is_none())) {
            vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00013);
            return nb::none();
        }
    }
    _CoreTaskArgs ctor = args_;
    ctor.bFwHub = false;
    nb::object task = _CoreTaskClass()(nb::arg("fwtPrf_") = CtaskArg(ctor.fwtPrf), nb::arg("rbl_") = CtaskArg(ctor.rbl),
                                       nb::arg("taskName_") = CtaskArg(ctor.taskName), nb::arg("rmask_") = CtaskArg(ctor.rmask),
                                       nb::arg("delayedStartMS_") = CtaskArg(ctor.delayedStartMS),
                                       nb::arg("enclHThrd_") = CtaskArg(ctor.enclHThrd),
                                       nb::arg("bASEnclHThrd_") = CtaskArg(ctor.bASEnclHThrd), nb::arg("args_") = CtaskArg(ctor.args),
                                       nb::arg("kwargs_") = CtaskArg(ctor.kwargs), nb::arg("tpAttrs_") = CtaskArg(ctor.tpAttrs));
    // A Python constructor cannot return a refusal, so the emblem stands in for one: the early
    // failures in _Construct end before _tskBadge is set. CleanUp is called here so that the
    // caller has nothing to release.
    if (task.attr("taskEmblem").is_none()) {
        (void)task.attr("CleanUp")();
        return nb::none();
    }
    return task;
}

// ---- Queries.

nb::object _CoreTask::_runnablePy() const {
    // The reference is copied under the lock, so DropRefs on another thread cannot empty it
    // halfway. Copying touches the reference count, so the caller must be attached. Before
    // publication and after DropRefs the answer is None.
    std::lock_guard lock(refsMtx_);
    return r_.is_valid() ? r_ : nb::none();
}

nb::object _CoreTask::_profilePy() const {
    std::lock_guard lock(refsMtx_);
    return tp_.is_valid() ? tp_ : nb::none();
}

// Can be called from a thread that is not attached. When attaching is not possible, the runnable
// is not touched and the answer is false.
bool _CoreTask::_hpKA() {
    _AttachScope attached;
    const nb::object rbl = attached.canRun() ? _runnablePy() : nb::none();
    return !rbl.is_none() && _PyTruth(rbl.attr("_hpKA"));
}

bool _CoreTask::_isAutoStartEnclHThrdEnabled() {
    const std::shared_ptr<_CoreTaskProfile> prf = tpCpp_.load();
    _AttachScope attached;
    // The order of the tests matters: the profile's answer is a Python object and may be evaluated
    // only when the thread is attached.
    return prf && attached.canRun() && _PyTruth(prf->isAutoStartEnclHThrdEnabled());
}

std::shared_ptr<_AbsRunnable> _CoreTask::_dxUnit() {
    return rCpp_.load();
}

// Answers null for an invalid task even while tpCpp_ still holds the profile.
std::shared_ptr<_AbsFwProfile> _CoreTask::_daprofile() {
    return _isInvalid() ? nullptr : tpCpp_.load();
}

std::shared_ptr<_TaskXSheet> _CoreTask::_xcard() {
    _AttachScope attached;
    const nb::object rbl = attached.canRun() ? _runnablePy() : nb::none();
    return rbl.is_none() ? nullptr : _FwObjectOf<_TaskXSheet>(rbl.attr("_xcard"));
}

// The tests read the flags written with md_ and rCpp_: the run loop counts a run per
// message, and a copy of either pointer writes a count that both task threads touch.
std::optional<long long> _CoreTask::_xrNumber() {
    if (!bMd_.load(std::memory_order_acquire) || !bRbl_.load(std::memory_order_acquire))
        return std::nullopt;
    // Only the hub's count is read under md_, the same mutex under which HubIncEuRNumber raises
    // it. Other tasks skip the lock.
    if (!bHubTask_.load())
        return _xrNum();
    const std::shared_ptr<_Mutex> md = md_.load();
    // Needed despite the flag test above: a clean-up running in between can already have emptied
    // the pointer.
    if (!md)
        return std::nullopt;
    _MutexScope data(*md);
    return _xrNum();
}

// Returns -1 once the mutex is gone, so a caller can tell a cleaned-up task from a real count.
long long _CoreTask::HubIncEuRNumber() {
    const std::shared_ptr<_Mutex> md = md_.load();
    if (!md)
        return -1;
    _MutexScope data(*md);
    return _AbsCoreTask::_IncEuRNumber();
}

std::string _CoreTask::_logPrefix() {
    return _FwTDbCore::GetText(_EFwPhraseID::eMisc_LogPrefix_Task) +
           _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_010), dtaskName().value_or("None"));
}

std::string _CoreTask::_logPrefixCtr() {
    // The number is missing for a task without a data mutex or runnable; the prefix then shows the
    // text None, so logging still works during and after clean-up.
    const std::optional<long long> number = _xrNumber();
    return _logPrefix() + _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_LogPrefix_ExecCounter),
                                      number ? std::to_string(*number) : std::string("None"));
}

// A given delegate is passed to the runnable; for null, the one the client already holds is used.
// If the client has none set, nothing is passed on, not even a given delegate. The test and the
// hand-over happen under md_, so they form one step for others using that lock.
void _CoreTask::_PropagateLcDelegate(const std::shared_ptr<_ILcDelegate>& lcDelegate_) {
    const std::shared_ptr<_Mutex> md = md_.load();
    const std::shared_ptr<_AbsRunnable> rbl = rCpp_.load();
    _LcDelegateClient* client = _lcClient();
    if (!md || !rbl || client == nullptr)
        return;
    _MutexScope data(*md);
    if (client->_PcIsLcDelegateSet())
        rbl->_PcSetLcDelegate(lcDelegate_ ? lcDelegate_ : client->_PcGetLcDelegate());
}

_ELcCompID _CoreTask::_GetLcCompID() {
    const std::shared_ptr<_AbsRunnable> rbl = rCpp_.load();
    const std::optional<_ERblType> type = rbl && !_isInvalid() ? rbl->_rblType() : std::nullopt;
    // An invalid task, a missing runnable and a runnable without a type all end up as eMiscComp.
    return type ? ToLcCompID(*type) : _ELcCompID::eMiscComp;
}

_ETaskSelfCheckResultID _CoreTask::_PcSelfCheck() {
    const std::shared_ptr<_AbsRunnable> rbl = rCpp_.load();
    // Without a runnable there is nothing left to run, so the answer is to stop.
    return rbl ? rbl->_PcSelfCheck() : _ETaskSelfCheckResultID::eScrStop;
}

// The runnable does the creating, and its return value is dropped: the result is whatever
// lcCeaseTLB() holds afterwards. That can be null if the runnable set nothing.
std::shared_ptr<_LcCeaseTLB> _CoreTask::_CreateCeaseTLB(bool bEnding_) {
    if (_isInvalid())
        return nullptr;
    _AttachScope attached;
    const nb::object rbl = attached.canRun() ? _runnablePy() : nb::none();
    if (rbl.is_none())
        return nullptr;
    (void)rbl.attr("_CreateCeaseTLB")(nb::arg("bEnding_") = bEnding_);
    return lcCeaseTLB();
}

bool _CoreTask::_isHostAlive() const {
    const std::shared_ptr<_IHostThread> thrd = dHThrd();
    return thrd && thrd->isAlive();
}

bool _CoreTask::_hasSupervisedTLB() const {
    const std::shared_ptr<_LcDynamicTLB> tlb = lcDynamicTLB();
    // A dummy TLB counts as none, so true means that a real one is present.
    return tlb && !tlb->_isDummyTLB();
}

// ---- Clean-up.

void _CoreTask::_OwnerCleanUp() {
    // A null md_ marks a task that was not built or is cleaned up already, which makes a repeated
    // call harmless. This test must stay first, as CleanUpOnCtorFailure counts on it.
    const std::shared_ptr<_Mutex> md = md_.load();
    if (!md)
        return;
    // Local copies keep the runnable and the profile usable to the end of this method, past
    // DropRefs.
    const nb::object rbl = _runnablePy();
    const nb::object prf = _profilePy();
    // Worked out now because it reads rCpp_ and the task's state, which are released further down.
    const bool bEndedXTask = IsEndedXTaskDriver();
    if (!rbl.is_none())
        _RblBindTask(rbl, nb::none());
    // The external queue is ended before the timer and the profile are cleaned up.
    if (const std::shared_ptr<_CoreTaskProfile> prfCpp = tpCpp_.load())
        prfCpp->_EndExternalQueue();
    if (!prf.is_none()) {
        const nb::object timer = prf.attr("timerResource");
        if (!timer.is_none())
            (void)timer.attr("CleanUp")();
        // Only a profile made by _Construct is cleaned up; one passed in by the caller remains the
        // caller's, though its timer resource is cleaned up in both cases.
        if (bA_.load())
            (void)prf.attr("CleanUp")();
    }
    // Both values are taken ahead of the base clean-up, because the end notice and the lock
    // release below still need them.
    const std::optional<long long> uid = dtaskUID();
    const bool enclosing = isEnclosingPyThread();
    _AbsCoreTask::_CleanUp();
    if (const std::shared_ptr<_Mutex> ma = ma_.exchange(nullptr))
        ma->CleanUp();
    md->CleanUp();
    // The flag falls before the pointer is emptied, so _xrNumber turns away early rather than
    // reaching for the mutex.
    bMd_.store(false, std::memory_order_release);
    md_.store(nullptr);
    if (uid)
        _TaskEndNotices::Note(*uid);
    // An enclosed thread was there before the task and can live on after it, so lock resources
    // acquired under this UID are given back here instead of being left to the thread's end.
    if (enclosing)
        if (const std::shared_ptr<_LockResGuard> guard = _LockResGuard::_GetInstance())
            guard->ReleaseAcquiredLockResources(uid);
    bRbl_.store(false, std::memory_order_release);
    rCpp_.store(nullptr);
    // A start whose host thread never took the semaphore over: its starter goes on.
    if (const std::shared_ptr<_BinarySemaphore> sem = s_.exchange(nullptr))
        (void)sem->Give();
    bA_.store(false);
    tpCpp_.store(nullptr);
    DropRefs();
    // Left to the very end, when the task no longer refers to the runnable; only the local rbl
    // still holds it for this call.
    if (bEndedXTask)
        ReleaseEndedXTaskRunnable(rbl);
}

// True only for an XTask driver that was started and has terminated. A driver cleaned up before
// its start does not qualify, and its runnable is left alone.
bool _CoreTask::IsEndedXTaskDriver() {
    const std::shared_ptr<_AbsRunnable> unit = rCpp_.load();
    const std::optional<_ERblType> type = unit ? unit->_rblType() : std::nullopt;
    return type && IsXTaskRunnable(*type) && _TaskIsStarted(*this) && _TaskIsTerminated(*this);
}

void _CoreTask::ReleaseEndedXTaskRunnable(nb::handle rbl_) {
    // The task manager made this runnable for this one driver, and the final phase took
    // it from the connection's record: nobody reaches it any more. Yet its own parts name
    // it out of the host collector's sight (the profile's attributes are held in C++), so
    // only its clean-up lets it, its connection, queues, guide and profile go.
    try {
        (void)_PyCallNamed(rbl_, "CleanUp");
    } catch (nb::python_error& e) {
        // A Python error from the runnable's clean-up is reported as unraisable and goes no
        // further, so it cannot break off the task's own clean-up.
        e.discard_as_unraisable("_CoreTask: releasing the ended application task's runnable");
    }
}

// The references are moved out under the lock but dropped after it is released. Dropping the last
// one can run Python code that calls back into _runnablePy or _profilePy, which would block on
// refsMtx_ if it were still held. A second call moves out empty objects.
void _CoreTask::DropRefs() {
    nb::object held[3];
    {
        std::lock_guard lock(refsMtx_);
        held[0] = std::move(r_);
        held[1] = std::move(tp_);
        held[2] = std::move(selfRef_);
    }
    for (nb::object& obj : held)
        _PyDropAttached(std::move(obj));
}

// Clean-up calls Python methods, so it runs only when this thread can attach; otherwise the task
// is left as it is.
void _CoreTask::_ReleaseTask() {
    _AttachScope attached;
    if (attached.canRun())
        CleanUp();
}

}  // namespace velmor
