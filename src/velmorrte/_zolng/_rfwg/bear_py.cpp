#include <nanobind/nanobind.h>

#include "velmorrte/_zolng/_rfwg/bear_py.hpp"

#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <array>
#include <memory>

namespace nb = nanobind;

namespace velmor {
namespace {

_PyProcessRef bearHaaaClass;
std::array<_PyProcessRef, _kHAAACount> bearHaaaMembers;  // in table order
_PyProcessRef bearHcaaClass;

// ---- _HAAA

_HAAA BearIdOfMember(nb::handle obj_) {
    const nb::handle cls = bearHaaaClass.Get();
    if (cls.is_valid() && PyObject_TypeCheck(obj_.ptr(), reinterpret_cast<PyTypeObject*>(cls.ptr()))) {
        const long long value = _PyLongAsLongLong(obj_);
        if (const std::optional<_HAAA> id = _HAAAOfValue(value))
            return *id;
    }
    throw nb::type_error("an API id (_HAAA member) is expected");
}

// other_.value == self.value; an operand without value fails with the host's
// AttributeError. Two ids compare by their integers without reading value.
bool BearIdEquals(nb::handle self_, nb::handle other_) {
    const _HAAA id = BearIdOfMember(self_);
    if (Py_TYPE(other_.ptr()) == Py_TYPE(self_.ptr()))
        return BearIdOfMember(other_) == id;
    const nb::object otherValue = _PyChecked(PyObject_GetAttrString(other_.ptr(), "value"));
    const nb::object ownValue = _PyChecked(PyLong_FromLong(static_cast<long>(id)));
    return _PyEquals(ownValue, otherValue);
}

// The integer's own hash, as the host's integer enumeration gives it.
Py_hash_t BearIdHash(nb::handle self_) {
    (void)BearIdOfMember(self_);
    const Py_hash_t hash = PyLong_Type.tp_hash(self_.ptr());
    if (hash == -1 && PyErr_Occurred() != nullptr)
        throw nb::python_error();
    return hash;
}

// ---- _HCAA: a plain class whose five slots hold what the record was given.

enum class BearRecordField { eA, eK, eAI, eAR, eXV };
constexpr const char* kBearRecordSlots[] = {"__a", "__k", "__ai", "__ar", "__xv"};

// The slots as the host mangles them in the class, made once for the process.
PyObject* BearRecordSlotName(BearRecordField field_) {
    static const std::array<PyObject*, std::size(kBearRecordSlots)> names = [] {
        std::array<PyObject*, std::size(kBearRecordSlots)> made{};
        for (std::size_t i = 0; i < made.size(); ++i)
            made[i] = _PyChecked(PyUnicode_FromFormat("_HCAA%s", kBearRecordSlots[i])).release().ptr();
        for (PyObject*& name : made)
            PyUnicode_InternInPlace(&name);
        return made;
    }();
    return names[static_cast<std::size_t>(field_)];
}

nb::object BearRecordGet(nb::handle self_, BearRecordField field_) {
    return _PyChecked(PyObject_GetAttr(self_.ptr(), BearRecordSlotName(field_)));
}

void BearRecordSet(nb::handle self_, BearRecordField field_, nb::handle value_) {
    (void)_PyCheckedStatus(PyObject_SetAttr(self_.ptr(), BearRecordSlotName(field_), value_.ptr()));
}

void BearRecordFill(nb::handle self_, nb::handle apir_, nb::handle apiID_, nb::handle args_, nb::handle kwargs_,
                    nb::handle xv_) {
    BearRecordSet(self_, BearRecordField::eA, args_);
    BearRecordSet(self_, BearRecordField::eK, kwargs_);
    BearRecordSet(self_, BearRecordField::eAI, apiID_);
    BearRecordSet(self_, BearRecordField::eAR, apir_);
    BearRecordSet(self_, BearRecordField::eXV, xv_);
}

// _HMC: drops every reference, the request's included, in slot order.
void BearRecordClear(nb::handle self_) {
    for (const BearRecordField field : {BearRecordField::eA, BearRecordField::eK, BearRecordField::eAI,
                                        BearRecordField::eAR, BearRecordField::eXV})
        BearRecordSet(self_, field, nb::none());
}

nb::object BearRecordProperty(BearRecordField field_) {
    return _PyProperty([field_](nb::handle self) -> nb::object { return BearRecordGet(self, field_); });
}

// ---- _HCASD: a declaration made from Python; the table's own never leave C++.

std::string BearStrOf(nb::handle obj_, const char* what_) {
    const std::optional<std::string_view> text = _PyUtf8Of(obj_);
    if (!text)
        throw nb::type_error(what_);
    return std::string(*text);
}

// pp_ split at runs of white space, as the host's str.split() cuts.
std::vector<std::string> BearPositionalNames(nb::handle pp_) {
    const nb::object pieces = _PyChecked(PyObject_CallMethod(pp_.ptr(), "split", nullptr));
    std::vector<std::string> names;
    for (nb::handle piece : pieces)
        names.push_back(BearStrOf(piece, "a positional parameter name must be a str"));
    return names;
}

std::vector<_KWAM> BearKeywordMap(nb::handle kwm_) {
    std::vector<_KWAM> kwm;
    for (nb::handle item : kwm_) {
        const nb::object apiK = _PyChecked(PySequence_GetItem(item.ptr(), 0));
        const nb::object implK = _PyChecked(PySequence_GetItem(item.ptr(), 1));
        constexpr const char* kNotAName = "a keyword name must be a str";
        kwm.push_back({BearStrOf(apiK, kNotAName), BearStrOf(implK, kNotAName)});
    }
    return kwm;
}

void BearInitDecl(nb::handle self_, nb::handle apiID_, nb::handle pp_, nb::handle kwm_, nb::handle xKey_) {
    const _HAAA id = BearIdOfMember(apiID_);
    std::optional<std::vector<std::string>> pp;
    if (!pp_.is_none())
        pp = BearPositionalNames(pp_);
    std::vector<_KWAM> kwm = kwm_.is_none() ? std::vector<_KWAM>{} : BearKeywordMap(kwm_);
    std::optional<std::string> xKey;
    if (!xKey_.is_none())
        xKey = BearStrOf(xKey_, "the extra keyword must be a str or None");
    _AttachCpp(self_, std::make_shared<_HCASD>(id, std::move(pp), std::move(kwm), std::move(xKey)));
}

}  // namespace

_HAAA _HAAAOf(nb::handle member_) {
    (void)bearHaaaClass.GetOrImport(modpath::bear);
    return BearIdOfMember(member_);
}

_HCAAParts _HCAARead(nb::handle record_) {
    return {BearRecordGet(record_, BearRecordField::eAI), BearRecordGet(record_, BearRecordField::eA),
            BearRecordGet(record_, BearRecordField::eK), BearRecordGet(record_, BearRecordField::eXV)};
}

void _HCAAClear(nb::handle record_) {
    BearRecordClear(record_);
}

nb::handle _HAAAMemberOf(_HAAA id_) {
    _PyProcessRef& member = bearHaaaMembers[_HAAAIndex(id_)];
    if (!member.Get().is_valid())
        (void)bearHaaaClass.GetOrImport(modpath::bear);
    return member.Get();
}

nb::object _NewHCAA(nb::handle apir_, nb::handle apiID_, nb::handle args_, nb::handle kwargs_, nb::handle xv_) {
    auto* type = reinterpret_cast<PyTypeObject*>(bearHcaaClass.GetOrImport(modpath::bear).ptr());
    // Straight to the slots: the record is made on every request's path.
    nb::object record = _PyChecked(type->tp_alloc(type, 0));
    BearRecordFill(record, apir_, apiID_, args_, kwargs_, xv_);
    return record;
}

void _BindHAAA(nb::module_& m_) {
    const nb::object cls = _MakePyEnum(
        m_, {.name = "_HAAA",
             .base = _HostEnumBase("IntEnum"),
             .members = _EnumTable<_HAAA>::entries,
             .attrs = {{"_hpP", _PyProperty([](nb::handle self) -> nb::object {
                            return nb::bool_(_HpP(BearIdOfMember(self)));
                        })},
                       {"_hpKN", _PyProperty([](nb::handle self) -> nb::object {
                            const std::string_view name = _HpKN(BearIdOfMember(self));
                            return nb::str(name.data(), name.size());
                        })},
                       {"__eq__", _PyMethod("__eq__", &BearIdEquals, _PyAnyArg("other_"))},
                       {"__hash__", _PyMethod("__hash__", &BearIdHash)}},
             .unique = true});
    (void)bearHaaaClass.BindOnce(cls);
    for (std::size_t i = 0; i < _kHAAACount; ++i)
        (void)bearHaaaMembers[i].BindOnce(cls.attr(_EnumTable<_HAAA>::entries[i].name));
}

void _BindHCAA(nb::module_& m_) {
    nb::list slots;
    for (const char* slot : kBearRecordSlots)
        slots.append(slot);
    _PyAttrs attrs = {
        {"__init__", _PyMethod("__init__", &BearRecordFill, _PyAnyArg("apir_"), _PyAnyArg("apiID_"),
                               _PyAnyArg("args_"), _PyAnyArg("kwargs_"), _PyAnyArg("_xv"), _PyLockSelf)},
        {"_hpK", BearRecordProperty(BearRecordField::eAI)},
        {"_hpA", BearRecordProperty(BearRecordField::eA)},
        {"_hpA2", BearRecordProperty(BearRecordField::eK)},
        {"_hpA3", BearRecordProperty(BearRecordField::eXV)},
        {"_HMC", _PyMethod("_HMC", &BearRecordClear, _PyLockSelf)},
        // Arguments never show in a printed record.
        {"__repr__", _PyMethod("__repr__", [](nb::handle) -> nb::object { return nb::str(""); })},
    };
    (void)bearHcaaClass.BindOnce(_MakePyClass(
        m_, {.name = "_HCAA", .bases = nb::tuple(), .attrs = std::move(attrs), .slots = nb::tuple(slots)}));
}

void _BindKWAM(nb::module_& m_) {
    const nb::object namedtuple = nb::module_::import_("collections").attr("namedtuple");
    m_.attr("_KWAM") = namedtuple("_KWAM", nb::make_tuple("apiK", "implK"), nb::arg("module") = m_.attr("__name__"));
}

void _BindHCASD(nb::module_& m_) {
    _PyAttrs attrs = {
        {"__init__", _PyMethod("__init__", &BearInitDecl, _PyAnyArg("apiID_"), nb::arg("pp_").none() = nb::none(),
                               nb::arg("kwm_").none() = nb::none(), nb::arg("xKey_").none() = nb::none())},
        _PyStaticAttr("_HMTE",
                      [] {
                          const _EHCASDFault fault = _HCASDTable::Process()._HMTE();
                          if (fault != _EHCASDFault::eNone)
                              _ThrowHCASDFault(fault);
                      }),
        _PyStaticAttr("_HMGAA", &_HMGAA, _PyAnyArg("apir_")),
    };
    (void)_MakePyClass(m_, {.name = "_HCASD", .bases = nb::tuple(), .attrs = std::move(attrs)});
}

}  // namespace velmor
