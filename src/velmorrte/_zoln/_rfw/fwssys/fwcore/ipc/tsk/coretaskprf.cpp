#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskprf.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcdisp_backlog.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/profile_rules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/_zoln/_rfwaux/rlogapi.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/fetch_once.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;
using E = _EFwErrorCode;

_PyProcessRef taskProfileClass;

PyObject* Type(PyTypeObject& type_) {
    return reinterpret_cast<PyObject*>(&type_);
}

bool IsXTaskRunnable(h rbl_) {
    const nb::object type = _AttrOrNone(rbl_, "_rblType");
    return !type.is_none() && _AttrTruth(type, "isXTaskRunnable");
}

// The configuration of the application task a runnable drives; None without an agent
// or without a configuration.
nb::object XTaskConfigOf(h rbl_) {
    const nb::object agent = _AttrOrNone(rbl_, "_utAgent");
    return agent.is_none() ? nb::none() : _AttrOrNone(agent, "taskConfig");
}

bool NeedsQueue(h rbl_) {
    return _AttrTruth(rbl_, "_isProvidingInternalQueue") || _AttrTruth(rbl_, "_isProvidingExternalQueue");
}

_CoreTaskProfileKeys FetchKeys() {
    const auto text = [](_EFwPhraseID id_, const char* plain_) {
        return _TextOr(&_FwTDbCore::GetText, id_, plain_);
    };
    using enum _EFwPhraseID;
    return {.timer = text(eFwTP_AN_ATTR_KEY_TIMER, "timer"),
            .runnable = text(eFwTP_AN_ATTR_KEY_RUNNABLE, "runnable"),
            .extQueue = text(eFwTP_AN_ATTR_KEY_EXT_QUEUE, "extQueue"),
            .intQueue = text(eFwTP_AN_ATTR_KEY_INT_QUEUE, "intQueue"),
            .timerProfile = text(eFwTP_AN_ATTR_KEY_TIMER_PROFILE, "timerProfile"),
            .resourcesMask = text(eFwTP_AN_ATTR_KEY_RESOURCES_MASK, "resourcesMask"),
            .externalQueueSize = text(eFwTP_AN_ATTR_KEY_EXTERNAL_QUEUE_SIZE, "externalQueueSize"),
            .delayedStartTimeSpan = text(eFwTP_AN_ATTR_KEY_DELAYED_START_TIME_SPAN, "delayedStartTimeSpan"),
            .onSizeBlockingXQueue = text(eFwTP_AN_ATTR_KEY_ON_SIZE_BLOCKING_XQUEUE, "onSizeBlockingXQueue"),
            .timerResource = text(eFwTP_AN_ATTR_KEY_TIMER_RESOURCE, "timerResource")};
}

// The handler list of the class, in the order the validation applies it.
nb::list MakeTaskHandlers(h cls_) {
    const _ProfileAttrKeys& base = _AbsFwProfile::_AttrKeys();
    const _CoreTaskProfileKeys& own = _CoreTaskProfile::_TaskKeys();
    nb::list handlers;
    handlers.append(_ProfileHandler(cls_, own.runnable, "SetRunnable", {&base.taskName, &base.taskRights, &own.delayedStartTimeSpan}));
    handlers.append(_ProfileHandler(cls_, base.enclosedPyThread, "SetEnclosedPyThread",
                                    {&own.runnable, &base.taskName, &base.taskRights, &base.autoStartEnclosedPyThread}));
    handlers.append(_ProfileHandler(cls_, own.resourcesMask, "SetResources", {&own.timerResource}));
    handlers.append(_ProfileHandler(cls_, base.args, "SetArgs"));
    handlers.append(_ProfileHandler(cls_, base.kwargs, "SetKwargs"));
    return handlers;
}

// The fault of the construction checks that need the whole attribute set, if any.
std::optional<E> ConstructionFault(const nb::dict& attrs_) {
    const _CoreTaskProfileKeys& own = _CoreTaskProfile::_TaskKeys();
    const nb::object rbl = _ValueOf(attrs_, own.runnable);
    if (rbl.is_none())
        return E::FE_00290;
    if (_AttrOrNone(rbl, "_rblType").is_none())
        return E::FE_00291;
    const nb::object trMask = _ValueOf(attrs_, _AbsFwProfile::_AttrKeys().taskRights);
    if (!trMask.is_none() && !_PyIsValidTaskRightMask(trMask))
        return E::FE_00292;
    const nb::object rmask = _ValueOf(attrs_, own.resourcesMask);
    if (!rmask.is_none() && !_IsInstanceOf(rmask, _PyEnumClass<_ETaskResFlag>::Get()))
        return E::FE_00293;
    if (!IsXTaskRunnable(rbl) || _AttrOrNone(rbl, "_utAgent").is_none())
        return std::nullopt;
    if (!rmask.is_none())
        return E::FE_00294;
    if (!_ValueOf(attrs_, own.onSizeBlockingXQueue).is_none())
        return E::FE_00295;
    return std::nullopt;
}

}  // namespace

const _CoreTaskProfileKeys& _CoreTaskProfile::_TaskKeys() {
    static _FetchOnce<_CoreTaskProfileKeys> keys;
    return keys.Get(&FetchKeys);
}

nb::object _CoreTaskProfile::_Create(const _CoreTaskProfileArgs& args_) {
    return _NewProfileFace<_CoreTaskProfile>(_CoreTaskProfileClass(), args_);
}

void _CoreTaskProfile::_Construct(h self_, const _CoreTaskProfileArgs& args_) {
    const _ProfileAttrKeys& base = _AttrKeys();
    const _CoreTaskProfileKeys& own = _TaskKeys();
    (void)_ProfileHandlersInForce(self_, [] { return MakeTaskHandlers(_CoreTaskProfileClass()); });
    std::optional<nb::dict> attrs =
        _AssembleProfileAttrs({{&own.runnable, args_.rbl},
                               {&base.taskName, args_.taskName},
                               {&own.resourcesMask, args_.rmask},
                               {&own.delayedStartTimeSpan, args_.delayedStartMS},
                               {&base.enclosedPyThread, args_.enclHThrd},
                               {&base.autoStartEnclosedPyThread, args_.bASEnclHThrd},
                               {&base.args, args_.args},
                               {&base.kwargs, args_.kwargs}},
                              args_.tpAttrs.is_valid() ? args_.tpAttrs : h(Py_None), E::FE_00289);
    const std::optional<E> fault = attrs ? ConstructionFault(*attrs) : std::nullopt;
    if (fault)
        rlogapi::_LogOEC(true, *fault);
    if (attrs && !fault) {
        _Init(self_, _EProfileType::eTask, *attrs);
        attrs->clear();
        return;
    }
    _Init(self_, _EProfileType::eTask, nb::none());
    _SetStatus(_EValidationStatus::eInvalid);
}

nb::object _CoreTaskProfile::Attr(const std::string& key_) const {
    return _ProfileAttr(*this, key_);
}

nb::object _CoreTaskProfile::Self() const {
    PyObject* face = _PyFaceLink().AcquireRef();
    return face != nullptr ? nb::steal(face) : nb::none();
}

bool _CoreTaskProfile::isEnclosingPyThread() const {
    return isValid() && !enclosedPyThread().is_none();
}

bool _CoreTaskProfile::isEnclosingStartupThread() const {
    return isEnclosingPyThread() && _PyIsStartupThread(enclosedPyThread());
}

nb::object _CoreTaskProfile::isAutoStartEnclHThrdEnabled() const { return Attr(_AttrKeys().autoStartEnclosedPyThread); }

bool _CoreTaskProfile::isExternalQueueOnSizeBlocking() const {
    return isExternalQueueEnabled() && Attr(_TaskKeys().onSizeBlockingXQueue).equal(nb::bool_(true));
}

nb::object _CoreTaskProfile::dtaskUID() const { return Attr(_AttrKeys().taskID); }
nb::object _CoreTaskProfile::dtaskName() const { return Attr(_AttrKeys().taskName); }
nb::object _CoreTaskProfile::taskRightsMask() const { return Attr(_AttrKeys().taskRights); }
nb::object _CoreTaskProfile::runnable() const { return Attr(_TaskKeys().runnable); }
nb::object _CoreTaskProfile::resourcesMask() const { return Attr(_TaskKeys().resourcesMask); }
nb::object _CoreTaskProfile::enclosedPyThread() const { return Attr(_AttrKeys().enclosedPyThread); }
nb::object _CoreTaskProfile::args() const { return Attr(_AttrKeys().args); }
nb::object _CoreTaskProfile::kwargs() const { return Attr(_AttrKeys().kwargs); }
nb::object _CoreTaskProfile::timerResource() const { return Attr(_TaskKeys().timer); }
nb::object _CoreTaskProfile::internalQueue() const { return Attr(_TaskKeys().intQueue); }
nb::object _CoreTaskProfile::externalQueue() const { return Attr(_TaskKeys().extQueue); }
nb::object _CoreTaskProfile::externalQueueSize() const { return Attr(_TaskKeys().externalQueueSize); }

nb::object _CoreTaskProfile::delayedStartTimeSpanMS() const {
    nb::object delay = Attr(_TaskKeys().delayedStartTimeSpan);
    return delay.is_none() ? nb::int_(0) : delay;
}

nb::object _CoreTaskProfile::timerProfile() const {
    const nb::object resource = timerResource();
    return resource.is_none() ? nb::none() : resource.attr("timerProfile");
}

nb::object _CoreTaskProfile::_isDrivingXTaskTaskProfile() const {
    const nb::object rbl = runnable();
    return rbl.is_none() ? nb::none() : nb::bool_(IsXTaskRunnable(rbl));
}

bool _CoreTaskProfile::Freeze(h tskID_, h tskName_) {
    if (isFrozen()) {
        rlogapi::_LogOEC(true, E::FE_00296);
        return false;
    }
    if (!isValid()) {
        rlogapi::_LogOEC(true, E::FE_00297);
        return false;
    }
    if (runnable().is_none()) {
        rlogapi::_LogOEC(true, E::FE_00298);
        return false;
    }
    return _FinishNamedFreeze(*this, {_EFwPhraseID::eLogMsg_TaskProfile_TID_011, E::FE_00299, E::FE_00708}, tskID_, tskName_);
}

bool _CoreTaskProfile::SetRunnable(h rbl_, h taskName_, h trMask_, h delayedStartMS_) {
    if (_ValidateRunnable(rbl_, delayedStartMS_, nb::none()))
        return AcceptDriver(rbl_, taskName_, trMask_, nb::none(), delayedStartMS_, nb::none());
    if (!isFrozen())  // a refusal keeps a frozen profile as its task froze it
        _SetStatus(_EValidationStatus::eInvalid);
    return false;
}

bool _CoreTaskProfile::SetEnclosedPyThread(h enclHThrd_, h rbl_, h taskName_, h trMask_, h bASEnclHThrd_) {
    const h thread = enclHThrd_.is_valid() ? enclHThrd_ : h(Py_None);
    if (!_ValidateRunnable(rbl_, nb::none(), thread, true))
        return false;
    return AcceptDriver(rbl_, taskName_, trMask_, thread, nb::none(), bASEnclHThrd_);
}

bool _CoreTaskProfile::AcceptDriver(h rbl_, h taskName_, h trMask_, h enclHThrd_, h delayedStartMS_, h bASEnclHThrd_) {
    const bool bEnclosing = !enclHThrd_.is_none();
    bool bOK = !NeedsQueue(rbl_) || _SetResources(rbl_, nb::none(), nb::none());
    std::optional<nb::object> name;
    if (bOK && _IsGiven(taskName_)) {
        name = _CheckedTaskName(taskName_);
        bOK = name.has_value();
    } else if (bOK && bEnclosing) {
        name = enclHThrd_.attr("name");
    }
    std::optional<nb::object> mask;
    if (bOK) {
        mask = _CheckedRightsMask(trMask_, IsXTaskRunnable(rbl_), bEnclosing ? E::FE_00301 : E::FE_00300);
        bOK = mask.has_value();
    }
    if (bOK && _IsGiven(delayedStartMS_))
        bOK = _BaseKit::_IsInstance(delayedStartMS_, Type(PyLong_Type), true) &&
              _BaseKit::_CheckMinRange(delayedStartMS_, nb::int_(1), true);
    nb::object autoStart = nb::bool_(false);
    if (bOK && bEnclosing && _IsGiven(bASEnclHThrd_)) {
        bOK = _BaseKit::_IsInstance(bASEnclHThrd_, Type(PyBool_Type), true);
        autoStart = nb::borrow(bASEnclHThrd_);
    }
    if (!bOK) {
        _SetStatus(_EValidationStatus::eInvalid);
        return false;
    }
    const _ProfileAttrKeys& base = _AttrKeys();
    _StoreProfileAttr(*this, _TaskKeys().runnable, rbl_);
    if (bEnclosing) {
        _StoreProfileAttr(*this, base.enclosedPyThread, enclHThrd_);
        _StoreProfileAttr(*this, base.autoStartEnclosedPyThread, autoStart);
        _StoreProfileAttr(*this, base.taskRights, *mask);
        _StoreProfileAttr(*this, base.taskName, *name);
    } else {
        if (name)
            _StoreProfileAttr(*this, base.taskName, *name);
        if (_IsGiven(delayedStartMS_))
            _StoreProfileAttr(*this, _TaskKeys().delayedStartTimeSpan, delayedStartMS_);
        _StoreProfileAttr(*this, base.taskRights, *mask);
    }
    _SetStatus(_EValidationStatus::eValid);
    (void)rbl_.attr("_RblSetTaskProfile")(Self());  // the runnable takes the queues; its answer plays no part
    return isValid();
}

bool _CoreTaskProfile::SetResources(h rmask_, h timerResource_) {
    const nb::object rbl = runnable();
    if (rbl.is_none()) {
        rlogapi::_LogOEC(true, E::FE_00302);
        return false;
    }
    return _SetResources(rbl, rmask_, timerResource_);
}

bool _CoreTaskProfile::SetArgs(h args_) {
    return _SetProfileArgs(*this, _AttrKeys().args, args_, &PyList_Type, {E::FE_00303, E::FE_00304, E::FE_00305});
}

bool _CoreTaskProfile::SetKwargs(h kwargs_) {
    return _SetProfileArgs(*this, _AttrKeys().kwargs, kwargs_, &PyDict_Type, {E::FE_00306, E::FE_00307, E::FE_00308});
}

void _CoreTaskProfile::_Validate(h self_, h dictAttrs_) {
    const _CoreTaskProfileKeys& own = _TaskKeys();
    _WalkProfileHandlers(*this, self_, dictAttrs_,
                         {.noListCode = E::FE_00325,
                          .againCode = E::FE_00709,
                          .skippedKey = own.runnable,
                          .overridingKey = _AttrKeys().enclosedPyThread,
                          .exclusiveKeys = {&own.timer, &own.timerProfile}});
}

bool _CoreTaskProfile::_ValidateRunnable(h rbl_, h delayedStartMS_, h enclHThrd_, bool bThreadGiven_) {
    if (const std::optional<bool> refused = _RefuseConfiguredProfile(*this, E::FE_00309, E::FE_00310, E::FE_00311))
        return *refused;
    const bool bThread = bThreadGiven_ || _IsGiven(enclHThrd_);
    if (!_BaseKit::_IsInstance(rbl_, _AbsRunnableClass(), true))
        return false;
    if (bThread && !_BaseKit::_IsInstance(enclHThrd_.is_valid() ? enclHThrd_ : h(Py_None), _HostThreadClass(), true))
        return false;
    if (_IsGiven(delayedStartMS_) && !_BaseKit::_IsInstance(delayedStartMS_, Type(PyLong_Type), true))
        return false;
    if (_AttrOrNone(rbl_, "_rblType").is_none()) {
        rlogapi::_LogOEC(true, E::FE_00312);
        return false;
    }
    if (!IsXTaskRunnable(rbl_))
        return true;
    // An application task without agent or configuration cannot show that it agrees.
    const nb::object config = XTaskConfigOf(rbl_);
    if (config.is_none() || _AttrTruth(config, "isSyncTask") != bThread) {
        rlogapi::_LogOEC(true, E::FE_00313);
        return false;
    }
    if (_IsGiven(delayedStartMS_)) {
        rlogapi::_LogOEC(true, E::FE_00314);
        return false;
    }
    return true;
}

bool _CoreTaskProfile::_SetResources(h rbl_, h rmask_, h timerResource_) {
    (void)timerResource_;  // accepted, neither tested nor stored
    if (isFrozen()) {
        rlogapi::_LogOEC(true, E::FE_00315);
        return false;
    }
    if (!isValid() && _status() != _EValidationStatus::eNone) {
        rlogapi::_LogOEC(true, E::FE_00316);
        return false;
    }
    const auto refuse = [this] {
        _SetStatus(_EValidationStatus::eInvalid);
        return false;
    };
    if (!_BaseKit::_IsInstance(rbl_, _AbsRunnableClass(), true))
        return refuse();
    if (_IsGiven(rmask_) && !_BaseKit::_IsInstance(rmask_, _PyEnumClass<_ETaskResFlag>::Get(), true))
        return refuse();
    const _CoreTaskProfileKeys& own = _TaskKeys();
    if (_AttrTruth(rbl_, "_isProvidingInternalQueue") && internalQueue().is_none()) {
        const std::shared_ptr<_FwFifo> queue = _FwFifo::CreateInstance();
        if (!queue)
            return refuse();
        _StoreProfileAttr(*this, own.intQueue, _FwFifoFace(queue));
    }
    if (!_AttrTruth(rbl_, "_isProvidingExternalQueue"))
        return true;
    const bool bXTask = IsXTaskRunnable(rbl_);
    nb::object capacity = _ProfileAttr(*this, own.externalQueueSize, true);
    if (!capacity.is_none()) {
        if (!_BaseKit::_IsInstance(capacity, Type(PyLong_Type), true) || !_BaseKit::_CheckMinRange(capacity, nb::int_(0), true))
            return refuse();
    } else if (bXTask) {
        capacity = nb::int_(_FwFifo::GetFiniteQueueDefaultSize());
    }
    const bool bBlocking =
        !(_AttrTruth(rbl_, "_isProvidingAutoManagedExternalQueue") && _AttrTruth(rbl_, "_isProvidingRunExecutable"));
    const nb::object config = bXTask ? XTaskConfigOf(rbl_) : nb::none();
    const nb::object choice = bXTask ? _AttrOrNone(config, "isExternalQueueBlocking")
                                     : _ProfileAttr(*this, own.onSizeBlockingXQueue, true);
    // Without a configuration an application task's choice is unknown: refused like one that differs.
    if ((bXTask && config.is_none()) || (!choice.is_none() && !choice.equal(nb::bool_(bBlocking)))) {
        rlogapi::_LogOEC(true, E::FE_00324);
        return refuse();
    }
    if (!externalQueue().is_none())
        return true;
    const std::shared_ptr<_FwFifo> queue =
        bBlocking ? _FwFifo::CreateInstanceBlockingOnSize(capacity) : _FwFifo::CreateInstance(capacity);
    if (!queue)
        return refuse();
    _StoreProfileAttr(*this, own.extQueue, _FwFifoFace(queue));
    _StoreProfileAttr(*this, own.onSizeBlockingXQueue, nb::bool_(bBlocking));
    if (!capacity.is_none())
        _StoreProfileAttr(*this, own.externalQueueSize, capacity);
    return true;
}

void _CoreTaskProfile::_EndExternalQueue() {
    const std::shared_ptr<_FwFifo> queue = _FwObjectOf<_FwFifo>(externalQueue());
    if (!queue)
        return;
    const nb::object task = _ProfileAttr(*this, _AttrKeys().taskID, true);
    queue->_EndNaming([&task](const std::deque<_FwFifoEntry>& left_) { _DispWarnLostQueued(left_, task); });
}

void _CoreTaskProfile::_CleanUp() {
    const _ProfileAttrKeys& base = _AttrKeys();
    _ReleaseProfileContainer(*this, base.args);
    _ReleaseProfileContainer(*this, base.kwargs);
    for (const std::string* key : {&_TaskKeys().intQueue, &_TaskKeys().extQueue}) {
        const nb::object queue = _ProfileAttr(*this, *key, true);
        if (queue.is_none())
            continue;
        _StoreProfileAttr(*this, *key, nb::none());
        (void)queue.attr("CleanUp")();
    }
    _AbsFwProfile::_CleanUp();
}

std::shared_ptr<_CoreTaskProfile> _CoreTaskProfileOf(h prf_) noexcept {
    return _FwObjectOf<_CoreTaskProfile>(prf_);
}

nb::handle _CoreTaskProfileClass() {
    return taskProfileClass.GetOrImport(modpath::coretaskprf);
}

void _SetCoreTaskProfileClass(h cls_) {
    (void)taskProfileClass.BindOnce(cls_);
}

}  // namespace velmor
