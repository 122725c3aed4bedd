#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_sthread.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_ids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"

#include <utility>

namespace nb = nanobind;

namespace velmor {

std::mutex _StartupThread::mtx_;
std::shared_ptr<_StartupThread> _StartupThread::sgltn_;
bool _StartupThread::bF_ = false;

_StartupThread::~_StartupThread() {
    // The process is ending (or the last holder lets go detached, as at the exit of an
    // embedding program): nothing may be released into the interpreter from here.
    if (!Py_IsInitialized() || PyGILState_Check() == 0) {
        (void)h_.release();
        (void)tid_.release();
    }
}

std::shared_ptr<_StartupThread> _StartupThread::GetOrCreate(nb::handle taskID_, bool bConstruct_) {
    // Everything Python is made before the lock; what loses the race is dropped after it.
    auto made = std::make_shared<_StartupThread>();
    nb::object thread = _PyCurThread();
    nb::object tid = taskID_.is_valid() && !taskID_.is_none() ? nb::borrow(taskID_)
                                                               : nb::int_(_TaskIDDefines::GetStartupThreadID());
    bool registered = false;
    std::shared_ptr<_StartupThread> result;
    {
        std::lock_guard lock(mtx_);
        if (!sgltn_) {
            made->h_ = std::move(thread);
            made->tid_ = std::move(tid);
            sgltn_ = made;
            registered = true;
        }
        result = bConstruct_ || registered ? made : sgltn_;
    }
    if (bConstruct_ && !registered)
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00317);
    return result;
}

std::shared_ptr<_StartupThread> _StartupThread::_Construct(nb::handle taskID_) {
    return GetOrCreate(taskID_, true);
}

std::shared_ptr<_StartupThread> _StartupThread::_GetInstance() {
    {
        std::lock_guard lock(mtx_);
        if (sgltn_)
            return sgltn_;
    }
    return GetOrCreate(nb::handle(), false);
}

void _StartupThread::_ReleaseAtExit() {
    std::shared_ptr<_StartupThread> gone;
    {
        std::lock_guard lock(mtx_);
        gone.swap(sgltn_);
    }
}  // released here, after the lock

void _StartupThread::_DepInjection(_EDepInjCmd dinjCmd_, nb::handle bFreezeUpdate_) {
    (void)_GetInstance()->Update(dinjCmd_, bFreezeUpdate_);
}

bool _StartupThread::_isFrozen() noexcept {
    std::lock_guard lock(mtx_);
    return bF_;
}

bool _StartupThread::Update(_EDepInjCmd dinjCmd_, nb::handle bFreezeUpdate_) {
    const bool hasFreezeValue = bFreezeUpdate_.is_valid() && !bFreezeUpdate_.is_none();
    const bool isBool = hasFreezeValue && PyBool_Check(bFreezeUpdate_.ptr());
    nb::object thread = _PyCurThread();
    _EFwErrorCode refused{};
    {
        std::lock_guard lock(mtx_);
        if (!h_.is_valid())
            refused = _EFwErrorCode::VFE_00318;
        else if (bF_ && hasFreezeValue)
            refused = _EFwErrorCode::VFE_00319;
        else if (!IsDeInject(dinjCmd_) && !isBool)
            return false;
        else {
            bF_ = !IsDeInject(dinjCmd_) && bFreezeUpdate_.ptr() == Py_True;
            std::swap(h_, thread);  // the old binding is dropped after the lock
            return true;
        }
    }
    vlogapi::_LogOEC(true, refused);
    return false;
}

nb::object _StartupThread::hostThread() const {
    std::lock_guard lock(mtx_);
    return h_.is_valid() ? h_ : nb::none();
}

nb::object _StartupThread::dtaskUID() const {
    std::lock_guard lock(mtx_);
    return tid_.is_valid() ? tid_ : nb::none();
}

std::optional<long long> _StartupThread::_dtaskUIDValue() const {
    const nb::object tid = dtaskUID();
    long long value = 0;
    if (!PyLong_Check(tid.ptr()) || !nb::try_cast(tid, value))
        return std::nullopt;
    return value;
}

nb::object _StartupThread::hostThreadName() const {
    const nb::object thread = hostThread();
    return thread.is_none() ? thread : nb::object(thread.attr("name"));
}

nb::object _StartupThread::hostThreadUID() const {
    return _PyThreadUID(hostThread());
}

bool _StartupThread::isMainPyThread() const {
    const nb::object thread = hostThread();
    return !thread.is_none() && _PyIsMainThread(thread);
}

nb::object _StartupThread::ToString() const {
    const nb::object name = hostThreadName();
    return name.is_none() ? nb::str("") : nb::str(name);
}

void _StartupThread::CleanUp() {
    nb::object thread;
    nb::object tid;
    std::shared_ptr<_StartupThread> registered;
    {
        std::lock_guard lock(mtx_);
        std::swap(h_, thread);
        std::swap(tid_, tid);
        if (sgltn_.get() == this)
            std::swap(sgltn_, registered);
    }
}

}  // namespace velmor
