/*
 * Holds the C++ data of exception objects: kind, texts and call stack in the root class, ids and
 * error code in the subclasses. Accessors lock the object's one mutex and return copies, so
 * callers hold no reference into guarded data. Replaced values end up in a parameter, local or
 * return value that outlives the lock, since letting go of a host value may run code that needs
 * the same mutex. The clearing methods report whether there was anything to clear, which lets one
 * of several cleaners go on.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception.hpp"

namespace velmor {

// Starts in release mode, so misuse stays silent until _DepInjection stores false.
std::atomic<bool> _VmoException::bRM_{true};

void _VmoXcpRootImpl::_InitRoot(std::optional<_EVmoXcpType> eXcpType_, _LogValue xcpMsg_, _LogValue tb_,
                                _LogValue cst_) {
    _Fields fresh{.eXcpType = eXcpType_.value_or(_EVmoXcpType::eBaseException),
                  .xcpMsg = std::move(xcpMsg_),
                  .tb = std::move(tb_),
                  .cst = std::move(cst_)};
    std::lock_guard lock(mtx_);
    std::swap(f_, fresh);
}  // the replaced values are let go after the lock

_VmoXcpRootImpl::_Fields _VmoXcpRootImpl::_GetFields() const {
    std::lock_guard lock(mtx_);
    return f_;
}

std::optional<_EVmoXcpType> _VmoXcpRootImpl::_eExceptionType() const {
    std::lock_guard lock(mtx_);
    return f_.eXcpType;
}

std::optional<_VmoXcpRootImpl::_Fields> _VmoXcpRootImpl::_ClearRoot() {
    std::lock_guard lock(mtx_);
    if (!f_.eXcpType)
        return std::nullopt;
    _Fields old{.eXcpType = f_.eXcpType, .xcpMsg = std::move(f_.xcpMsg), .tb = std::move(f_.tb), .cst = f_.cst};
    f_.tb = {};
    f_.xcpMsg = {};
    f_.eXcpType.reset();
    return old;
}

std::optional<long long> _VmoBaseException::_uniqueID() const {
    std::lock_guard lock(mtx_);
    return uid_;
}

_LogValue _VmoBaseException::_taskID() const {
    std::lock_guard lock(mtx_);
    return tid_;
}

void _VmoBaseException::_SetIDs(std::optional<long long> uniqueID_, _LogValue taskID_) {
    std::lock_guard lock(mtx_);
    uid_ = uniqueID_;
    std::swap(tid_, taskID_);
}

void _VmoBaseException::_SetTaskID(_LogValue taskID_) {
    std::lock_guard lock(mtx_);
    if (tid_.isNone())
        std::swap(tid_, taskID_);
}

bool _VmoBaseException::_ClearIDs() {
    // Declared before the lock so that it is destroyed after the mutex is released; swapping these
    // two lines would drop the old task id under the lock.
    _LogValue old;
    std::lock_guard lock(mtx_);
    if (!uid_)
        return false;
    uid_.reset();
    std::swap(old, tid_);
    return true;
}

void _XTaskXcpImpl::_SetIDs(_LogValue uniqueID_, _LogValue errCode_) {
    std::lock_guard lock(mtx_);
    std::swap(uid_, uniqueID_);
    std::swap(ec_, errCode_);
}

_LogValue _XTaskXcpImpl::_uniqueID() const {
    std::lock_guard lock(mtx_);
    return uid_;
}

_LogValue _XTaskXcpImpl::_errorCode() const {
    std::lock_guard lock(mtx_);
    return ec_;
}

}  // namespace velmor
