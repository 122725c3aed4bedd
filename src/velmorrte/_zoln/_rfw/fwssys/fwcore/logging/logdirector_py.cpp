// The log manager's intake as a Python subclass of its face may replace it: C++ callers
// of _AddLog reach the subclass's override.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirector.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_code_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/support/pykit/face_py.hpp"

namespace nb = nanobind;

namespace velmor {

std::optional<_LogValue> _RunAddLogOverride(const _PyFace& face_, _ELogType logType_, const _AddLogRequest& request_) {
    return _PyWithOverride(face_, "_AddLog", [&](const nb::object& hook_) {
        const nb::object option = request_.logApiOpOption ? nb::cast(*request_.logApiOpOption) : nb::none();
        try {
            return _LogValueOf(hook_(nb::cast(logType_), nb::arg("msg_") = _PyObjectOf(request_.msg),
                                     nb::arg("errCode_") = _PyObjectOf(request_.errCode),
                                     nb::arg("sysOpXcp_") = _PyObjectOf(request_.sysOpXcp),
                                     nb::arg("xcpTraceback_") = _PyObjectOf(request_.xcpTraceback),
                                     nb::arg("unhVmoBaseXcp_") = _PyObjectOf(request_.unhVmoBaseXcp),
                                     nb::arg("logApiOpOption_") = option));
        } catch (nb::python_error& xcp) {
            // A log request never fails its caller, which may be a clean-up or a thread's
            // last step: the override's error is the host's unraisable one.
            xcp.discard_as_unraisable("the _AddLog override of a log director");
            return _LogValue();
        }
    });
}

}  // namespace velmor
