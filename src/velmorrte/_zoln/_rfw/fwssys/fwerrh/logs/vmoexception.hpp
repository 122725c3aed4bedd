#pragma once
// The kinds of the framework's exceptions and the C++ data their Python classes carry:
// kind, message, traceback and call stack, with what the concrete exceptions add. One
// data object per exception instance; its fields are guarded by the object's mutex,
// so any thread may read an exception while another cleans it up.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>

namespace velmor {

#define VELMOR_VMO_XCP_TYPES(X)                                                                                 \
    X(eVSystemExitException, 10) X(eDieException, 11) X(eLogAnomaly, 12) X(eInternalErrorException, 13)         \
    X(eXTaskException, 40) X(eXTaskDieException, 41) X(eBaseException, 100)                                     \
    X(eBaseExceptionAssertionErrorr, 101) X(eBaseExceptionAttributeError, 102) X(eBaseExceptionNameError, 103) \
    X(eBaseExceptionOSError, 104) X(eBaseExceptionPermissionError, 105) X(eBaseExceptionSyntaxError, 106)       \
    X(eBaseExceptionSystemError, 107) X(eBaseExceptionSystemExit, 108) X(eBaseExceptionTypeError, 109)          \
    X(eBaseExceptionFileNotFoundError, 110) X(eBaseExceptionKeyboardInterrupt, 111)                             \
    X(eBaseExceptionVSystemExit, 112)
VELMOR_ENUM_CLASS(_EVmoXcpType, int, VELMOR_VMO_XCP_TYPES)

// The member name less its leading e; a wrapped kind beyond eBaseException also loses
// that prefix ("TypeError").
[[nodiscard]] constexpr std::string_view CompactName(_EVmoXcpType t_) {
    constexpr std::string_view base = "eBaseException";
    const std::string_view name = _EnumName(t_);
    if (t_ > _EVmoXcpType::eBaseException && name.starts_with(base))
        return name.substr(base.size());
    return name.substr(1);
}

[[nodiscard]] constexpr bool IsXTaskException(_EVmoXcpType t_) { return t_ == _EVmoXcpType::eXTaskException; }
[[nodiscard]] constexpr bool IsXTaskDieException(_EVmoXcpType t_) { return t_ == _EVmoXcpType::eXTaskDieException; }
[[nodiscard]] constexpr bool IsLogXcp(_EVmoXcpType t_) { return t_ == _EVmoXcpType::eLogAnomaly; }
[[nodiscard]] constexpr bool IsDieXcp(_EVmoXcpType t_) { return t_ == _EVmoXcpType::eDieException; }
[[nodiscard]] constexpr bool IsInternalErrorXcp(_EVmoXcpType t_) { return t_ == _EVmoXcpType::eInternalErrorException; }
[[nodiscard]] constexpr bool IsVSystemExitXcp(_EVmoXcpType t_) { return t_ == _EVmoXcpType::eVSystemExitException; }
[[nodiscard]] constexpr bool IsBaseException(_EVmoXcpType t_) { return t_ >= _EVmoXcpType::eBaseException; }
[[nodiscard]] constexpr bool IsBaseExceptionAttributeError(_EVmoXcpType t_) {
    return t_ == _EVmoXcpType::eBaseExceptionAttributeError;
}

// The shared data: kind, message, traceback text, call-stack text. Values of the host
// (a message that is no text, say) are kept as foreign values.
class _VmoXcpRootImpl {
public:
    struct _Fields {
        std::optional<_EVmoXcpType> eXcpType;  // nothing: cleaned up (or never initialised)
        _LogValue xcpMsg;
        _LogValue tb;
        _LogValue cst;
    };

    _VmoXcpRootImpl() = default;
    virtual ~_VmoXcpRootImpl() = default;
    _VmoXcpRootImpl(const _VmoXcpRootImpl&) = delete;
    _VmoXcpRootImpl& operator=(const _VmoXcpRootImpl&) = delete;

    // Sets the four fields; nothing as the kind gives eBaseException.
    void _InitRoot(std::optional<_EVmoXcpType> eXcpType_, _LogValue xcpMsg_, _LogValue tb_, _LogValue cst_)
        VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] _Fields _GetFields() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::optional<_EVmoXcpType> _eExceptionType() const VELMOR_EXCLUDES(mtx_);
    // Clears kind, message and traceback, keeping the call stack; nothing when the kind
    // was cleared before. The old values come back, so they are let go after the lock.
    [[nodiscard]] std::optional<_Fields> _ClearRoot() VELMOR_EXCLUDES(mtx_);

protected:
    mutable std::mutex mtx_;  // guards the fields below and those the subclasses add
    _Fields f_ VELMOR_GUARDED_BY(mtx_);
};

// The framework exception. Its enclosed object is a Python reference, which the
// instance keeps among its own attributes so the host's collector sees it.
class _VmoException : public _VmoXcpRootImpl {
public:
    // Release mode of every framework exception: a misuse of their constructors is
    // then not raised. Set while the logging subsystem is configured.
    [[nodiscard]] static bool _IsReleaseMode() noexcept { return bRM_.load(std::memory_order_acquire); }
    static void _DepInjection(bool bRelMode_) noexcept { bRM_.store(bRelMode_, std::memory_order_release); }

private:
    static std::atomic<bool> bRM_;
};

// The wrapper of a native exception: its unique id and task id.
class _VmoBaseException : public _VmoException {
public:
    [[nodiscard]] std::optional<long long> _uniqueID() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] _LogValue _taskID() const VELMOR_EXCLUDES(mtx_);
    void _SetIDs(std::optional<long long> uniqueID_, _LogValue taskID_) VELMOR_EXCLUDES(mtx_);
    // Sets the task id while none is set; the first one stays.
    void _SetTaskID(_LogValue taskID_) VELMOR_EXCLUDES(mtx_);
    // Clears both ids; false when the unique id was cleared before (or never drawn).
    [[nodiscard]] bool _ClearIDs() VELMOR_EXCLUDES(mtx_);

private:
    std::optional<long long> uid_ VELMOR_GUARDED_BY(mtx_);
    _LogValue tid_ VELMOR_GUARDED_BY(mtx_);
};

// The exception of an application task: the unique id and error code its creator gave.
class _XTaskXcpImpl : public _VmoXcpRootImpl {
public:
    void _SetIDs(_LogValue uniqueID_, _LogValue errCode_) VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] _LogValue _uniqueID() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] _LogValue _errorCode() const VELMOR_EXCLUDES(mtx_);

private:
    _LogValue uid_ VELMOR_GUARDED_BY(mtx_);
    _LogValue ec_ VELMOR_GUARDED_BY(mtx_);
};

}  // namespace velmor
