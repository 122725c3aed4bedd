// The string and list helpers of _BaseKit.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/checked.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace nb = nanobind;

namespace velmor {
namespace {

// Searches lists, measures their items, and tests, converts and edits Python strings through the C
// API. Operand types are checked before any call that relies on them, and a wrong type leads to a
// fallback result: -1, 0, false or a null object. The string operations can also report through
// logapi, mostly when bThrowx_ asks for it, whereas the two list helpers make no report. Errors
// raised by Python code called on the way leave as nb::python_error.
nb::handle StrType() { return reinterpret_cast<PyObject*>(&PyUnicode_Type); }

std::ptrdiff_t LengthOf(nb::handle obj_) {
    const Py_ssize_t length = PyObject_Size(obj_.ptr());
    // PyObject_Size answers -1 with a Python error set, for instance for an int, so a negative
    // length is never a real one.
    if (length < 0)
        throw nb::python_error();
    return length;
}

// How many occurrences a count asks to replace, -1 for all; nothing below 1.
std::optional<Py_ssize_t> ReplaceCount(nb::handle count_) {
    int overflow = 0;
    // The caller has already checked PyLong_Check, which also admits bool, so True asks for one
    // replacement.
    const long long count = _PyLongAsLongLongAndOverflow(count_, overflow);
    if (overflow > 0)
        return -1;  // more than any string holds
    // A count of 2**70 sets overflow to 1 and has become -1 above; -2**70 sets it to -1 and ends
    // here, as do 0 and -1. Unlike str.replace, a negative count therefore replaces nothing.
    if (overflow < 0 || count < 1)
        return std::nullopt;
    return static_cast<Py_ssize_t>(count);
}

}  // namespace

std::ptrdiff_t _BaseKit::_GetIndex(nb::handle alist_, nb::handle item_) {
    if (!PyList_Check(alist_.ptr()))
        return -1;
    // The size is read afresh each step: an element's __eq__ may change the list.
    for (Py_ssize_t i = 0; i < PyList_Size(alist_.ptr()); ++i) {
        // A reference of our own keeps the element alive while its __eq__ runs, even if that code
        // removes it from the list.
        nb::object element = nb::steal(PyList_GetItemRef(alist_.ptr(), i));
        if (!element.is_valid()) {
            PyErr_Clear();  // shrunk by another thread meanwhile
            break;
        }
        // Identical objects count as equal without a call to __eq__, so a NaN object is found in a
        // list that holds that very object.
        const int equal = PyObject_RichCompareBool(element.ptr(), item_.ptr(), Py_EQ);
        if (equal < 0)
            throw nb::python_error();
        if (equal == 1)
            return i;
    }
    return -1;
}

std::ptrdiff_t _BaseKit::_GetMaxLen(nb::handle sequence_) {
    // Only dictionaries and lists are measured; a tuple or a string gives 0. The list ["ab",
    // "abcd"] gives 4 and {"abc": 1} gives 3.
    if (!PyDict_Check(sequence_.ptr()) && !PyList_Check(sequence_.ptr()))
        return 0;
    // The loop walks a copy, so an item's __len__ that changes the original cannot disturb it.
    const nb::object items = nb::steal(PySequence_List(sequence_.ptr()));  // a dictionary gives its keys
    if (!items.is_valid())
        throw nb::python_error();
    if (nb::len(items) == 0)
        throw nb::value_error("max() iterable argument is empty");
    std::ptrdiff_t longest = 0;
    for (nb::handle item : items)
        longest = std::max(longest, LengthOf(item));
    return longest;
}

bool _BaseKit::_IsNonEmptyString(nb::handle obj_, bool bStripBefore_, bool bThrowx_) {
    if (!PyUnicode_Check(obj_.ptr())) {
        if (bThrowx_)
            logapi::_LogFatalEC(_EFwErrorCode::FE_00032, _KitText(_EFwPhraseID::eLogMsg_StrUtil_TID_001, _TypeName(obj_)));
        return false;
    }
    // strip() makes a new string and leaves obj_ alone. Two blanks count as empty with
    // bStripBefore_ and as non-empty without it.
    const nb::object content = bStripBefore_ ? obj_.attr("strip")() : nb::borrow(obj_);
    if (LengthOf(content) > 0)
        return true;
    if (bThrowx_)
        logapi::_LogFatalEC(_EFwErrorCode::FE_00034, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_StrUtil_TID_003));
    return false;
}

bool _BaseKit::_IsIdentifier(nb::handle str_, bool bThrowx_) {
    // The type test must come first, as PyUnicode_IsIdentifier expects a string. Keywords such as
    // "class" pass, since only the form of the name is examined.
    const bool isIdentifier = PyUnicode_Check(str_.ptr()) && PyUnicode_IsIdentifier(str_.ptr()) == 1;
    if (!isIdentifier && bThrowx_)
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00089, _KitText(_EFwPhraseID::eLogMsg_StrUtil_TID_004, str_));
    return isIdentifier;
}

bool _BaseKit::_ToBool(nb::handle str_, bool bThrowx_) {
    // A non-string and a text that _StrToBool does not know both end as nullopt. The false
    // returned for them looks the same as a recognised false; only the report under bThrowx_ tells
    // them apart.
    const std::optional<bool> value =
        PyUnicode_Check(str_.ptr()) ? _CommonDefines::_StrToBool(_PyUtf8Of(str_)) : std::nullopt;
    if (value.has_value())
        return *value;
    if (bThrowx_)
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00090, _KitText(_EFwPhraseID::eLogMsg_StrUtil_TID_006, str_));
    return false;
}

nb::object _BaseKit::_DeCapialize(nb::handle str_, bool bThrowx_) {
    if (!_IsInstance(str_, StrType(), bThrowx_))
        return {};
    // The empty string has to leave here, because str_[0] would raise an IndexError.
    if (LengthOf(str_) == 0)
        return nb::borrow(str_);
    // "Hello" becomes "h" + "ello". A first character without case, as in "1ab", is not islower()
    // either, but its lower() is itself, so the text comes out equal.
    const nb::object first = str_[0];
    if (_PyTruth(first.attr("islower")()))
        return nb::borrow(str_);
    // lower() may give more than one character (the Unicode mapping of a few letters).
    return first.attr("lower")() + str_[nb::slice(nb::int_(1), nb::none(), nb::none())];
}

nb::object _BaseKit::_ReplaceSubstring(nb::handle astr_, nb::handle substrOld_, nb::handle substrNew_,
                                       nb::handle count_) {
    // The type tests stand before LengthOf, so no length is asked of a non-string. An empty
    // substrOld_ is refused because a replace would match it between all characters.
    const bool usable = PyUnicode_Check(astr_.ptr()) && PyUnicode_Check(substrOld_.ptr()) &&
                        (substrNew_.is_none() || PyUnicode_Check(substrNew_.ptr())) && PyLong_Check(count_.ptr()) &&
                        LengthOf(astr_) > 0 && LengthOf(substrOld_) > 0;
    if (usable) {
        const std::optional<Py_ssize_t> count = ReplaceCount(count_);
        if (!count.has_value())
            return nb::borrow(astr_);
        // None as the replacement becomes a zero-length string, which deletes the matches: "aXbX"
        // with "X", None and a count of 1 gives "abX".
        const nb::object substrNew = substrNew_.is_none() ? nb::str(_CommonDefines::_STR_EMPTY.data(), 0)
                                                          : nb::borrow(substrNew_);
        nb::object replaced = nb::steal(PyUnicode_Replace(astr_.ptr(), substrOld_.ptr(), substrNew.ptr(), *count));
        if (!replaced.is_valid())
            throw nb::python_error();
        return replaced;
    }
    logapi::_LogBadUseEC(_EFwErrorCode::FE_00091,
                         _KitText(_EFwPhraseID::eLogMsg_StrUtil_TID_005, astr_, substrOld_, substrNew_, count_));
    return {};
}

}  // namespace velmor
