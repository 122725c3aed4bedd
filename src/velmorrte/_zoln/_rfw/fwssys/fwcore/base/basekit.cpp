// The type and attribute checks of _BaseKit.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"

#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

// The elements of a list, taken at once, so that another thread's change of the list
// cannot shift the walk.
std::vector<nb::object> ListElements(nb::handle list_) {
    nb::object snapshot = nb::steal(PySequence_List(list_.ptr()));
    if (!snapshot.is_valid())
        throw nb::python_error();
    std::vector<nb::object> elements;
    for (nb::handle element : snapshot)
        elements.push_back(nb::borrow(element));
    return elements;
}

// The entries of a class argument: the elements of a list, else the argument itself.
std::vector<nb::object> ClassEntries(nb::handle class_) {
    return PyList_Check(class_.ptr()) ? ListElements(class_) : std::vector<nb::object>{nb::borrow(class_)};
}

// The name an entry goes by in a report: its __name__, or its text when it has none
// (a malformed entry must not turn the report into an AttributeError).
std::string EntryName(nb::handle entry_) {
    nb::object name = nb::steal(PyObject_GetAttrString(entry_.ptr(), "__name__"));
    if (name.is_valid())
        return _PyFormatted(name);
    PyErr_Clear();
    return _PyFormatted(entry_);
}

// "name" for one class, "[a, b]" for a list of them.
std::string ExpectedClassesText(nb::handle class_, const std::vector<nb::object>& entries_) {
    if (!PyList_Check(class_.ptr()))
        return EntryName(class_);
    const std::string separator = _FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_015);
    std::string joined;
    for (const nb::object& entry : entries_) {
        if (&entry != &entries_.front())
            joined += separator;
        joined += EntryName(entry);
    }
    const nb::object stripped = nb::str(joined.c_str(), joined.size()).attr("strip")();
    return std::string(_CommonDefines::_CHAR_SIGN_LEFT_SQUARED_BRACKET) + _PyFormatted(stripped) +
           std::string(_CommonDefines::_CHAR_SIGN_RIGHT_SQUARED_BRACKET);
}

// 1 or 0 for an entry the host's isinstance takes. An entry that is no class and that
// isinstance refuses with TypeError cannot match: 0, error cleared.
int MatchesEntry(nb::handle obj_, nb::handle entry_) {
    const int found = PyObject_IsInstance(obj_.ptr(), entry_.ptr());
    if (found >= 0)
        return found;
    if (!PyType_Check(entry_.ptr()) && PyErr_ExceptionMatches(PyExc_TypeError)) {
        PyErr_Clear();
        return 0;
    }
    throw nb::python_error();
}

// The attribute's value, or a null object when there is none (AttributeError only).
nb::object OptionalAttr(nb::handle obj_, nb::handle name_) {
    PyObject* value = nullptr;
    if (PyObject_GetOptionalAttr(obj_.ptr(), name_.ptr(), &value) < 0)
        throw nb::python_error();
    return nb::steal(value);
}

}  // namespace

std::string _BaseKit::_TypeName(nb::handle obj_) {
    nb::object name = nb::steal(PyType_GetName(Py_TYPE(obj_.ptr())));
    if (!name.is_valid())
        throw nb::python_error();
    return _PyFormatted(name);
}

bool _BaseKit::_IsInstance(nb::handle obj_, nb::handle class_, bool bThrowx_) {
    const std::vector<nb::object> entries = ClassEntries(class_);
    if (PyList_Check(class_.ptr()) && entries.empty())
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00101, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_Util_TID_001));
    for (const nb::object& entry : entries) {
        if (!PyType_Check(entry.ptr()))
            logapi::_LogBadUseEC(_EFwErrorCode::FE_00102,
                                 _KitText(_EFwPhraseID::eLogMsg_Util_TID_002, nb::str(entry)));
        if (MatchesEntry(obj_, entry) == 1)
            return true;
    }
    if (bThrowx_)
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00103, _KitText(_EFwPhraseID::eLogMsg_Util_TID_003, _TypeName(obj_),
                                                               ExpectedClassesText(class_, entries)));
    return false;
}

nb::object _BaseKit::_GetAttribute(nb::handle obj_, nb::handle attrname_, bool bThrowx_) {
    if (obj_.is_none() || !PyUnicode_Check(attrname_.ptr())) {
        if (bThrowx_)
            logapi::_LogBadUseEC(_EFwErrorCode::FE_00104, _KitText(_EFwPhraseID::eLogMsg_Util_TID_004, obj_, attrname_));
        return {};
    }
    nb::object value = OptionalAttr(obj_, attrname_);
    if (value.is_valid() && !value.is_none())
        return value;
    if (bThrowx_)
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00105,
                             _KitText(_EFwPhraseID::eLogMsg_Util_TID_005, _TypeName(obj_), attrname_));
    return {};
}

long long _BaseKit::_GetNumAttributes(nb::handle obj_, nb::handle attrNames_, bool bThrowx_) {
    if (obj_.is_none() || !PyList_Check(attrNames_.ptr())) {
        if (bThrowx_)
            logapi::_LogBadUseEC(_EFwErrorCode::FE_00106,
                                 _KitText(_EFwPhraseID::eLogMsg_Util_TID_006, _TypeName(obj_), _TypeName(attrNames_)));
        return -1;
    }
    long long count = 0;
    for (const nb::object& name : ListElements(attrNames_)) {
        if (!PyUnicode_Check(name.ptr()))
            continue;
        nb::object value = OptionalAttr(obj_, name);
        if (value.is_valid() && !value.is_none())
            ++count;
    }
    return count;
}

}  // namespace velmor
