#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskrbl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_xtor.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskprf.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethreadprf.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/profile_rules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskagent.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/face.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/slots.hpp"

#include <iterator>
#include <span>
#include <typeinfo>

namespace nb = nanobind;

namespace velmor {
namespace {

using T = _ERblApiFuncTag;
using h = nb::handle;

enum AtrSlot { mm, bR, bS, bT, bPIM, bPXM };

_PyProcessRef atrClass;
_PyProcessRef atrConnInterface;
_PyProcessRef atrAgentInterface;
_PyProcessRef atrConfigInterface;

constexpr std::int64_t AtrBit(T tag_) { return static_cast<std::int64_t>(tag_); }

// Read at their place while the instance's class keeps them: each message reads two.
constinit const _PySlotName atrSlots[] = {_PySlotName(kAppTaskRblFields[mm]),  _PySlotName(kAppTaskRblFields[bR]),
                                          _PySlotName(kAppTaskRblFields[bS]),  _PySlotName(kAppTaskRblFields[bT]),
                                          _PySlotName(kAppTaskRblFields[bPIM]), _PySlotName(kAppTaskRblFields[bPXM])};
static_assert(std::size(atrSlots) == std::size(kAppTaskRblFields));

nb::object AtrGet(h self_, AtrSlot f_) { return atrSlots[f_].GetOrNone(self_); }
void AtrSet(h self_, AtrSlot f_, h value_) { atrSlots[f_].Set(self_, value_); }
// A flag set by the construction holds True itself: told by the slot's word alone.
[[gnu::always_inline]] inline bool AtrFlag(h self_, AtrSlot f_) { return atrSlots[f_].Holds(self_, Py_True) || _PyTruth(AtrGet(self_, f_)); }

h AtrInterface(_PyProcessRef& ref_, const char* name_) {
    return ref_.GetOrBind([name_] { return nb::module_::import_(kIfXTasksModule).attr(name_); });
}

// The runnable's C++ object while it is valid; null otherwise. known_: the one the
// caller holds (a clean-up leaves it on the face, answering invalid); else it is found,
// and kept in found_.
inline const _AbsRunnable* AtrValidRunnable(h self_, const _AbsRunnable* known_, std::shared_ptr<_AbsRunnable>& found_) {
    if (atrSlots[mm].HoldsNone(self_))
        return nullptr;
    if (known_ == nullptr) {
        found_ = _AbsRunnableOf(self_);
        known_ = found_.get();
    }
    return known_ && !known_->_isInvalid() ? known_ : nullptr;
}

bool AtrIsInvalid(h self_) {
    std::shared_ptr<_AbsRunnable> found;
    return AtrValidRunnable(self_, nullptr, found) == nullptr;
}

bool AtrCfgFlag(h cfg_, const char* name_) { return _PyTruth(cfg_.attr(name_)); }

// The phase flags from the agent's configuration; false, after VFE_00171, when the
// object lacks one of the class's mandatory methods.
bool AtrSetPhaseFlags(h self_, h agent_) {
    const nb::object names = self_.type().attr("GetMCApiMNL")();
    std::size_t have = 0;
    std::size_t total = 0;
    for (h name : names) {
        ++total;
        have += nb::hasattr(self_, nb::str(name).c_str()) ? 1 : 0;
    }
    if (have != total) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00171);
        return false;
    }
    const nb::object cfg = agent_.attr("taskConfig");
    // The blocking flag is read only for an enabled external queue.
    const bool blocking = AtrCfgFlag(cfg, "isExternalQueueEnabled") && AtrCfgFlag(cfg, "isExternalQueueBlocking");
    AtrSet(self_, bR, nb::bool_(!blocking));
    AtrSet(self_, bS, nb::bool_(AtrCfgFlag(cfg, "isSetupPhaseEnabled")));
    AtrSet(self_, bT, nb::bool_(AtrCfgFlag(cfg, "isTeardownPhaseEnabled")));
    AtrSet(self_, bPIM, nb::bool_(AtrCfgFlag(cfg, "isInternalQueueEnabled")));
    AtrSet(self_, bPXM, nb::bool_(AtrCfgFlag(cfg, "isExternalQueueEnabled")));
    return true;
}

// The exclusion mask as a member of the tag enumeration; None after VFE_00165.
nb::object AtrMaskOf(h agent_) {
    const nb::object cfg = agent_.attr("taskConfig");
    if (!_PyIsInstance(cfg, AtrInterface(atrConfigInterface, "_ITaskConfig")) || !AtrCfgFlag(cfg, "isValid")) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00165);
        return nb::none();
    }
    _ITaskConfigFlags flags{.isInternalQueueEnabled = AtrCfgFlag(cfg, "isInternalQueueEnabled"),
                            .isExternalQueueEnabled = AtrCfgFlag(cfg, "isExternalQueueEnabled")};
    flags.isExternalQueueBlocking = flags.isExternalQueueEnabled && AtrCfgFlag(cfg, "isExternalQueueBlocking");
    flags.isSetupPhaseEnabled = AtrCfgFlag(cfg, "isSetupPhaseEnabled");
    flags.isTeardownPhaseEnabled = AtrCfgFlag(cfg, "isTeardownPhaseEnabled");
    return _PyChecked(_PyEnumFromValue(_PyEnumClass<T>::Get(), _AppTaskRblExclusionMask(flags)));
}

// The code that refuses the construction, or none; fills card_ and mask_ on the way.
std::optional<_EFwErrorCode> AtrCheck(h self_, h utConn_, nb::object& card_, nb::object& mask_) {
    if (!_PyIsInstance(utConn_, AtrInterface(atrConnInterface, "_IUTaskConn")))
        return _EFwErrorCode::VFE_00161;
    const nb::object agent = utConn_.attr("_utAgent");
    if (agent.is_none())
        return _EFwErrorCode::VFE_00162;
    if (!_PyIsInstance(agent, AtrInterface(atrAgentInterface, "_IUTAgent")))
        return _EFwErrorCode::VFE_00163;
    card_ = utConn_.attr("_xCard");
    if (card_.is_none() || !_PyTruth(card_.attr("isValid")))
        return _EFwErrorCode::VFE_00164;
    if (AtrSetPhaseFlags(self_, agent))
        mask_ = AtrMaskOf(agent);
    return std::nullopt;
}

// The C++ part of the connection conn_: the caller's kept_ while it stands for that very
// object (which holds it), else found and held by found_. The class is final: its type
// alone tells the part is one.
inline _AppTaskConn* AtrConnPartOf(h conn_, const _RblConnPart* kept_, std::shared_ptr<_AppTaskConn>& found_) {
    if (kept_ != nullptr && kept_->conn.is(conn_)) {
        _IUTaskConn* const part = kept_->part.get();
        if (part == nullptr)
            return nullptr;
        // The very type record first, as the class's own objects name it: the names compared only else.
        const std::type_info& type = typeid(*part);
        return &type == &typeid(_AppTaskConn) || type == typeid(_AppTaskConn) ? static_cast<_AppTaskConn*>(part) : nullptr;
    }
    found_ = _AppTaskConnOf(conn_);
    return found_.get();
}

constinit const _PySlotName atrAgentXtInstSlot(kAppTaskAgentFields[1]);

// The task object by name, as a double or an override answers (and raises); bInCpp_ cleared.
nb::object AtrXtInstByName(h self_, bool& bInCpp_) {
    bInCpp_ = false;
    return self_.attr("_utAgent").attr("_xtInst");
}

// The agent's task object by the agent's own read while its class keeps the runtime's
// _xtInst, the class judged for kept_'s next delivery (kept_: the run phase's connection;
// null: none); by name while the class takes another _xtInst. Out of line, so that the
// slot's way below stays small enough for the compiler to take in line.
[[gnu::noinline]] nb::object AtrAgentXtInstJudged(h self_, h agent_, const _AbsRunnable& rbl_, const _RblConnPart* kept_, bool& bInCpp_) {
    constexpr std::size_t agentMembers = 2;  // the agent's, in kRblDeliveryObjectStarts
    // The tag first: a change while judging leaves a tag that no longer matches.
    PyTypeObject* const type = Py_TYPE(agent_.ptr());
    const unsigned int tag = _PyClassVersionTag(type);
    if (!rbl_._KeepsDeliveryMember(agent_, _ERblDeliveryMember::eAgentXtInst))
        return AtrXtInstByName(self_, bInCpp_);
    if (kept_ != nullptr && rbl_._deliveryMembers(agentMembers).KeepsAll(agent_))
        kept_->agentXtInst = _RblKnownWord::Of(tag, atrAgentXtInstSlot.OffsetOn(type));
    return _AppTaskAgentXtInst(agent_);
}

// The same, off the slot's word by kept_'s judgement of the class where the word holds the
// object itself.
inline nb::object AtrAgentXtInst(h self_, h agent_, const _AbsRunnable& rbl_, const _RblConnPart* kept_, bool& bInCpp_) {
#ifndef Py_GIL_DISABLED
    if (kept_ != nullptr)
        if (PyObject* const word = kept_->agentXtInst.Read(agent_); word != nullptr && !PyWeakref_CheckRefExact(word))
            return nb::borrow(word);
#endif
    return AtrAgentXtInstJudged(self_, agent_, rbl_, kept_, bInCpp_);
}

// The application's task object, through the C++ connection and the agent's slot while
// the runnable's, the connection's and the agent's classes keep the runtime's properties;
// else by name. delivery_.conn: the connection as the run phase found it, if it did. Each
// way hands back its object as made: a delivery drops no empty one.
[[gnu::always_inline]] inline nb::object AtrXtInst(h self_, const _AbsRunnable& rbl_, const _RblDelivery& delivery_, bool& bInCpp_) {
    const _RblConnPart* const kept_ = delivery_.conn;
    if (delivery_.faceKeeps || _RblKeepsMember(self_, &rbl_, _ERblDeliveryMember::eUtAgent)) {
        const bool connKeeps = delivery_.connKeeps;  // judged with the field's connection
        // The kept connection as a handle: the run phase holds it. Else the field's, read.
        std::optional<nb::object> read;
        const h conn = connKeeps ? h(kept_->conn) : h(read.emplace(_RblConnOf(self_, kept_)));
        std::shared_ptr<_AppTaskConn> found;
        if (const _AppTaskConn* const c = AtrConnPartOf(conn, kept_, found);
            c && (connKeeps || rbl_._KeepsDeliveryMember(conn, _ERblDeliveryMember::eConnUtAgent))) {
            // The run phase's connection reaches the agent through the mirror it kept.
            const nb::object agent = found ? c->_utAgentPy() : c->_utAgentPy(kept_->mirror);
            return AtrAgentXtInst(self_, agent, rbl_, found ? nullptr : kept_, bInCpp_);
        }
    }
    return AtrXtInstByName(self_, bInCpp_);
}

// func_ called with the card's start arguments.
nb::object AtrCallWithStartArgs(h self_, const _AbsRunnable& rbl_, h func_) {
    const nb::object card = self_.attr("_xcard");
    const nb::object args = nb::tuple(card.attr("args"));
    const nb::object kwargs = card.attr("kwargs");
    if (!_RblIsRunning(self_, rbl_))
        return nb::bool_(false);
    return _PyChecked(PyObject_Call(func_.ptr(), args.ptr(), kwargs.is_none() ? nullptr : kwargs.ptr()));
}

// A message phase: the callback that came with the message, else the task object's.
// delivery_.task: the delivery's view of the driving task, if its caller made one;
// bFresh_: no Python code ran since the record was judged.
[[gnu::always_inline]] inline nb::object AtrMessagePhase(h self_, const _AbsRunnable& rbl_, AtrSlot flag_, h xtInst_, h msg_, h callback_,
                           const _RblDelivery& delivery_, bool bFresh_) {
    if (!AtrFlag(self_, flag_)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00166);
        return nb::none();
    }
    // The record's view reads the phase anew unless the record is fresh since its last read.
    const _RblTaskView* const task = delivery_.task;
    const bool running = task == nullptr ? _RblIsRunning(self_, rbl_)
                         : delivery_.faceKeeps ? (bFresh_ ? task->Is(_ERblTaskPredicate::eIsRunning)
                                                                  : task->IsNow(_ERblTaskPredicate::eIsRunning))
                                            : _RblIsRunning(self_, rbl_, *task);
    if (!running)
        return nb::bool_(false);
    if (!callback_.is_none())
        return callback_(msg_);
    // Called as a method: no bound method is made per message, and its name is made once.
    static _PyProcessRef hookName;
    const h name = hookName.GetOrBind([] { return nb::object(_UTaskApiFunctionNamePy(_EUTaskApiID::eProcessExternalMessage)); });
    PyObject* args[] = {xtInst_.ptr(), msg_.ptr()};
    return _PyChecked(PyObject_VectorcallMethod(name.ptr(), args, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

void AtrClearFields(h self_) {
    for (const _PySlotName& field : atrSlots)
        field.Set(self_, nb::none());
}

}  // namespace

std::int64_t _AppTaskRblExclusionMask(const _ITaskConfigFlags& cfg_) noexcept {
    std::int64_t mask = AtrBit(T::eRFTProcessInternalQueue) | AtrBit(T::eRFTOnRunProgressNotification);
    if (!cfg_.isInternalQueueEnabled)
        mask |= AtrBit(T::eRFTProcessInternalMsg);
    if (!cfg_.isExternalQueueEnabled)
        mask |= AtrBit(T::eRFTProcessExternalMsg) | AtrBit(T::eRFTProcessExternalQueue);
    else
        mask |= AtrBit(T::eRFTProcessExternalQueue) | (cfg_.isExternalQueueBlocking ? AtrBit(T::eRFTRunExecutable) : 0);
    if (!cfg_.isSetupPhaseEnabled)
        mask |= AtrBit(T::eRFTSetUpExecutable);
    if (!cfg_.isTeardownPhaseEnabled)
        mask |= AtrBit(T::eRFTTearDownExecutable);
    return mask;
}

void _AppTaskRblInit(h self_, h utConn_) {
    AtrClearFields(self_);
    nb::object card = nb::none();
    nb::object mask = nb::none();
    const std::optional<_EFwErrorCode> refused = AtrCheck(self_, utConn_, card, mask);
    if (refused)
        vlogapi::_LogOEC(true, *refused);
    AtrSet(self_, mm, mask);
    const nb::handle base = _AbsRunnableClass();
    if (refused || mask.is_none()) {
        (void)base.attr("__init__")(self_, nb::arg("doSkipSetup_") = true);
        (void)self_.attr("CleanUp")();
        return;
    }
    const bool bMain = _PyTruth(utConn_.attr("_taskConfig").attr("isMainTask"));
    (void)base.attr("__init__")(self_, nb::arg("rblType_") = nb::cast(bMain ? _ERblType::eMainXTaskRbl : _ERblType::eXTaskRbl),
                                nb::arg("utaskConn_") = utConn_, nb::arg("rblXM_") = mask, nb::arg("txCard_") = card);
    if (AtrIsInvalid(self_))
        (void)self_.attr("CleanUp")();
}

template <_ERblApiFuncTag Tag>
nb::object _AppTaskRblMessageHook(h self_, h msg_, h callback_, const _RblDelivery& delivery_) {
    std::shared_ptr<_AbsRunnable> found;
    const _AbsRunnable* const rbl = AtrValidRunnable(self_, delivery_.rbl, found);
    if (rbl == nullptr)
        return nb::none();
    bool inCpp = true;
    const nb::object xtInst = AtrXtInst(self_, *rbl, delivery_, inCpp);
    // The internal one is never reached with a configuration of this system (no internal
    // queue): handled as the external one, under its own flag.
    return AtrMessagePhase(self_, *rbl, Tag == T::eRFTProcessExternalMsg ? bPXM : bPIM, xtInst, msg_, callback_, delivery_,
                           delivery_.fresh && inCpp);
}

template nb::object _AppTaskRblMessageHook<T::eRFTProcessExternalMsg>(h, h, h, const _RblDelivery&);
template nb::object _AppTaskRblMessageHook<T::eRFTProcessInternalMsg>(h, h, h, const _RblDelivery&);

nb::object _AppTaskRblExecute(h self_, _ERblApiFuncTag apiFID_, h msg_, h callback_, const _RblDelivery* delivery_) {
    const _RblDelivery none{.face = self_};  // what a call without a record finds itself
    const _RblDelivery& delivery = delivery_ != nullptr ? *delivery_ : none;
    if (apiFID_ == T::eRFTProcessExternalMsg)
        return _AppTaskRblMessageHook<T::eRFTProcessExternalMsg>(self_, msg_, callback_, delivery);
    if (apiFID_ == T::eRFTProcessInternalMsg)
        return _AppTaskRblMessageHook<T::eRFTProcessInternalMsg>(self_, msg_, callback_, delivery);
    std::shared_ptr<_AbsRunnable> found;
    const _AbsRunnable* const rbl = AtrValidRunnable(self_, delivery.rbl, found);
    if (rbl == nullptr)
        return nb::none();
    bool inCpp = true;
    const nb::object xtInst = AtrXtInst(self_, *rbl, delivery, inCpp);
    switch (apiFID_) {
    case T::eRFTSetUpExecutable:
        if (!AtrFlag(self_, bS)) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00167);
            return nb::none();
        }
        return AtrCallWithStartArgs(self_, *rbl, _XTaskPhaseOf(xtInst, _EUTaskApiID::eSetUpXTask));
    case T::eRFTTearDownExecutable:
        if (!AtrFlag(self_, bT)) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00168);
            return nb::none();
        }
        return _PyTruth(self_.attr("_isTerminating")) ? nb::object(_XTaskPhaseOf(xtInst, _EUTaskApiID::eTearDownXTask)()) : nb::bool_(false);
    case T::eRFTRunExecutable:
        if (!AtrFlag(self_, bR)) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00169);
            return nb::none();
        }
        // Without a set-up phase the run phase takes the start arguments, on every cycle.
        if (!_PyTruth(self_.attr("_isProvidingSetUpRunnable")))
            return AtrCallWithStartArgs(self_, *rbl, _XTaskPhaseOf(xtInst, _EUTaskApiID::eRunXTask));
        return _RblIsRunning(self_, *rbl) ? nb::object(_XTaskPhaseOf(xtInst, _EUTaskApiID::eRunXTask)()) : nb::bool_(false);
    default: vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00170); return nb::none();
    }
}

void _AppTaskRblCleanUp(h self_) {
    if (AtrIsInvalid(self_))
        return;
    AtrClearFields(self_);
    (void)_AbsRunnableClass().attr("_CleanUp")(self_);
}

nb::object _AppTaskRblMCApiMNL() {
    nb::list names;
    for (const nb::object& more : {nb::object(_AbsRunnableClass().attr("_GetMCApiMNL")()),
                                  atrClass.Get().is_valid() ? nb::getattr(atrClass.Get(), "_AppTaskRbl__mcamn", nb::none()) : nb::none()}) {
        if (!more.is_none())
            names.extend(more);
    }
    return names;
}

void _SetAppTaskRblClass(h cls_) {
    (void)atrClass.BindOnce(cls_);
    _TaskDirectorImpl::_XTaskDriverKit kit;
    kit.profile = [](const std::shared_ptr<_IUTaskConn>& utConn_, std::optional<long long> enclThreadUID_, bool bQueued_,
                     long long rightsMask_) -> std::unique_ptr<_TDirProfile> {
        _AttachScope attached;
        auto* faced = dynamic_cast<_PyFaced*>(utConn_.get());
        PyObject* face = faced != nullptr && attached.canRun() ? faced->_PyFaceLink().AcquireRef() : nullptr;
        if (face == nullptr)
            return nullptr;  // a connection of the host without one of ours: no driver for it
        const nb::object conn = nb::steal(face);
        // A synchronous task runs on the thread that starts it, which its driver encloses.
        const nb::object encl = enclThreadUID_ ? _PyCurThread() : nb::none();
        if (!bQueued_)
            return _TDirProfileOfPy(_CoreThreadProfile::_CreateForXTask(conn, encl));
        const nb::object rbl = atrClass.Get()(conn);
        if (AtrIsInvalid(rbl))
            return nullptr;  // it reported why
        nb::dict attrs;
        attrs[_ProfileKey(_AbsFwProfile::_AttrKeys().taskRights)] =
            _PyChecked(_PyEnumFromValue(_PyEnumClass<_ETaskRightFlag>::Get(), rightsMask_));
        return _TDirProfileOfPy(_CoreTaskProfile::_Create({.rbl = rbl, .enclHThrd = encl, .tpAttrs = attrs}));
    };
    kit.thread = &_CoreThread::_XTaskThreadOf;
    _TaskDirectorImpl::_SetXTaskDriverKit(std::move(kit));
}

}  // namespace velmor
