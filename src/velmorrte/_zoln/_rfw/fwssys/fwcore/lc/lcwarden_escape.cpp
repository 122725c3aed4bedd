// What the guard thread makes of an exception that escaped one of its calls.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <exception>

namespace nb = nanobind;

namespace velmor {
namespace {

// The host exception's own lines, traceback included.
std::string LcwardenHostText(nb::python_error& e_) {
    const nb::object lines = nb::module_::import_("traceback").attr("format_exception")(e_.value());
    return _PyText(nb::str("").attr("join")(lines));
}

}  // namespace

void _ReportLcWardenEscape(std::exception_ptr xcp_) noexcept {
    try {
        try {
            std::rethrow_exception(xcp_);
        } catch (nb::python_error& e) {
            _AttachScope attached;
            if (!attached.canRun())
                return;
            std::string text;
            try {
                text = LcwardenHostText(e);
            } catch (nb::python_error& inner) {
                inner.discard_as_unraisable("_LcWarden");
                text = e.what();
            }
            vlogapi::_LogUrgentWarning(text, true);
        } catch (const std::exception& e) {
            vlogapi::_LogUrgentWarning(std::string(e.what()), true);
        }
    } catch (...) {
        // The report itself failed (the host is going away): nothing is left to tell.
    }
}

}  // namespace velmor
