#pragma once
// Python signatures of the reporting functions that logapi, vlogapi and rlogapi share:
// the code any value (a member of _EFwErrorCode, an integer, None), the message any
// value or None, a flag any value taken by its truth.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_code_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace velmor {

using _CodeReport = void (*)(const _LogCode&, const _LogValue&);
using _LineReport = void (*)(const _LogValue&);
using _FlagReport = void (*)(bool, const _LogCode&);

// name_(errCode_, msg_=None)
inline void _DefCodeReport(nanobind::module_& m_, const char* name_, _CodeReport report_) {
    using namespace nanobind::literals;
    m_.def(
        name_,
        [report_](nanobind::handle errCode_, nanobind::handle msg_) { report_(_LogCodeOf(errCode_), _LogValueOf(msg_)); },
        "errCode_"_a.none(), "msg_"_a.none() = nanobind::none());
}

// name_(msg_)
inline void _DefLineReport(nanobind::module_& m_, const char* name_, _LineReport report_) {
    using namespace nanobind::literals;
    m_.def(name_, [report_](nanobind::handle msg_) { report_(_LogValueOf(msg_)); }, "msg_"_a.none());
}

// name_(bFatal_, errCode_)
inline void _DefCheckReport(nanobind::module_& m_, const char* name_, _FlagReport report_) {
    using namespace nanobind::literals;
    m_.def(
        name_,
        [report_](nanobind::handle bFatal_, nanobind::handle errCode_) { report_(_PyTruth(bFatal_), _LogCodeOf(errCode_)); },
        "bFatal_"_a.none(), "errCode_"_a.none());
}

}  // namespace velmor
