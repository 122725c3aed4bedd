// The Python class _CoreTask over its C++ task: a subclass of _AbsCoreTask whose hooks
// are the C++ task's own, and the task manager's factory that makes such tasks.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretask.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_class_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/ataskact.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskprf.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

nb::handle ctaskPyClass;  // set once at the module's load, kept for the process

// A framework task class as built: every member it finds by name when its module makes
// it, across its bases, each found object kept alive so that its address cannot be
// reused. Filled before the class is published in its slot (release); read only after.
struct BuiltTaskClass {
    std::atomic<PyTypeObject*> type{nullptr};
    std::vector<std::pair<PyObject*, PyObject*>> members;
    // The class's version tag << 1 | whether it still finds those members; 0 while unjudged.
    std::atomic<std::uint64_t> asBuilt{0};
};
// _CoreTask and the framework main task's class, which adds only what no C++ reader of a
// task asks.
constexpr std::size_t kBuiltTaskClasses = 2;
BuiltTaskClass builtTaskClasses[kBuiltTaskClasses];
std::mutex builtTaskClassesMtx;  // guards the filling of a slot; leaf

// A member set, replaced or shadowed on the class or a base since it was built, and a
// __getattribute__ of its own among them, is found by name as another object.
bool FindsBuiltMembers(PyTypeObject* type_, const BuiltTaskClass& built_) {
    for (const auto& [name, member] : built_.members) {
        PyObject* found = _PyType_LookupRef(type_, name);
        Py_XDECREF(found);  // compared by address only: the kept member is still alive
        if (found != member)
            return false;
    }
    return true;
}

std::shared_ptr<_CoreTask> CtaskPart(h self_) {
    std::shared_ptr<_CoreTask> part = _CoreTaskOf(self_);
    if (!part)
        throw nb::type_error("_CoreTask: the object was never initialised");
    return part;
}

std::shared_ptr<_SemaphoreBase> CtaskSemArg(h v_) {
    return v_.is_none() ? nullptr : std::dynamic_pointer_cast<_SemaphoreBase>(_LockResOf(v_));
}

std::shared_ptr<_ATaskActPreCheck> CtaskPreCheckArg(h v_) {
    if (v_.is_none())
        return nullptr;
    std::shared_ptr<_ATaskActPreCheck> pc = _FwObjectOf<_ATaskActPreCheck>(v_);
    if (!pc)
        throw nb::type_error("tskOpPCheck_: an _ATaskActPreCheck or None is required");
    return pc;
}

void CtaskInit(h self_, h fwtPrf_, h rbl_, h taskName_, h rmask_, h delayedStartMS_, h enclHThrd_, h bASEnclHThrd_,
               h bFwHub_, h args_, h kwargs_, h tpAttrs_) {
    auto part = std::make_shared<_CoreTask>();
    _InitAbsCoreTask(self_, part);
    part->_Construct(self_, {.fwtPrf = fwtPrf_,
                             .rbl = rbl_,
                             .taskName = taskName_,
                             .rmask = rmask_,
                             .delayedStartMS = delayedStartMS_,
                             .enclHThrd = enclHThrd_,
                             .bASEnclHThrd = bASEnclHThrd_,
                             .args = args_,
                             .kwargs = kwargs_,
                             .tpAttrs = tpAttrs_,
                             .bFwHub = _PyTruth(bFwHub_)});
}

nb::object CtaskCreate(h fwtPrf_, h rbl_, h taskName_, h rmask_, h enclHThrd_, h bASEnclHThrd_, h delayedStartMS_, h args_,
                       h kwargs_, h tpAttrs_) {
    return _CoreTask::_CreateTask({.fwtPrf = fwtPrf_,
                                   .rbl = rbl_,
                                   .taskName = taskName_,
                                   .rmask = rmask_,
                                   .delayedStartMS = delayedStartMS_,
                                   .enclHThrd = enclHThrd_,
                                   .bASEnclHThrd = bASEnclHThrd_,
                                   .args = args_,
                                   .kwargs = kwargs_,
                                   .tpAttrs = tpAttrs_});
}

bool CtaskJoin(h self_, h timeout_, h check_, h cur_) {
    const std::shared_ptr<_CoreTask> part = CtaskPart(self_);
    std::shared_ptr<_Timeout> timeout;
    if (!timeout_.is_none()) {
        // The check reports a bad use itself (and raises where the mode says so).
        if (!_PyTruth(_TimeoutClass().attr("IsTimeout")(timeout_, true)))
            return false;
        if (const std::optional<_Timeout> value = _TimeoutValueOf(timeout_))
            timeout = std::make_shared<_Timeout>(*value);
    }
    return part->_JoinTask(timeout, CtaskPreCheckArg(check_), _CoreTaskOfPy(cur_));
}

_PyAttrs CtaskAttrs() {
    const auto opt = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    return {
        {"__init__", _PyMethod("__init__", &CtaskInit, opt("fwtPrf_"), opt("rbl_"), opt("taskName_"), opt("rmask_"),
                               opt("delayedStartMS_"), opt("enclHThrd_"), opt("bASEnclHThrd_"),
                               nb::arg("bFwHub_").none() = false, opt("args_"), opt("kwargs_"), opt("tpAttrs_"))},
        _PyStaticAttr("_CreateTask", &CtaskCreate, opt("fwtPrf_"), opt("rbl_"), opt("taskName_"), opt("rmask_"), opt("enclHThrd_"),
                      opt("bASEnclHThrd_"), opt("delayedStartMS_"), opt("args_"), opt("kwargs_"), opt("tpAttrs_")),
        {"_isInvalid", _PyProperty([](h self) { return CtaskPart(self)->_isInvalid(); })},
        {"_hpKA", _PyProperty([](h self) -> nb::object {
             const nb::object rbl = CtaskPart(self)->_runnablePy();
             return rbl.is_none() ? nb::none() : nb::object(rbl.attr("_hpKA"));
         })},
        {"_isAutoStartEnclHThrdEnabled", _PyProperty([](h self) { return CtaskPart(self)->_isAutoStartEnclHThrdEnabled(); })},
        {"_dxUnit", _PyProperty([](h self) { return CtaskPart(self)->_runnablePy(); })},
        {"_daprofile", _PyProperty([](h self) -> nb::object {
             const std::shared_ptr<_CoreTask> part = CtaskPart(self);
             return part->_isInvalid() ? nb::none() : part->_profilePy();
         })},
        {"_dtaskProfile", _PyProperty([](h self) { return CtaskPart(self)->_profilePy(); })},
        {"_xcard", _PyProperty([](h self) -> nb::object {
             const nb::object rbl = CtaskPart(self)->_runnablePy();
             return rbl.is_none() ? nb::none() : nb::object(rbl.attr("_xcard"));
         })},
        {"_tdMtx", _PyProperty([](h self) { return _PyLockResFace(CtaskPart(self)->_tdMtx()); })},
        {"_xrNumber", _PyProperty([](h self) -> nb::object {
             const std::optional<long long> n = CtaskPart(self)->_xrNumber();
             return n ? nb::cast(*n) : nb::none();
         })},
        {"sendOperator", _PyProperty([](h self) -> nb::object {
             const std::shared_ptr<_CoreTask> part = CtaskPart(self);
             const std::shared_ptr<_AbsRunnable> rbl = part->_dxUnit();
             return part->_isInvalid() || !rbl || rbl->_isInvalid() ? nb::none() : part->_runnablePy();
         })},
        {"_logPrefixCtr", _PyProperty([](h self) { return CtaskPart(self)->_logPrefixCtr(); })},
        {"_IncEuRNumber", _PyMethod("_IncEuRNumber", [](h self) { return CtaskPart(self)->_IncEuRNumber(); })},
        {"_PropagateLcDelegate", _PyMethod("_PropagateLcDelegate",
                                           [](h self, h lcDelegate) {
                                               CtaskPart(self)->_PropagateLcDelegate(
                                                   lcDelegate.is_none() ? nullptr : _LcDelegateOfPy(lcDelegate));
                                           },
                                           opt("lcDelegate_"))},
        {"_GetLcCompID", _PyMethod("_GetLcCompID", [](h self) { return CtaskPart(self)->_GetLcCompID(); })},
        {"_PcSelfCheck", _PyMethod("_PcSelfCheck", [](h self) { return CtaskPart(self)->_PcSelfCheck(); })},
        {"_CreateCeaseTLB", _PyMethod("_CreateCeaseTLB",
                                      [](h self, h bEnding) {
                                          return _PyLcCeaseTLBOf(CtaskPart(self)->_CreateCeaseTLB(_PyTruth(bEnding)));
                                      },
                                      nb::arg("bEnding_").none() = false)},
        {"_StartTask", _PyMethod("_StartTask",
                                 [](h self, h sem, h check, h cur) {
                                     return CtaskPart(self)->StartGiven(!sem.is_none(), CtaskSemArg(sem), CtaskPreCheckArg(check),
                                                                        _CoreTaskOfPy(cur));
                                 },
                                 opt("semStart_"), opt("tskOpPCheck_"), opt("curTask_"))},
        {"_StopTask", _PyMethod("_StopTask",
                                [](h self, h cancel, h sem, h check, h cur) {
                                    return CtaskPart(self)->_StopTask(_PyTruth(cancel), CtaskSemArg(sem), CtaskPreCheckArg(check),
                                                                      _CoreTaskOfPy(cur));
                                },
                                nb::arg("bCancel_").none() = false, opt("semStop_"), opt("tskOpPCheck_"), opt("curTask_"))},
        {"_JoinTask", _PyMethod("_JoinTask", &CtaskJoin, opt("timeout_"), opt("tskOpPCheck_"), opt("curTask_"))},
    };
}

}  // namespace

std::shared_ptr<_CoreTask> _CoreTaskOf(h task_) noexcept {
    return task_.is_valid() ? std::dynamic_pointer_cast<_CoreTask>(_AbsCoreTaskPartOf(task_)) : nullptr;
}

nb::handle _CoreTaskClass() {
    if (!ctaskPyClass.is_valid())
        (void)nb::module_::import_(modpath::coretask);
    return ctaskPyClass;
}

void _KeepPlainTaskClass(h cls_) {
    PyTypeObject* type = reinterpret_cast<PyTypeObject*>(cls_.ptr());
    std::lock_guard lock(builtTaskClassesMtx);
    for (BuiltTaskClass& built : builtTaskClasses) {
        if (built.type.load(std::memory_order_relaxed) != nullptr)
            continue;
        const nb::tuple mro = nb::borrow<nb::tuple>(type->tp_mro);
        for (const h base : mro)
            for (const h name : nb::steal<nb::dict>(PyType_GetDict(reinterpret_cast<PyTypeObject*>(base.ptr()))).keys())
                if (PyObject* found = _PyType_LookupRef(type, name.ptr()))
                    built.members.emplace_back(name.inc_ref().ptr(), found);  // kept for the process's life
        built.type.store(type, std::memory_order_release);
        return;
    }
    assert(false && "more framework task classes than slots");
}

bool _IsPlainCoreTask(h task_) {
    PyTypeObject* type = Py_TYPE(task_.ptr());
    for (BuiltTaskClass& built : builtTaskClasses) {
        if (built.type.load(std::memory_order_acquire) != type)
            continue;
        const unsigned int tag = _PyClassVersionTag(type);
        const std::uint64_t known = built.asBuilt.load(std::memory_order_acquire);
        if (tag != 0 && (known >> 1) == tag)
            return (known & 1) != 0;
        const bool asBuilt = FindsBuiltMembers(type, built);
        if (tag != 0)
            built.asBuilt.store(static_cast<std::uint64_t>(tag) << 1 | (asBuilt ? 1 : 0), std::memory_order_release);
        return asBuilt;
    }
    return false;
}

void _BindCoreTask(nb::module_& m_) {
    const nb::object base = nb::module_::import_(modpath::acoretask).attr("_AbsCoreTask");
    nb::object cls = _MakePyClass(m_, {.name = "_CoreTask", .bases = nb::make_tuple(base), .attrs = CtaskAttrs(), .slots = nb::tuple()});
    _KeepPlainTaskClass(cls);
    ctaskPyClass = cls.release();
    // The task manager creates its framework tasks here from now on.
    _TaskDirectorImpl::_SetCoreTaskFactory([](_TDirProfile& fwtPrf_) -> std::shared_ptr<_AbsCoreTask> {
        const std::shared_ptr<_CoreTaskProfile> prf = std::dynamic_pointer_cast<_CoreTaskProfile>(fwtPrf_._fwProfile());
        _AttachScope attached;
        if (!prf || !attached.canRun())
            return nullptr;
        return _CoreTaskOf(_CoreTask::_CreateTask({.fwtPrf = _FaceOf<_CoreTaskProfile>(prf, _CoreTaskProfileClass())}));
    });
}

}  // namespace velmor
