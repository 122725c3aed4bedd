/*
 * Renders an object through PyObject_Format without a format spec, checks the result and converts
 * it to UTF-8.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"

#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/text.hpp"

namespace nb = nanobind;

namespace velmor {

std::string _PyFormatted(nb::handle obj_) {
    return _PyText(_PyChecked(PyObject_Format(obj_.ptr(), nullptr)));
}

}  // namespace velmor
