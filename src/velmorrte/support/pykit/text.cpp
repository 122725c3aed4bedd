/*
 * Copies out a str's UTF-8, re-encoding with escapes only if that fails; the other two readers
 * build on this, and decoding escapes directly.
 */
#include "velmorrte/support/pykit/text.hpp"

#include "velmorrte/support/pykit/checked.hpp"

namespace nb = nanobind;

namespace velmor {

std::optional<std::string> _PyTextOf(nb::handle obj_) {
    if (!PyUnicode_Check(obj_.ptr()))
        return std::nullopt;
    Py_ssize_t size = 0;
    // The explicit size keeps embedded NULs: "a\0b" gives three bytes.
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(obj_.ptr(), &size))
        return std::string(utf8, static_cast<std::size_t>(size));
    PyErr_Clear();  // a lone surrogate: the only text that has no UTF-8 form
    const nb::object escaped = _PyChecked(PyUnicode_AsEncodedString(obj_.ptr(), "utf-8", "backslashreplace"));
    return std::string(PyBytes_AS_STRING(escaped.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(escaped.ptr())));
}

std::string _PyText(nb::handle obj_) {
    return _PyTextOf(obj_).value_or(std::string());
}

std::string _PyStrText(nb::handle obj_) {
    const nb::object text = _PyChecked(PyObject_Str(obj_.ptr()));
    return _PyText(text);
}

nb::str _PyStr(std::string_view text_) {
    // A stray byte 0xFF becomes the four characters \xff; valid text around it is kept.
    return nb::steal<nb::str>(
        _PyChecked(PyUnicode_DecodeUTF8(text_.data(), static_cast<Py_ssize_t>(text_.size()), "backslashreplace")).release());
}

}  // namespace velmor
