// The module coretaskprf: its bound names, the timer names chosen by the timer
// switch, and the task profile _CoreTaskProfile.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskprf.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/profile_faces_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/classes.hpp"

namespace nb = nanobind;

namespace {

using namespace velmor;
using h = nb::handle;
using P = _CoreTaskProfile;

constexpr const char* kName = "_CoreTaskProfile";

constexpr _ModuleImport kBoundNames[] = {
    {"rlogapi", modpath::rlogapi},
    {"fwsscommon", modpath::fwsscommon},
    {"_BaseKit", modpath::basekit, "_BaseKit"},
    {"_AbsRunnable", modpath::absrunner, "_AbsRunnable"},
    {"_TaskKit", modpath::taskkit, "_TaskKit"},
    {"_ETaskResFlag", modpath::taskkit, "_ETaskResFlag"},
    {"_ETaskRightFlag", modpath::taskkit, "_ETaskRightFlag"},
    {"_PyThread", modpath::taskkit, "_PyThread"},
    {"_AbsSlotsObject", modpath::basekinds2, "_AbsSlotsObject"},
    {"_AbsFwProfile", modpath::basekinds2, "_AbsFwProfile"},
    {"_FwFifo", modpath::fwfifo, "_FwFifo"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
};

// Decided once, at load: with timers off, both names are the host's object type.
void BindTimerNames(nb::module_& m_) {
    const bool bTimersOff = _FwSSCommon::_IsSubsysTmrDisabled();
    const nb::object ticker = bTimersOff ? nb::object() : nb::module_::import_(modpath::fwticker);
    for (const char* name : {"_FwTicker", "_FwTickerProfile"})
        m_.attr(name) = bTimersOff ? nb::borrow(reinterpret_cast<PyObject*>(&PyBaseObject_Type)) : ticker.attr(name);
}

template <class F>
_PyAttr Query(const char* name_, F&& f_) {
    return _ProfileQuery<P>(kName, name_, std::forward<F>(f_));
}

std::shared_ptr<P> Carried(h self_) {
    return _CarriedProfile<P>(self_, kName);
}

_PyAttrs KeyAttrs() {
    const _CoreTaskProfileKeys& own = P::_TaskKeys();
    return _ProfileKeyAttrs("_CoreTaskProfile__ATTR_KEY_TASK_ID",
                            {_ProfileKeyAttr("_ATTR_KEY_TIMER", own.timer),
                             _ProfileKeyAttr("_ATTR_KEY_RUNNABLE", own.runnable),
                             _ProfileKeyAttr("_CoreTaskProfile__ATTR_KEY_EXT_QUEUE", own.extQueue),
                             _ProfileKeyAttr("_CoreTaskProfile__ATTR_KEY_INT_QUEUE", own.intQueue),
                             _ProfileKeyAttr("_ATTR_KEY_TIMER_PROFILE", own.timerProfile),
                             _ProfileKeyAttr("_ATTR_KEY_RESOURCES_MASK", own.resourcesMask),
                             _ProfileKeyAttr("_ATTR_KEY_EXTERNAL_QUEUE_SIZE", own.externalQueueSize),
                             _ProfileKeyAttr("_ATTR_KEY_DELAYED_START_TIME_SPAN", own.delayedStartTimeSpan),
                             _ProfileKeyAttr("_ATTR_KEY_ON_SIZE_BLOCKING_XQUEUE", own.onSizeBlockingXQueue),
                             _ProfileKeyAttr("_CoreTaskProfile__ATTR_KEY_TIMER_RESOURCE", own.timerResource)});
}

_PyAttrs QueryAttrs() {
    return {Query("isEnclosingPyThread", [](const P& p) { return p.isEnclosingPyThread(); }),
            Query("isEnclosingStartupThread", [](const P& p) { return p.isEnclosingStartupThread(); }),
            Query("isAutoStartEnclHThrdEnabled", [](const P& p) { return p.isAutoStartEnclHThrdEnabled(); }),
            Query("isExternalQueueEnabled", [](const P& p) { return p.isExternalQueueEnabled(); }),
            Query("isInternalQueueEnabled", [](const P& p) { return p.isInternalQueueEnabled(); }),
            Query("isExternalQueueOnSizeBlocking", [](const P& p) { return p.isExternalQueueOnSizeBlocking(); }),
            Query("dtaskUID", [](const P& p) { return p.dtaskUID(); }),
            Query("dtaskName", [](const P& p) { return p.dtaskName(); }),
            Query("taskRightsMask", [](const P& p) { return p.taskRightsMask(); }),
            Query("runnable", [](const P& p) { return p.runnable(); }),
            Query("resourcesMask", [](const P& p) { return p.resourcesMask(); }),
            Query("delayedStartTimeSpanMS", [](const P& p) { return p.delayedStartTimeSpanMS(); }),
            Query("enclosedPyThread", [](const P& p) { return p.enclosedPyThread(); }),
            Query("args", [](const P& p) { return p.args(); }),
            Query("kwargs", [](const P& p) { return p.kwargs(); }),
            Query("timerResource", [](const P& p) { return p.timerResource(); }),
            Query("timerProfile", [](const P& p) { return p.timerProfile(); }),
            Query("internalQueue", [](const P& p) { return p.internalQueue(); }),
            Query("externalQueue", [](const P& p) { return p.externalQueue(); }),
            Query("externalQueueSize", [](const P& p) { return p.externalQueueSize(); })};
}

_PyAttrs OperationAttrs() {
    return {{"Freeze", _PyMethod(
                           "Freeze", [](h self, h tskID, h tskName) { return Carried(self)->Freeze(tskID, tskName); },
                           _PyAnyArg("tskID_") = 0, _PyAnyArg("tskName_") = nb::none(), _PyLockSelf)},
            {"SetRunnable", _PyMethod(
                                "SetRunnable",
                                [](h self, h rbl, h taskName, h trMask, h delayedStartMS) {
                                    return Carried(self)->SetRunnable(rbl, taskName, trMask, delayedStartMS);
                                },
                                _PyAnyArg("rbl_"), _PyAnyArg("taskName_") = nb::none(), _PyAnyArg("trMask_") = nb::none(),
                                _PyAnyArg("delayedStartMS_") = nb::none(), _PyLockSelf)},
            {"SetEnclosedPyThread", _PyMethod(
                                        "SetEnclosedPyThread",
                                        [](h self, h enclHThrd, h rbl, h taskName, h trMask, h bASEnclHThrd) {
                                            return Carried(self)->SetEnclosedPyThread(enclHThrd, rbl, taskName, trMask,
                                                                                      bASEnclHThrd);
                                        },
                                        _PyAnyArg("enclHThrd_"), _PyAnyArg("rbl_"), _PyAnyArg("taskName_") = nb::none(),
                                        _PyAnyArg("trMask_") = nb::none(), _PyAnyArg("bASEnclHThrd_") = nb::none(), _PyLockSelf)},
            {"SetResources", _PyMethod(
                                 "SetResources",
                                 [](h self, h rmask, h timerResource) { return Carried(self)->SetResources(rmask, timerResource); },
                                 _PyAnyArg("rmask_") = nb::none(), _PyAnyArg("timerResource_") = nb::none(), _PyLockSelf)},
            {"SetArgs", _PyMethod(
                            "SetArgs", [](h self, h args) { return Carried(self)->SetArgs(args); }, _PyAnyArg("args_"), _PyLockSelf)},
            {"SetKwargs", _PyMethod(
                              "SetKwargs", [](h self, h kwargs) { return Carried(self)->SetKwargs(kwargs); }, _PyAnyArg("kwargs_"),
                              _PyLockSelf)},
            Query("_isDrivingXTaskTaskProfile", [](const P& p) { return p._isDrivingXTaskTaskProfile(); }),
            {"_CoreTaskProfile__ValidateRunnable",
             _PyMethod(
                 "_CoreTaskProfile__ValidateRunnable",
                 [](h self, h rbl, h delayedStartMS, h enclHThrd) {
                     return Carried(self)->_ValidateRunnable(rbl, delayedStartMS, enclHThrd);
                 },
                 _PyAnyArg("rbl_"), _PyAnyArg("delayedStartMS_") = nb::none(), _PyAnyArg("enclHThrd_") = nb::none(), _PyLockSelf)},
            {"_CoreTaskProfile__SetResources",
             _PyMethod(
                 "_CoreTaskProfile__SetResources",
                 [](h self, h rbl, h rmask, h timerResource) { return Carried(self)->_SetResources(rbl, rmask, timerResource); },
                 _PyAnyArg("rbl_"), _PyAnyArg("rmask_") = nb::none(), _PyAnyArg("timerResource_") = nb::none(), _PyLockSelf)},
            {"_Validate", _PyMethod(
                              "_Validate", [](h self, h dictAttrs) { Carried(self)->_Validate(self, dictAttrs); },
                              _PyAnyArg("dictAttrs_"), _PyLockSelf)}};
}

nb::object InitAttr() {
    return _PyMethod(
        "__init__",
        [](h self, h rbl, h taskName, h rmask, h delayedStartMS, h enclHThrd, h bASEnclHThrd, h args, h kwargs, h tpAttrs) {
            _InitProfileFace<P>(self, _CoreTaskProfileArgs{.rbl = rbl,
                                                           .taskName = taskName,
                                                           .rmask = rmask,
                                                           .delayedStartMS = delayedStartMS,
                                                           .enclHThrd = enclHThrd,
                                                           .bASEnclHThrd = bASEnclHThrd,
                                                           .args = args,
                                                           .kwargs = kwargs,
                                                           .tpAttrs = tpAttrs});
        },
        _PyAnyArg("rbl_") = nb::none(), _PyAnyArg("taskName_") = nb::none(), _PyAnyArg("rmask_") = nb::none(),
        _PyAnyArg("delayedStartMS_") = nb::none(), _PyAnyArg("enclHThrd_") = nb::none(), _PyAnyArg("bASEnclHThrd_") = nb::none(),
        _PyAnyArg("args_") = nb::none(), _PyAnyArg("kwargs_") = nb::none(), _PyAnyArg("tpAttrs_") = nb::none(), _PyLockSelf);
}

}  // namespace

VELMOR_MODULE(coretaskprf, m) {
    _BindModuleImports(m, kBoundNames);
    BindTimerNames(m);
    _PyAttrs attrs = KeyAttrs();
    attrs.push_back({"__init__", InitAttr()});
    for (_PyAttrs part : {QueryAttrs(), OperationAttrs()})
        attrs.insert(attrs.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    _SetCoreTaskProfileClass(_MakePyClass(
        m, {.name = kName, .bases = nb::make_tuple(m.attr("_AbsFwProfile")), .attrs = std::move(attrs), .slots = nb::tuple()}));
}
