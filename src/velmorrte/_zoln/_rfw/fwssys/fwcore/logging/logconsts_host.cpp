// The log utilities that ask the host: shut-down state and the handled exception.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

_PyProcessRef formatExc;
_PyProcessRef formatException;

// The host's traceback text with every line indented by a tab.
std::string IndentedTraceback(nb::handle text_) {
    const char lf = _CommonDefines::_CHAR_SIGN_LF.front();
    const std::string_view tab = _CommonDefines::_CHAR_SIGN_TAB;
    std::string indented(tab);
    for (const char c : _PyFormatted(text_)) {
        indented.push_back(c);
        if (c == lf)
            indented.append(tab);
    }
    return indented;
}

}  // namespace

std::string _LogUtil::GetLogTimestamp(std::optional<std::chrono::system_clock::time_point> tstamp_) {
    if (tstamp_)
        return _TimeOfDayText(*tstamp_);
    // While the interpreter shuts down its date-time module may be gone: a log line then
    // shows the placeholder, as the host's own stamps would. A finalising host already
    // reports itself not initialised, so finalising alone decides.
    if (Py_IsFinalizing() != 0)
        return _FwTDbCore::GetText(_EFwPhraseID::eTimeKit_GetTimeStamp_FmrStr_01);
    return _TimeOfDayText(_Now());
}

std::optional<std::string> _LogUtil::_GetFormattedTraceback() {
    if (PyThreadState_GetUnchecked() == nullptr)
        return std::nullopt;
    const nb::handle format = formatExc.GetOrBind([] { return nb::module_::import_("traceback").attr("format_exc"); });
    const nb::object text = _PyChecked(PyObject_CallNoArgs(format.ptr()));
    if (text.is_none())
        return std::nullopt;
    return IndentedTraceback(text);
}

std::optional<std::string> _LogUtil::_GetFormattedTracebackOf(const _LogValue& xcp_) {
    if (PyThreadState_GetUnchecked() == nullptr || xcp_.isNone())
        return std::nullopt;
    const nb::object obj = _PyObjectOf(xcp_);
    if (PyExceptionInstance_Check(obj.ptr()) == 0)
        return std::nullopt;
    const nb::object tb = nb::steal(PyException_GetTraceback(obj.ptr()));
    if (!tb.is_valid() || tb.is_none())
        return std::nullopt;
    const nb::handle format = formatException.GetOrBind([] { return nb::module_::import_("traceback").attr("format_exception"); });
    const nb::object lines = _PyChecked(PyObject_CallOneArg(format.ptr(), obj.ptr()));
    const nb::object text = _PyChecked(PyUnicode_Join(nb::str("").ptr(), lines.ptr()));
    return IndentedTraceback(text);
}

}  // namespace velmor
