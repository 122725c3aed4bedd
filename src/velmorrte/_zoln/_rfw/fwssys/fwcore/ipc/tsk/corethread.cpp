#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethread.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <string>
#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

std::optional<long long> CoreThrdUIDOf(nb::handle hthrd_) {
    return static_cast<long long>(reinterpret_cast<std::uintptr_t>(hthrd_.ptr()));
}

// Drops a host reference on an attached thread; kept for the process when none can run.
void CoreThrdDrop(nb::object&& obj_) {
    if (!obj_.is_valid())
        return;
    _AttachScope attached;
    if (attached.canRun())
        obj_.reset();
    else
        (void)obj_.release();
}

}  // namespace

std::shared_ptr<_CoreThread> _CoreThread::_CreateThread(nb::handle enclHThrd_, bool bAEnclHThrd_, bool bASEnclHThrd_) {
    if (bASEnclHThrd_ || !_PyIsHostThread(enclHThrd_)) {
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00013);
        return nullptr;
    }
    const bool startup = _PyIsStartupThread(enclHThrd_);
    const bool autoEnclosed = bAEnclHThrd_ && !startup;
    const _CompoundTUID tuid = _TaskKit::GetNextTaskID(false, startup, autoEnclosed);
    if (tuid.id == _TaskKit::GetInvalidTaskID())
        return nullptr;
    const std::string name = "CoreThrd_" + std::to_string(tuid.id);
    const nb::object pyName = nb::str(name.c_str());
    const nb::object pyID = nb::int_(tuid.id);
    const nb::object threadUID = _PyThreadUID(enclHThrd_);
    const nb::object threadNID = enclHThrd_.attr("native_id");
    const nb::object taskType = nb::cast(_ETaskType::eCoreThread);
    const nb::object rights = _PyTaskRightMask(_ETaskRightFlag::eCoreTask);
    auto emblem = std::make_shared<_TaskEmblem>();
    emblem->_Construct({.taskName = pyName,
                        .taskID = pyID,
                        .threadUID = threadUID,
                        .taskType = taskType,
                        .trMask = rights,
                        .threadNID = threadNID,
                        .fwsID = nb::none(),
                        .bEnclHThrd = true,
                        .bEnclSThrd = startup,
                        .bAEnclHThrd = autoEnclosed});
    if (!emblem->isValid())
        return nullptr;
    auto task = std::make_shared<_CoreThread>();
    task->uid_ = tuid.id;
    task->name_ = name;
    task->thrdUID_ = CoreThrdUIDOf(enclHThrd_);
    task->thrdName_ = std::string(_PyUtf8Of(enclHThrd_.attr("name")).value_or(""));
    {
        std::lock_guard lock(task->mtx_);
        task->emblem_ = std::move(emblem);
        task->hthrd_ = nb::borrow(enclHThrd_);
    }
    // The wrapped thread runs already: the task is running from its first moment.
    task->phase_.store(static_cast<int>(_ETaskState::eRunning), std::memory_order_release);
    task->valid_.store(true, std::memory_order_release);
    return task;
}

_CoreThread::~_CoreThread() {
    nb::object thrd;
    {
        std::lock_guard lock(mtx_);
        thrd = std::move(hthrd_);
    }
    CoreThrdDrop(std::move(thrd));
}

std::optional<long long> _CoreThread::dtaskUID() const {
    return isValid() ? uid_ : std::nullopt;
}

std::optional<std::string> _CoreThread::dtaskName() const {
    return isValid() ? name_ : std::nullopt;
}

std::optional<long long> _CoreThread::dHThrdUID() const {
    return isValid() ? thrdUID_ : std::nullopt;
}

std::optional<std::string> _CoreThread::dHThrdName() const {
    return isValid() ? thrdName_ : std::nullopt;
}

std::optional<_ETaskState> _CoreThread::dtaskPhaseID() {
    const int phase = phase_.load(std::memory_order_acquire);
    if (!isValid() || phase < 0)
        return std::nullopt;
    return static_cast<_ETaskState>(phase);
}

std::optional<_ETaskState> _CoreThread::_SetGetTaskPhase(_ETaskState newSt_) {
    if (!isValid())
        return std::nullopt;
    phase_.store(static_cast<int>(newSt_), std::memory_order_release);
    return newSt_;
}

std::shared_ptr<_TaskEmblem> _CoreThread::taskEmblem() {
    std::lock_guard lock(mtx_);
    return emblem_;
}

nb::object _CoreThread::dHThrd() const {
    std::lock_guard lock(mtx_);
    return hthrd_.is_valid() ? hthrd_ : nb::none();
}

bool _CoreThread::_isHostAlive() const {
    _AttachScope attached;
    if (!attached.canRun())
        return false;
    const nb::object thrd = dHThrd();
    return !thrd.is_none() && _PyTruth(thrd.attr("is_alive")());
}

void _CoreThread::_ReleaseTask() {
    if (!valid_.exchange(false, std::memory_order_acq_rel))
        return;
    std::shared_ptr<_TaskEmblem> emblem;
    nb::object thrd;
    {
        std::lock_guard lock(mtx_);
        emblem.swap(emblem_);
        thrd = std::move(hthrd_);
    }
    if (emblem)
        emblem->CleanUp();
    CoreThrdDrop(std::move(thrd));
}

}  // namespace velmor
