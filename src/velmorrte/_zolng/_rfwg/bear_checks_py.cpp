// The request lookup and the argument checks: a request's name to its API id, its
// arguments against the id's declaration, keywords renamed to the implementation's.
#include <nanobind/nanobind.h>

#include "velmorrte/_zolng/_rfwg/bear_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes_py.hpp"
#include "velmorrte/_zolng/_rfwg/gbindaa_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <array>
#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

// The attribute names read on every request, made once for the process.
struct BearRequestNames {
    PyObject* hpN;
    PyObject* hpA;
    PyObject* hpA2;
    PyObject* copy;
};

const BearRequestNames& BearNames() {
    static const BearRequestNames names = [] {
        const auto intern = [](const char* text_) {
            return _PyChecked(PyUnicode_InternFromString(text_)).release().ptr();
        };
        return BearRequestNames{intern("hpN"), intern("hpA"), intern("hpA2"), intern("copy")};
    }();
    return names;
}

nb::object BearStr(std::string_view text_) {
    return _PyChecked(PyUnicode_FromStringAndSize(text_.data(), static_cast<Py_ssize_t>(text_.size())));
}

// The text of the id as the host gets it: None where the source has none.
nb::object BearTextOf(const _HCASDTable& table_, _EFwPhraseID txtID_) {
    const std::optional<std::string> text = table_._Text(txtID_);
    return text ? BearStr(*text) : nb::none();
}

// name_ == key_ as the host compares a declared name with a key; plain strings
// compare by text.
bool BearKeyIs(nb::handle key_, std::string_view name_) {
    if (PyUnicode_CheckExact(key_.ptr())) {
        const std::optional<std::string_view> text = _PyUtf8Of(key_);
        return text && *text == name_;
    }
    return _PyEquals(BearStr(name_), key_);
}

// key_ != name_, the key asked first, as the order check of leading keywords reads.
bool BearKeyDiffers(nb::handle key_, std::string_view name_) {
    if (PyUnicode_CheckExact(key_.ptr()))
        return !BearKeyIs(key_, name_);
    return _PyCheckedStatus(PyObject_RichCompareBool(key_.ptr(), BearStr(name_).ptr(), Py_NE)) == 1;
}

// The implementation's name of a keyword that the declaration has (checked before);
// a plain string equal to it serves as it is.
nb::object BearImplKeyOf(const _HCASD& decl_, nb::handle key_) {
    if (!decl_._kwm())
        return nb::none();
    for (const _KWAM& entry : *decl_._kwm()) {
        if (!BearKeyIs(key_, entry.apiK))
            continue;
        if (PyUnicode_CheckExact(key_.ptr()) && entry.implK == entry.apiK)
            return nb::borrow(key_);
        return BearStr(entry.implK);
    }
    return nb::none();  // not reached: every key passed the keyword check
}

bool BearIsApiKeyword(const _HCASD& decl_, nb::handle key_) {
    if (!decl_._kwm())
        return false;
    for (const _KWAM& entry : *decl_._kwm())
        if (BearKeyIs(key_, entry.apiK))
            return true;
    return false;
}

// A fresh dict with what the request's keyword copy holds: the copy itself when it is
// one, so the request's own dict is never edited. A copy that is no mapping fails
// with the host's error.
nb::object BearWorkingKeywords(nb::handle hpA2_) {
    if (PyDict_CheckExact(hpA2_.ptr()))
        return _PyChecked(PyDict_Copy(hpA2_.ptr()));  // what its copy() gives
    nb::object copy = _PyChecked(PyObject_CallMethodNoArgs(hpA2_.ptr(), BearNames().copy));
    if (PyDict_CheckExact(copy.ptr()) && !copy.is(hpA2_))
        return copy;
    nb::object dict = _PyChecked(PyDict_New());
    (void)_PyCheckedStatus(PyDict_Merge(dict.ptr(), copy.ptr(), 1));
    return dict;
}

// Logs one refusal through the registry's logging module, with the message the text
// formats from arg_ and the signature text; the registry slot is read now.
void BearRefuse(const _HCASDTable& table_, const _HCASD& decl_, _EFwErrorCode errCode_, _EFwPhraseID txtID_,
                nb::handle arg_) {
    const nb::object logapi = _PyChecked(PyObject_GetAttrString(_GImpDpyClass().ptr(), "_Mlogapi"));
    const nb::object logErrorEC = _PyChecked(PyObject_GetAttrString(logapi.ptr(), "_LogErrorEC"));
    const nb::object format = _PyChecked(PyObject_GetAttrString(BearTextOf(table_, txtID_).ptr(), "format"));
    const nb::object mark = BearTextOf(table_, _EFwPhraseID::eLogMsg_ApiSigDecl_TID_001);
    const bool bMarked = decl_._hpAA2() > 0 || decl_._xk();
    if (bMarked && mark.is_none())  // the host's own error for joining None to a name
        (void)_PyChecked(PyNumber_Add(BearStr(_HpKN(decl_._id())).ptr(), mark.ptr()));
    const std::string_view markText = bMarked ? _PyUtf8Of(mark).value_or(std::string_view()) : std::string_view();
    const std::string signature = decl_._hpSD(markText);
    (void)logErrorEC(nb::cast(errCode_), format(arg_, BearStr(signature)));
}

nb::object BearCount(std::size_t count_) {
    return _PyChecked(PyLong_FromSize_t(count_));
}

// The checked arguments of a request (__HMGP): the positional tuple, the keywords under
// the implementation's names and the extra value; no tuple when a check refused them.
struct BearCheckedArgs {
    nb::object args;
    nb::object kwargs;
    nb::object xv;
};

BearCheckedArgs BearCheck(const _HCASDTable& table_, const _HCASD& decl_, nb::handle apir_) {
    nb::object args = _PyChecked(PySequence_Tuple(_PyChecked(PyObject_GetAttr(apir_.ptr(), BearNames().hpA)).ptr()));
    const nb::object work = BearWorkingKeywords(_PyChecked(PyObject_GetAttr(apir_.ptr(), BearNames().hpA2)));
    nb::object xv = nb::none();
    bool bXvPassed = false;
    if (decl_._xk()) {
        PyObject* found = nullptr;
        bXvPassed = _PyCheckedStatus(PyDict_Pop(work.ptr(), BearStr(*decl_._xk()).ptr(), &found)) == 1;
        if (bXvPassed)
            xv = nb::steal(found);
    }
    const auto nA = static_cast<std::size_t>(PyTuple_GET_SIZE(args.ptr()));
    const auto nK = static_cast<std::size_t>(PyDict_GET_SIZE(work.ptr()));
    const std::size_t nPositional = decl_._hpAA();
    const std::size_t nKeyword = decl_._hpAA2();
    if (nA + nK > nPositional + nKeyword) {
        // The arguments the request carried: its extra keyword counts only when passed.
        BearRefuse(table_, decl_, _EFwErrorCode::UE_00269, _EFwPhraseID::eLogMsg_ApiSigDecl_TID_002,
                   BearCount(nA + nK + (bXvPassed ? 1 : 0)));
        return {};
    }
    if (nA < nPositional) {
        if (nKeyword == 0) {
            BearRefuse(table_, decl_, _EFwErrorCode::UE_00271, _EFwPhraseID::eLogMsg_ApiSigDecl_TID_003, BearCount(nA));
            return {};
        }
        // The missing positional parameters must be the leading keywords, in order.
        const std::size_t missing = nPositional - nA;
        std::vector<std::array<nb::object, 2>> leading;
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (leading.size() < missing && PyDict_Next(work.ptr(), &pos, &key, &value))
            leading.push_back({nb::borrow(key), nb::borrow(value)});
        bool bInOrder = leading.size() == missing;
        for (std::size_t i = 0; bInOrder && i < missing; ++i)
            bInOrder = !BearKeyDiffers(leading[i][0], (*decl_._pp())[nA + i]);
        if (!bInOrder) {
            BearRefuse(table_, decl_, _EFwErrorCode::UE_00270, _EFwPhraseID::eLogMsg_ApiSigDecl_TID_003, BearCount(nA));
            return {};
        }
        nb::object completed = _PyChecked(PyTuple_New(static_cast<Py_ssize_t>(nPositional)));
        for (std::size_t i = 0; i < nPositional; ++i) {
            const auto at = static_cast<Py_ssize_t>(i);
            const nb::handle item = i < nA ? nb::handle(PyTuple_GET_ITEM(args.ptr(), at)) : leading[i - nA][1];
            PyTuple_SET_ITEM(completed.ptr(), at, item.inc_ref().ptr());
        }
        args = std::move(completed);
        for (const auto& [leadingKey, leadingValue] : leading)
            (void)_PyCheckedStatus(PyDict_DelItem(work.ptr(), leadingKey.ptr()));
    }
    const nb::object kwargs = _PyChecked(PyDict_New());
    if (nK == 0)
        return {std::move(args), kwargs, std::move(xv)};
    // Unknown keywords first, over the whole dict, then the renaming: the first unknown
    // keyword is the one reported.
    std::vector<std::array<nb::object, 2>> items;
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(work.ptr(), &pos, &key, &value))
        items.push_back({nb::borrow(key), nb::borrow(value)});
    for (const auto& [itemKey, itemValue] : items) {
        if (BearIsApiKeyword(decl_, itemKey))
            continue;
        BearRefuse(table_, decl_, _EFwErrorCode::UE_00272, _EFwPhraseID::eLogMsg_ApiSigDecl_TID_004, itemKey);
        return {};
    }
    for (const auto& [itemKey, itemValue] : items)  // a later key of the same implementation name wins
        (void)_PyCheckedStatus(PyDict_SetItem(kwargs.ptr(), BearImplKeyOf(decl_, itemKey).ptr(), itemValue.ptr()));
    return {std::move(args), kwargs, std::move(xv)};
}

}  // namespace

void _ThrowHCASDFault(_EHCASDFault fault_) {
    switch (fault_) {
    case _EHCASDFault::eNoText:
        PyErr_SetString(PyExc_AttributeError, "'NoneType' object has no attribute 'split'");
        break;
    case _EHCASDFault::eNoKeywordPart:
    case _EHCASDFault::eNoImplName:
        PyErr_SetString(PyExc_IndexError, "list index out of range");
        break;
    case _EHCASDFault::eBuildingHere:
    case _EHCASDFault::eNone:
        PyErr_SetString(PyExc_RuntimeError, "the API declaration table is being built on this thread");
        break;
    }
    throw nb::python_error();
}

nb::object _HMGAA(nb::handle apir_) {
    return _HMGAAOver(_HCASDTable::Process(), apir_);
}

nb::object _HMGAAOver(_HCASDTable& table_, nb::handle apir_) {
    const nb::object name = _PyChecked(PyObject_GetAttr(apir_.ptr(), BearNames().hpN));
    const std::optional<std::string_view> apiName = _PyUtf8Of(name);  // anything but a str names nothing
    const std::optional<_HAAA> id = apiName ? _HAAAOfApiName(*apiName) : std::nullopt;
    if (!id)
        return nb::none();
    _EHCASDFault fault = _EHCASDFault::eNone;
    const _HCASDRows* rows = table_._HMGT(&fault);
    if (rows == nullptr)
        _ThrowHCASDFault(fault);
    const _HCASD& decl = (*rows)[*id];
    BearCheckedArgs checked = BearCheck(table_, decl, apir_);
    if (!checked.args.is_valid())
        return nb::none();
    return _NewHCAA(apir_, _HAAAMemberOf(*id), checked.args, checked.kwargs, checked.xv);
}

}  // namespace velmor
