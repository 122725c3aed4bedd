#pragma once
// _XTaskErrorImpl: one snapshot of a task's current error as the API receives it.
// Immutable after construction, so any attached thread reads it without a lock.
#include <nanobind/nanobind.h>

namespace velmor {

class _XTaskErrorImpl {
public:
    // Checks and converts nothing: the fields hold what the builder passes.
    _XTaskErrorImpl(nanobind::handle uid_, nanobind::handle bFatal_, nanobind::handle errMsg_,
                    nanobind::handle errCode_ = nanobind::none());

    [[nodiscard]] nanobind::object _isFatalError() const { return bFE_; }
    [[nodiscard]] nanobind::object _isDieError() const { return bDE_; }
    [[nodiscard]] nanobind::object _uniqueID() const { return uid_; }
    [[nodiscard]] nanobind::object _message() const { return em_; }
    [[nodiscard]] nanobind::object _errorCode() const { return ec_; }

    // The kind's text, the unique id and (unless anonymous or absent) the code in
    // brackets, then one blank and the message. Host errors of a value's text pass on.
    [[nodiscard]] nanobind::object ToText() const;

private:
    const nanobind::object ec_;
    const nanobind::object em_;
    const nanobind::object bFE_;
    const nanobind::object bDE_;
    const nanobind::object uid_;
};

}  // namespace velmor
