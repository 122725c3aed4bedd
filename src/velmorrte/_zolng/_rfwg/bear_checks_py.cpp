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
    const nb::object logErrorEC = _GImpLogErrorEC();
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

using BearItem = std::array<nb::object, 2>;  // key, value

// The first max_ items of a dict only the lookup holds, each held while keys are
// compared: the host's comparisons may run code of the request's keys.
std::vector<BearItem> BearItems(nb::handle dict_, std::size_t max_) {
    std::vector<BearItem> items;
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (items.size() < max_ && PyDict_Next(dict_.ptr(), &pos, &key, &value))
        items.push_back({nb::borrow(key), nb::borrow(value)});
    return items;
}

// Missing positional parameters taken from the leading keywords, which must name them
// in order: appended to a new tuple and removed from work_. False after the refusal
// is logged.
bool BearTakeLeadingKeywords(const _HCASDTable& table_, const _HCASD& decl_, nb::object& args_, nb::handle work_) {
    const auto nA = static_cast<std::size_t>(PyTuple_GET_SIZE(args_.ptr()));
    const std::size_t nPositional = decl_._hpAA();
    if (decl_._hpAA2() == 0) {
        BearRefuse(table_, decl_, _EFwErrorCode::UE_00271, _EFwPhraseID::eLogMsg_ApiSigDecl_TID_003, BearCount(nA));
        return false;
    }
    const std::size_t missing = nPositional - nA;
    const std::vector<BearItem> leading = BearItems(work_, missing);
    bool bInOrder = leading.size() == missing;
    for (std::size_t i = 0; bInOrder && i < missing; ++i)
        bInOrder = !BearKeyDiffers(leading[i][0], (*decl_._pp())[nA + i]);
    if (!bInOrder) {
        BearRefuse(table_, decl_, _EFwErrorCode::UE_00270, _EFwPhraseID::eLogMsg_ApiSigDecl_TID_003, BearCount(nA));
        return false;
    }
    nb::object completed = _PyChecked(PyTuple_New(static_cast<Py_ssize_t>(nPositional)));
    for (std::size_t i = 0; i < nPositional; ++i) {
        const auto at = static_cast<Py_ssize_t>(i);
        const nb::handle item = i < nA ? nb::handle(PyTuple_GET_ITEM(args_.ptr(), at)) : nb::handle(leading[i - nA][1]);
        PyTuple_SET_ITEM(completed.ptr(), at, item.inc_ref().ptr());
    }
    args_ = std::move(completed);
    for (const auto& [key, value] : leading)
        (void)_PyCheckedStatus(PyDict_DelItem(work_.ptr(), key.ptr()));
    return true;
}

// A new dict of work_'s items under the implementation's names, in work_'s order (a
// later key of the same implementation name wins); an invalid object after the first
// keyword the API does not have is reported.
nb::object BearRenamedKeywords(const _HCASDTable& table_, const _HCASD& decl_, nb::handle work_) {
    const std::vector<BearItem> items = BearItems(work_, static_cast<std::size_t>(PyDict_GET_SIZE(work_.ptr())));
    for (const auto& [key, value] : items) {
        if (BearIsApiKeyword(decl_, key))
            continue;
        BearRefuse(table_, decl_, _EFwErrorCode::UE_00272, _EFwPhraseID::eLogMsg_ApiSigDecl_TID_004, key);
        return {};
    }
    nb::object kwargs = _PyChecked(PyDict_New());
    for (const auto& [key, value] : items)
        (void)_PyCheckedStatus(PyDict_SetItem(kwargs.ptr(), BearImplKeyOf(decl_, key).ptr(), value.ptr()));
    return kwargs;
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
    if (nA + nK > decl_._hpAA() + decl_._hpAA2()) {
        // The arguments the request carried: its extra keyword counts only when passed.
        BearRefuse(table_, decl_, _EFwErrorCode::UE_00269, _EFwPhraseID::eLogMsg_ApiSigDecl_TID_002,
                   BearCount(nA + nK + (bXvPassed ? 1 : 0)));
        return {};
    }
    if (nA < decl_._hpAA() && !BearTakeLeadingKeywords(table_, decl_, args, work))
        return {};
    nb::object kwargs = nK == 0 ? _PyChecked(PyDict_New()) : BearRenamedKeywords(table_, decl_, work);
    if (!kwargs.is_valid())
        return {};
    return {std::move(args), std::move(kwargs), std::move(xv)};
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
