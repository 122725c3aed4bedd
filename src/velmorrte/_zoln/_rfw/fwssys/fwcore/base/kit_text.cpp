#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"

namespace nb = nanobind;

namespace velmor {

std::string _PyFormatted(nb::handle obj_) {
    nb::object text = nb::steal(PyObject_Format(obj_.ptr(), nullptr));
    if (!text.is_valid())
        throw nb::python_error();
    nb::object utf8 = nb::steal(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "backslashreplace"));
    if (!utf8.is_valid())
        throw nb::python_error();
    return {PyBytes_AS_STRING(utf8.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(utf8.ptr()))};
}

}  // namespace velmor
