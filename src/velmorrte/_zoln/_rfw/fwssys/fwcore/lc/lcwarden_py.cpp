// The Python classes of the lifecycle guard.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/lcfrcpanel_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <limits>

VELMOR_PY_ENUM_CASTER(velmor::_ELcWardenState)

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

constexpr const char* kLcwardenStateAttr = "_LcWarden__st";  // the state's face, kept for identity

_PyProcessRef lcwardenPhaseClass;
_PyProcessRef lcwardenIfaceClass;

std::shared_ptr<_LcWarden> LcwardenGuardOf(h self_) {
    return _FwObjectOrRaise<_LcWarden>(self_, "_LcWarden");
}

nb::handle LcwardenIface() {
    return lcwardenIfaceClass.GetOrBind([] { return nb::module_::import_(modpath::lcconsts).attr("_ILcWarden"); });
}

std::optional<long long> LcwardenIntOrNone(h obj_) {
    if (obj_.is_none())
        return std::nullopt;
    const std::optional<long long> v = _LcWardenIntOf(obj_);
    if (!v)
        throw nb::type_error("an integer or None is expected");
    return v;
}

void LcwardenInit(h self_, h ppass_, h lcDirectorTIF_) {
    const bool bOtherRegistered = !nb::getattr(LcwardenIface(), "_sgltn", nb::none()).is_none();
    std::shared_ptr<_LcWarden> obj =
        _LcWarden::_Create(_PyOwnerPass(ppass_), _LcWardenMgrOfPy(lcDirectorTIF_), bOtherRegistered,
                           [self_](const std::shared_ptr<_LcWarden>& made) { _AttachFwObject(self_, made); });
    if (!obj->isValid())
        return;
    nb::setattr(LcwardenIface(), "_sgltn", self_);
    const nb::handle phaseCls =
        lcwardenPhaseClass.GetOrBind([] { return nb::module_::import_(modpath::lcphase).attr("_LcPhase"); });
    nb::setattr(self_, kLcwardenStateAttr, _FaceOf(obj->_GGetLcPhase(true), phaseCls));
}

nb::object LcwardenStateFace(h self_, const std::shared_ptr<_LcPhase>& state_) {
    if (!state_)
        return nb::none();
    return nb::getattr(self_, kLcwardenStateAttr, nb::none());
}

// Whoever released the guard, its face gives up the registration and the state.
void LcwardenForgetFace(_LcWarden& g_) {
    if (!g_._PyFaceLink().IsBound())
        return;
    _AttachScope attached;
    if (!attached.canRun())
        return;
    try {
        const nb::object face = nb::steal(g_._PyFaceLink().AcquireRef());
        if (!face.is_valid())
            return;
        if (nb::getattr(LcwardenIface(), "_sgltn", nb::none()).is(face))
            nb::setattr(LcwardenIface(), "_sgltn", nb::none());
        if (nb::hasattr(face, kLcwardenStateAttr))
            nb::delattr(face, kLcwardenStateAttr);
    } catch (nb::python_error& e) {
        e.discard_as_unraisable("_LcWarden: release");  // a release must not fail
    }
}

// The state's own failure-view query, under the guard lock: the state judges the arguments.
nb::object LcwardenAskState(h self_, const char* name_, h lcCID_, h atask_, nb::object neutral_) {
    const std::shared_ptr<_LcWarden> g = LcwardenGuardOf(self_);
    if (!g->isValid())
        return neutral_;
    const auto lock = g->_TakeGuardLock();
    const nb::object face = LcwardenStateFace(self_, g->_GGetLcPhase(true));
    if (face.is_none())
        return neutral_;
    return face.attr(name_)(lcCID_, atask_);
}

_PyAttrs LcwardenAttrs() {
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    const auto flag = [](const char* name_) { return nb::arg(name_).none() = nb::bool_(false); };
    _PyAttrs attrs = _ProtCarrierAttrs();
    attrs.push_back({"__init__", _PyMethod("__init__", &LcwardenInit, any("ppass_"), any("lcDirectorTIF_"))});
    attrs.push_back({"_GGetLcPhase", _PyMethod(
                                         "_GGetLcPhase",
                                         [](h self, h bBypass) {
                                             const std::shared_ptr<_LcWarden> g = LcwardenGuardOf(self);
                                             return LcwardenStateFace(self, g->_GGetLcPhase(_PyTruth(bBypass)));
                                         },
                                         flag("bBypassApiLock_"))});
    attrs.push_back({"_GSetLcOperationalState",
                     _PyMethod(
                         "_GSetLcOperationalState",
                         [](h self, h lcCID, h bFlag, h atask) {
                             const std::shared_ptr<_LcWarden> g = LcwardenGuardOf(self);
                             if (!g->isValid())
                                 return false;
                             return g->_GSetLcOperationalState(_LcWardenMemberOf<_ELcCompID>(lcCID),
                                                               _LcWardenExactBool(bFlag), _LcWardenTaskArgOfPy(atask));
                         },
                         any("lcCID_"), any("bStartStopFlag_"), optional("atask_"))});
    attrs.push_back({"_GSetLcFailure",
                     _PyMethod(
                         "_GSetLcFailure",
                         [](h self, h cid, h frcError, h atask, h bSkipReply, h bInternalCall) {
                             const std::shared_ptr<_LcWarden> g = LcwardenGuardOf(self);
                             if (!g->isValid())
                                 return false;
                             return g->_GSetLcFailure(_LcWardenMemberOf<_ELcCompID>(cid), _FwObjectOf<_FatalLog>(frcError),
                                                      _LcWardenTaskArgOfPy(atask), _PyTruth(bSkipReply),
                                                      _PyTruth(bInternalCall));
                         },
                         any("failedCompID_"), any("frcError_"), optional("atask_"), flag("bSkipReply_"),
                         flag("bInternalCall_"))});
    for (const _LcPhaseQuery& q : kLcPhaseQueries) {
        if (!q.bGuardReads)
            continue;
        const auto query = q.query;
        attrs.push_back({q.name, _PyProperty([query](h self) { return LcwardenGuardOf(self)->_ReadThrough(query); })});
    }
    attrs.push_back(
        {"lcFrcPanel", _PyProperty([](h self) { return _PyLcFrcPanelOf(LcwardenGuardOf(self)->lcFrcPanel()); })});
    attrs.push_back({"HasLcCompFRC", _PyMethod(
                                         "HasLcCompFRC",
                                         [](h self, h lcCID, h atask) {
                                             return LcwardenAskState(self, "HasLcCompFRC", lcCID, atask, nb::bool_(false));
                                         },
                                         any("lcCID_"), optional("atask_"))});
    attrs.push_back({"GetLcCompFrcView", _PyMethod(
                                             "GetLcCompFrcView",
                                             [](h self, h lcCID, h atask) {
                                                 return LcwardenAskState(self, "GetLcCompFrcView", lcCID, atask, nb::none());
                                             },
                                             any("lcCID_"), optional("atask_"))});
    attrs.push_back({"_isGRunning", _PyProperty([](h self) { return LcwardenGuardOf(self)->_isGRunning(); })});
    attrs.push_back({"_GSetLcMonitorImpl", _PyMethod(
                                               "_GSetLcMonitorImpl",
                                               [](h self, h mon) {
                                                   if (const std::shared_ptr<_LcMonitorImpl> m = _LcMonitorImplOf(mon))
                                                       LcwardenGuardOf(self)->_GSetLcMonitorImpl(m);
                                               },
                                               any("lcWatchImpl_"))});
    attrs.push_back({"_GUpdateRunCycleLoopTimespanMS",
                     _PyMethod(
                         "_GUpdateRunCycleLoopTimespanMS",
                         [](h self, h ts) { LcwardenGuardOf(self)->_GUpdateRunCycleLoopTimespanMS(_LcWardenIntOf(ts)); },
                         any("rclTSMS_"))});
    attrs.push_back({"_GStart", _PyMethod(
                                    "_GStart",
                                    [](h self, h sem, h runner) {
                                        return LcwardenGuardOf(self)->_GStart(_LcWardenSemOfPy(sem, true),
                                                                              _LcWardenRunnerOfPy(runner),
                                                                              _LcWardenPyThreadMaker());
                                    },
                                    any("semStartStop_"), any("lcDirectorSetupRunner_"))});
    attrs.push_back({"_GStop", _PyMethod(
                                   "_GStop",
                                   [](h self, h sem) { LcwardenGuardOf(self)->_GStop(_LcWardenSemOfPy(sem, false)); },
                                   any("semStartStop_"))});
    attrs.push_back({"_GJoin", _PyMethod("_GJoin", [](h self) { LcwardenGuardOf(self)->_GJoin(); })});
    attrs.push_back(_PyHookAttr("_ToString", [](h self) { return LcwardenGuardOf(self)->_Render(); }));
    attrs.push_back(
        _PyHookAttr("_CleanUpByOwnerRequest", [](h self) { LcwardenGuardOf(self)->_CleanUpByOwnerRequest(); }));
    return attrs;
}

// ---- _LcMonData

std::shared_ptr<_LcMonData> LcwardenMonDataOf(h self_) {
    return _FwObjectOrRaise<_LcMonData>(self_, "_LcMonData");
}

template <class Get, class Set>
_PyAttr LcwardenMonDataCounter(const char* name_, Get get_, Set set_) {
    return {name_, _PySettableProperty(
                       [get_](h self) { return ((*LcwardenMonDataOf(self)).*get_)(); },
                       [set_](h self, h val) { ((*LcwardenMonDataOf(self)).*set_)(LcwardenIntOrNone(val)); }, _PyLockSelf)};
}

_PyAttrs LcwardenMonDataAttrs() {
    using M = _LcMonData;
    using GetI = std::optional<long long> (M::*)() const noexcept;
    using SetI = void (M::*)(std::optional<long long>) noexcept;
    using GetB = std::optional<bool> (M::*)() const noexcept;
    using SetB = void (M::*)(std::optional<bool>) noexcept;
    return {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod(
                         "__init__",
                         [](h self, h trsh) { _AttachFwObject(self, std::make_shared<M>(LcwardenIntOrNone(trsh))); },
                         nb::arg("lcMonAACThreshold_").none())},
        {"isAliveAlarmOn", _PyProperty([](h self) { return LcwardenMonDataOf(self)->isAliveAlarmOn(); }, _PyLockSelf)},
        {"isShutdownEnabled",
         _PySettableProperty([](h self) { return (LcwardenMonDataOf(self).get()->*static_cast<GetB>(&M::isShutdownEnabled))(); },
                             [](h self, h val) {
                                 (LcwardenMonDataOf(self).get()->*static_cast<SetB>(&M::isShutdownEnabled))(_PyTruthOrNone(val));
                             },
                             _PyLockSelf)},
        LcwardenMonDataCounter("aliveAlarmCounter", static_cast<GetI>(&M::aliveAlarmCounter),
                               static_cast<SetI>(&M::aliveAlarmCounter)),
        LcwardenMonDataCounter("aliveCounter", static_cast<GetI>(&M::aliveCounter), static_cast<SetI>(&M::aliveCounter)),
        {"_hpDivAB", _PyProperty([](h self) { return LcwardenMonDataOf(self)->_hpDivAB(); }, _PyLockSelf)},
        {"_Update", _PyMethod(
                        "_Update",
                        [](h self, h bSD, h ph, h ac) {
                            LcwardenMonDataOf(self)->_Update(_PyTruthOrNone(bSD), _LcWardenMemberOf<_ELcSDRequest>(ph),
                                                             LcwardenIntOrNone(ac));
                        },
                        nb::arg("bSDEnabled_").none(), nb::arg("curSDPh_").none(), nb::arg("aliveCtr_").none(),
                        _PyLockSelf)},
        {"_ToString", _PyMethod("_ToString", [](h) { return nb::none(); })},
        _PyHookAttr("_CleanUp", [](h self) { LcwardenMonDataOf(self)->_CleanUp(); }, _PyLockSelf),
    };
}

}  // namespace

std::shared_ptr<_LcWarden> _LcWardenOf(nb::handle obj_) noexcept {
    return _FwObjectOf<_LcWarden>(obj_);
}

_LcWardenTaskArg _LcWardenTaskArgOfPy(nb::handle atask_) {
    if (atask_.is_none())
        return {};
    // Asked anew each time: the task module may bring its class late.
    const nb::object cls = nb::getattr(nb::module_::import_(modpath::acoretask), "_AbsCoreTask", nb::none());
    if (cls.is_none() || _PyCheckedStatus(PyObject_IsInstance(atask_.ptr(), cls.ptr())) != 1)
        return {nullptr, true};
    std::shared_ptr<_AbsCoreTask> task = _CoreTaskOfPy(atask_);
    return {task, task == nullptr};
}

std::optional<long long> _LcWardenIntOf(nb::handle obj_) {
    if (!PyLong_Check(obj_.ptr()) || PyBool_Check(obj_.ptr()))
        return std::nullopt;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(obj_.ptr(), &overflow);
    if (overflow != 0)
        return overflow > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
    if (v == -1 && PyErr_Occurred())
        throw nb::python_error();
    return v;
}

std::optional<bool> _LcWardenExactBool(nb::handle flag_) {
    if (!PyBool_Check(flag_.ptr()))
        return std::nullopt;
    return flag_.ptr() == Py_True;
}

void _BindLcWarden(nb::module_& m_) {
    _SetLcWardenGatesMaker(_LcWardenPyGatesMaker());
    _SetLcWardenReleaseHook(&LcwardenForgetFace);
    nb::object states = _BindPyEnum<_ELcWardenState>(m_, {.name = "_ELcWardenState",
                                                          .base = _FwIntEnumClass(),
                                                          .members = _EnumTable<_ELcWardenState>::entries,
                                                          .unique = true,
                                                          .qualname = "_LcWarden._ELcWardenState"});
    nb::object monData = _MakePyClass(m_, {.name = "_LcMonData",
                                           .bases = nb::make_tuple(_AbsSlotsObjectClass()),
                                           .attrs = LcwardenMonDataAttrs(),
                                           .qualname = "_LcWarden._LcMonData"});
    nb::object cls = _MakePyClass(m_, {.name = "_LcWarden",
                                       .bases = nb::make_tuple(LcwardenIface()),
                                       .attrs = LcwardenAttrs(),
                                       .slots = nb::none()});
    nb::setattr(cls, "_ELcWardenState", states);
    nb::setattr(cls, "_LcMonData", monData);
}

}  // namespace velmor
