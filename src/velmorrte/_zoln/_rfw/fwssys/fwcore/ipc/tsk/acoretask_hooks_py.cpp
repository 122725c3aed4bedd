#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_hooks_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/ataskact.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_profile.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/face.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/thread_record.hpp"

#include <cstring>
#include <utility>
#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

// The hooks running on this thread, by task and name: an override that asks its task
// back gets the default instead of running again.
struct AcoreHookRun {
    const void* task;
    const char* hook;
};
thread_local constinit _ThreadRecord<std::vector<AcoreHookRun>> acoreHooksRunning;

class AcoreHookEntry {
public:
    AcoreHookEntry(const void* task_, const char* hook_) {
        for (const AcoreHookRun& r : acoreHooksRunning.Get())
            if (r.task == task_ && std::strcmp(r.hook, hook_) == 0)
                return;
        acoreHooksRunning->push_back({task_, hook_});
        entered_ = true;
    }
    ~AcoreHookEntry() {
        if (entered_)
            acoreHooksRunning->pop_back();
    }
    AcoreHookEntry(const AcoreHookEntry&) = delete;
    AcoreHookEntry& operator=(const AcoreHookEntry&) = delete;
    [[nodiscard]] bool entered() const noexcept { return entered_; }

private:
    bool entered_ = false;
};

template <class T>
nb::object AcoreFaceOr(const std::shared_ptr<T>& obj_) {
    if (obj_)
        if (PyObject* face = obj_->_PyFaceLink().AcquireRef())
            return nb::steal(face);
    return nb::none();
}

nb::object AcoreTaskArg(const std::shared_ptr<_AbsCoreTask>& task_) {
    return task_ ? _PyOfCoreTask(task_) : nb::none();
}

nb::object AcoreSemArg(const std::shared_ptr<_SemaphoreBase>& sem_) {
    return _PyLockResFace(std::dynamic_pointer_cast<_LockResourceBase>(sem_));
}

template <class E>
std::optional<E> AcoreEnumOr(nb::handle v_) {
    E e{};
    if (v_.is_none() || !nb::try_cast(v_, e, false))
        return std::nullopt;
    return e;
}

}  // namespace

void _AbsCoreTaskPyPart::_BindHandler(const std::shared_ptr<_PcFaultHandler>& eh_) noexcept {
    this->eh_ = eh_;
    ehRaw_ = eh_.get();
}

nb::object _AbsCoreTaskPyPart::_Face() const {
    const std::shared_ptr<_PcFaultHandler> eh = eh_.lock();
    PyObject* face = eh ? eh->_PyFaceLink().AcquireRef() : nullptr;
    return face != nullptr ? nb::steal(face) : nb::object();
}

namespace {

// Runs use_ on the subclass's hook name_ (a property's value, or the method bound to
// the instance) when the class gives one and it is not running for part_ on this
// thread already; else answers fallback_(). What the override raises passes through.
template <class Use, class Fallback>
auto AcoreAsk(const _AbsCoreTaskPyPart& part_, const std::weak_ptr<_PcFaultHandler>& eh_, const char* name_, Use use_,
              Fallback fallback_) -> decltype(fallback_()) {
    const std::shared_ptr<_PcFaultHandler> eh = eh_.lock();
    if (!eh || !eh->_PyFaceLink().IsBound())
        return fallback_();
    const AcoreHookEntry entry(&part_, name_);
    if (!entry.entered() || !_PyHasOverride(eh->_PyFaceLink(), name_))
        return fallback_();
    const _AttachScope attached;
    if (!attached.canRun())
        return fallback_();
    const nb::object face = part_._Face();
    if (!face.is_valid())
        return fallback_();
    return use_(_PyChecked(PyObject_GetAttrString(face.ptr(), name_)));
}

}  // namespace

bool _AbsCoreTaskPyPart::_isInvalid() {
    return AcoreAsk(
        *this, eh_, "_isInvalid", [](nb::handle v) { return _PyTruth(v); },
        [this] {
            const std::shared_ptr<_PcFaultHandler> eh = eh_.lock();
            return !eh || eh->_isCleanedUp();
        });
}

bool _AbsCoreTaskPyPart::_isAutoStartEnclHThrdEnabled() {
    return AcoreAsk(
        *this, eh_, "_isAutoStartEnclHThrdEnabled", [](nb::handle v) { return _PyTruth(v); }, [] { return false; });
}

std::shared_ptr<_AbsFwProfile> _AbsCoreTaskPyPart::_daprofile() {
    return AcoreAsk(
        *this, eh_, "_daprofile", [](nb::handle v) { return _FwObjectOf<_AbsFwProfile>(v); },
        [] { return std::shared_ptr<_AbsFwProfile>(); });
}

std::shared_ptr<_AbsRunnable> _AbsCoreTaskPyPart::_dxUnit() {
    return AcoreAsk(
        *this, eh_, "_dxUnit", [](nb::handle v) { return _FwObjectOf<_AbsRunnable>(v); },
        [] { return std::shared_ptr<_AbsRunnable>(); });
}

std::shared_ptr<_TaskXSheet> _AbsCoreTaskPyPart::_xcard() {
    return AcoreAsk(
        *this, eh_, "_xcard", [](nb::handle v) { return _FwObjectOf<_TaskXSheet>(v); },
        [] { return std::shared_ptr<_TaskXSheet>(); });
}

std::shared_ptr<_Mutex> _AbsCoreTaskPyPart::_tdMtx() {
    return AcoreAsk(
        *this, eh_, "_tdMtx", [](nb::handle v) { return std::dynamic_pointer_cast<_Mutex>(_LockResOf(v)); },
        [] { return std::shared_ptr<_Mutex>(); });
}

_ELcCompID _AbsCoreTaskPyPart::_GetLcCompID() {
    return AcoreAsk(
        *this, eh_, "_GetLcCompID",
        [](nb::handle f) { return AcoreEnumOr<_ELcCompID>(f()).value_or(_ELcCompID::eMiscComp); },
        [this] { return _AbsCoreTask::_GetLcCompID(); });
}

bool _AbsCoreTaskPyPart::_StartTask(std::shared_ptr<_SemaphoreBase> semStart_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                                    std::shared_ptr<_AbsCoreTask> curTask_) {
    return AcoreAsk(
        *this, eh_, "_StartTask",
        [&](nb::handle f) {
            return _PyTruth(f(nb::arg("semStart_") = AcoreSemArg(semStart_), nb::arg("tskOpPCheck_") = AcoreFaceOr(tskOpPCheck_),
                              nb::arg("curTask_") = AcoreTaskArg(curTask_)));
        },
        [&] { return _AbsCoreTask::_StartTask(semStart_, tskOpPCheck_, curTask_); });
}

bool _AbsCoreTaskPyPart::_StopTask(bool bCancel_, std::shared_ptr<_SemaphoreBase> semStop_,
                                   std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_, std::shared_ptr<_AbsCoreTask> curTask_) {
    return AcoreAsk(
        *this, eh_, "_StopTask",
        [&](nb::handle f) {
            return _PyTruth(f(nb::arg("bCancel_") = bCancel_, nb::arg("semStop_") = AcoreSemArg(semStop_),
                              nb::arg("tskOpPCheck_") = AcoreFaceOr(tskOpPCheck_), nb::arg("curTask_") = AcoreTaskArg(curTask_)));
        },
        [&] { return _AbsCoreTask::_StopTask(bCancel_, semStop_, tskOpPCheck_, curTask_); });
}

bool _AbsCoreTaskPyPart::_JoinTask(std::shared_ptr<_Timeout> timeout_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                                   std::shared_ptr<_AbsCoreTask> curTask_) {
    return AcoreAsk(
        *this, eh_, "_JoinTask",
        [&](nb::handle f) {
            return _PyTruth(f(nb::arg("timeout_") = timeout_ ? _PyTimeoutOf(*timeout_) : nb::none(),
                              nb::arg("tskOpPCheck_") = AcoreFaceOr(tskOpPCheck_), nb::arg("curTask_") = AcoreTaskArg(curTask_)));
        },
        [&] { return _AbsCoreTask::_JoinTask(timeout_, tskOpPCheck_, curTask_); });
}

void _AbsCoreTaskPyPart::_PropagateLcDelegate() {
    AcoreAsk(
        *this, eh_, "_PropagateLcDelegate", [](nb::handle f) { (void)f(); }, [] {});
}

_ETaskSelfCheckResultID _AbsCoreTaskPyPart::_PcSelfCheck() {
    return AcoreAsk(
        *this, eh_, "_PcSelfCheck",
        [](nb::handle f) {
            return AcoreEnumOr<_ETaskSelfCheckResultID>(f()).value_or(_ETaskSelfCheckResultID::eScrStop);
        },
        [this] { return _AbsCoreTask::_PcSelfCheck(); });
}

std::optional<long long> _AbsCoreTaskPyPart::_xrNumber() {
    return AcoreAsk(
        *this, eh_, "_xrNumber",
        [](nb::handle v) {
            long long n = 0;
            return !v.is_none() && nb::try_cast(v, n, false) ? std::optional(n) : std::nullopt;
        },
        [this] { return _xrNum(); });
}

long long _AbsCoreTaskPyPart::_IncEuRNumber() {
    return AcoreAsk(
        *this, eh_, "_IncEuRNumber",
        [](nb::handle f) {
            long long n = -1;
            return nb::try_cast(f(), n, false) ? n : -1;
        },
        [this] { return _AbsCoreTask::_IncEuRNumber(); });
}

std::string _AbsCoreTaskPyPart::_ToString() {
    const std::shared_ptr<_PcFaultHandler> eh = eh_.lock();
    return eh ? eh->ToString() : _AbsCoreTask::_ToString();
}

std::string _AbsCoreTaskPyPart::_ClassName() const {
    const _AttachScope attached;
    if (!attached.canRun())
        return _AbsCoreTask::_ClassName();
    const nb::object face = _Face();
    return face.is_valid() ? nb::cast<std::string>(face.type().attr("__name__")) : _AbsCoreTask::_ClassName();
}

_LcDelegateClient* _AbsCoreTaskPyPart::_lcClient() noexcept {
    return eh_.expired() ? nullptr : ehRaw_;
}

void _AbsCoreTaskPyPart::_CleanUp() {
    if (const std::shared_ptr<_PcFaultHandler> eh = eh_.lock())
        eh->CleanUp();
    else
        _AbsCoreTask::_CleanUp();
}

void _AbsCoreTaskPyPart::_CleanUpFaultHandler() {
    if (const std::shared_ptr<_PcFaultHandler> eh = eh_.lock())
        eh->_PcFaultHandler::_CleanUp();
}

}  // namespace velmor
