/*
 * Brings the message and the cause of an exchange exception under a limit of pickled bytes. The
 * pickled size is measured first: a cause that fits is returned as it is, one that does not pickle
 * is replaced by a text, and a larger one is turned into its string form and cut. The cutting loop
 * measures again after each pass, since the limit is on the pickle and not on the character count.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsfault_fit.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxs_host.hpp"
#include "velmorrte/support/pykit/checked.hpp"

#include <optional>
#include <string>

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr Py_ssize_t kCutPerPass = 32;

nb::str Str(std::string_view text_) {
    return nb::str(text_.data(), text_.size());
}

nb::str Dots() {
    const std::string dot(_CommonDefines::_CHAR_SIGN_DOT);
    return Str(dot + dot + dot);
}

// typeName_, a blank and the replacement text; the blank and the text alone without a name.
nb::object Unpicklable(nb::handle typeName_) {
    nb::object name = PyUnicode_Check(typeName_.ptr()) ? nb::borrow(typeName_) : nb::object(Str(""));
    return nb::object(name + Str(_CommonDefines::_CHAR_SIGN_SPACE) + _PxsText(_EFwPhraseID::eLogMsg_PxsException_TID_016));
}

}  // namespace

_PxsFitted _PxsFitText(nb::handle text_, long long budget_, nb::handle typeName_) {
    const nb::str dots = Dots();
    nb::object text = nb::borrow(text_);
    while (true) {
        std::optional<std::size_t> size = _PxsPickledSize(text);
        if (!size) {
            text = Unpicklable(typeName_);
            size = _PxsPickledSize(text).value_or(0);
        }
        // The size is compared as a signed number: in an unsigned comparison a negative budget
        // would become a huge one.
        if (static_cast<long long>(*size) <= budget_)
            return {text, *size};
        // Only the dots left: a budget below them would never be met.
        if (_PyCheckedStatus(PyObject_RichCompareBool(text.ptr(), dots.ptr(), Py_EQ)) == 1)
            return {text, *size};
        const Py_ssize_t length = PyObject_Length(text.ptr());
        // The cut takes the dots of the pass before with it, so they do not pile up: 100
        // characters shrink to 71, 42 and 13, and then to the dots alone, where the loop ends.
        const Py_ssize_t keep = length > kCutPerPass ? length - kCutPerPass : 0;
        text = _PyChecked(PySequence_GetSlice(text.ptr(), 0, keep)) + dots;
    }
}

nb::object _PxsCauseText(nb::handle xcp_) {
    PyObject* text = PyObject_Str(xcp_.ptr());
    if (text != nullptr)
        return nb::steal(text);
    // KeyboardInterrupt and SystemExit are outside the Exception family and go on to the caller.
    if (PyErr_ExceptionMatches(PyExc_Exception) == 0)
        throw nb::python_error();
    PyErr_Clear();  // a string form that raises is named by its class
    return Unpicklable(_PxsTypeName(xcp_));
}

nb::object _PxsFitCause(nb::handle xcp_, long long budget_) {
    const std::optional<std::size_t> size = _PxsPickledSize(xcp_);
    if (!size)
        return Unpicklable(_PxsTypeName(xcp_));
    if (static_cast<long long>(*size) <= budget_)
        return nb::borrow(xcp_);
    return _PxsFitText(_PxsCauseText(xcp_), budget_, _PxsTypeName(xcp_)).text;
}

}  // namespace velmor
