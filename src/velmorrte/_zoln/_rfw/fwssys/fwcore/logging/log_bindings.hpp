#pragma once
// Python signatures of the reporting functions that logapi, vlogapi and rlogapi
// share: the code as an _EFwErrorCode member, the message any value or None.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes_py.hpp"

#include <string>
#include <string_view>

namespace velmor {

using _CodeReport = void (*)(_EFwErrorCode, std::string_view);
using _LineReport = void (*)(std::string_view);

// The text of a message argument: None is no text, anything else its str().
inline std::string _PyMessageText(nanobind::handle msg_) {
    return msg_.is_none() ? std::string() : nanobind::cast<std::string>(nanobind::str(msg_));
}

inline void _DefCodeReport(nanobind::module_& m_, const char* name_, _CodeReport report_) {
    using namespace nanobind::literals;
    m_.def(name_, [report_](_EFwErrorCode errCode_, nanobind::handle msg_) { report_(errCode_, _PyMessageText(msg_)); },
           "errCode_"_a, "msg_"_a.none() = nanobind::none());
}

inline void _DefLineReport(nanobind::module_& m_, const char* name_, _LineReport report_) {
    using namespace nanobind::literals;
    m_.def(name_, [report_](nanobind::handle msg_) { report_(_PyMessageText(msg_)); }, "msg_"_a.none());
}

}  // namespace velmor
