#pragma once
// _XMPKitImpl: the API's start-method queries, static operations without state over the
// start-method policy. Each first asks the multiprocessing switch and, where the answer
// needs a running framework, whether the framework is available; it then converts
// between the API's EProcessStartMethodID and _EProcessStartMethodID by value. No
// answer is False for the two predicates and None for the rest. Any thread; needs an
// attached thread. What the policy or the host raises passes through.
#include <nanobind/nanobind.h>

namespace velmor {

class _XMPKitImpl {
public:
    _XMPKitImpl() = delete;

    // Whether smID_, a member of EProcessStartMethodID, is the current method; anything
    // else is reported as the user error UE_00118.
    [[nodiscard]] static bool _MPIsCurrentStartMethod(nanobind::handle smID_);
    // Whether smName_ is, exactly, one of the defined names; a non-text without a report.
    [[nodiscard]] static bool _MPIsValidStartMethodName(nanobind::handle smName_);
    [[nodiscard]] static nanobind::object _MPGetSystemDefaultStartMethodID();
    [[nodiscard]] static nanobind::object _MPGetCurrentStartMethodID();
    // The current method's compact name, or "-" when none can be read.
    [[nodiscard]] static nanobind::object _MPGetCurrentStartMethodName();
    // The method smName_ names (None: the system default).
    [[nodiscard]] static nanobind::object _MPMapStartMethodToID(nanobind::handle smName_);
    [[nodiscard]] static nanobind::object _MPCurrentStartMethodAsString();
    [[nodiscard]] static nanobind::object _MPGetDefinedStartMethdsNameList();

private:
    // The framework gate: false with multiprocessing off, else whether the framework is
    // available, after a warning when it is not.
    [[nodiscard]] static bool IsFWAvailable_();
};

}  // namespace velmor
