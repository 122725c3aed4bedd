#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"

#include "velmorrte/support/pykit/checked.hpp"

namespace nb = nanobind;

namespace velmor {

std::string _PyFormatted(nb::handle obj_) {
    const nb::object text = _PyChecked(PyObject_Format(obj_.ptr(), nullptr));
    const nb::object utf8 = _PyChecked(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "backslashreplace"));
    return {PyBytes_AS_STRING(utf8.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(utf8.ptr()))};
}

}  // namespace velmor
