// The Python classes of pxsconsts: the error ids with their conversions, and the
// run-time seed, whose class-level values live in C++ (_PxsSeedState).
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsconsts_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxs_host.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using E = _EPxsTXErrorID;

constexpr _ModuleImport kBoundNames[] = {
    {"IntEnum", "enum", "IntEnum"},
    {"unique", "enum", "unique"},
    {"auto", "enum", "auto"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
};

// Python mangles the slot names "__s" and "__bM" with the class name when the class is made.
// Attribute access from C++ is not mangled, so the full names are spelled out here and must follow
// any renaming of the class or its slots.
constexpr const char* kSeedAttr = "_PxsSeed__s";
constexpr const char* kMasterAttr = "_PxsSeed__bM";

_PyProcessRef seedClass;

nb::str PyText(const std::string& text_) {
    return nb::str(text_.data(), text_.size());
}

// The value of a host integer that fits in long long; nothing for other objects and
// for integers beyond that range.
std::optional<long long> IntValue(h obj_) {
    // bool is a subclass of int in Python, so True passes this test and counts as 1.
    if (!PyLong_Check(obj_.ptr()))
        return std::nullopt;
    int overflow = 0;
    const long long value = _PyLongAsLongLongAndOverflow(obj_, overflow);
    return overflow == 0 ? std::optional(value) : std::nullopt;
}

// Members come back as they are, and integers are looked up: 43 gives eInvalidDXParam. Anything
// else, such as 1, "43", None or an integer too large for long long, gives default_ unchanged,
// whatever its type.
nb::object FromInt(h errID_, h default_) {
    if (_PyCheckedStatus(PyObject_IsInstance(errID_.ptr(), _PyEnumClass<E>::Get())) == 1)
        return nb::borrow(errID_);
    const std::optional<long long> value = IntValue(errID_);
    const std::optional<E> id = value ? _PxsTXErrorIDOf(*value) : std::nullopt;
    return id ? nb::cast(*id) : nb::borrow(default_);
}

// Read from Python's signal module rather than from the C macro, so the module exports the same
// object that Python code sees as signal.SIGKILL.
nb::object SigKill() {
    nb::object signalModule = nb::module_::import_("signal");
    PyObject* found = PyObject_GetAttrString(signalModule.ptr(), "SIGKILL");
    if (found != nullptr)
        return nb::steal(found);
    // Only an error of the Exception family is taken to mean that the name is absent; anything
    // else is passed on.
    if (PyErr_ExceptionMatches(PyExc_Exception) == 0)
        throw nb::python_error();
    PyErr_Clear();  // a host without SIGKILL ends processes with SIGTERM only
    return signalModule.attr("SIGTERM");
}

// ---- _PxsSeed.

void StoreFields(h seed_, long long s_, bool bM_) {
    nb::setattr(seed_, kMasterAttr, nb::bool_(bM_));
    nb::setattr(seed_, kSeedAttr, nb::int_(s_));
}

// A seed copies the process-wide values when it is made, so a later Reset does not change it. The
// first seed made without a prior claim also settles the master role as false for the process.
void InitSeed(h self_) {
    const _PxsSeedState::_Values values = _PxsSeedState::SetUp();
    StoreFields(self_, values.seed, values.bMaster);
}

// A seed that arrives pickled runs the class set-up too, then keeps the sender's values.
void SetSeedState(h self_, h state_) {
    (void)_PxsSeedState::SetUp();
    // An object with slots and no __dict__ is pickled by default as the pair (None, {slot:
    // value}), so the second item of a pair is used. A bare dict is accepted too.
    nb::object slots = nb::borrow(state_);
    if (PyTuple_Check(state_.ptr()) && PyTuple_GET_SIZE(state_.ptr()) == 2)
        slots = nb::borrow(PyTuple_GET_ITEM(state_.ptr(), 1));
    // Unpickling does not run __init__, so when the state is not a dict the fields stay unset and
    // FieldOf reads them as None.
    if (!PyDict_Check(slots.ptr()))
        return;
    for (auto [key, value] : nb::borrow<nb::dict>(slots))
        (void)_PyCheckedStatus(PyObject_SetAttr(self_.ptr(), key.ptr(), value.ptr()));
}

// An unset slot would raise AttributeError on a plain read; here it reads as None, while other
// errors still raise.
nb::object FieldOf(h seed_, const char* attr_) {
    PyObject* found = nullptr;
    (void)_PyCheckedStatus(PyObject_GetOptionalAttrString(seed_.ptr(), attr_, &found));
    return found != nullptr ? nb::steal(found) : nb::none();
}

// Splits one seed into two: the copy keeps the values that came in, and self_ takes on the current
// process. A seed (100, master) used in process 200 returns (100, master) and becomes (200, not
// master). Both old values are read first because StoreFields overwrites them, and the copy's own
// __init__ values are replaced as well.
nb::object CloneAndUpdateChild(h self_) {
    nb::object parentSeed = FieldOf(self_, kSeedAttr);
    nb::object parentMaster = FieldOf(self_, kMasterAttr);
    nb::object copy = _PxsSeedClass()();
    nb::setattr(copy, kSeedAttr, parentSeed);
    nb::setattr(copy, kMasterAttr, parentMaster);
    StoreFields(self_, _PxsProcessID(), false);
    return copy;
}

}  // namespace

// Objects that are not integers get their str(), so None gives "None". Integers beyond long long
// cannot be an id or a signal, so they give their plain digits.
nb::str _PxsFromInt2Str(nb::handle val_) {
    if (!PyLong_Check(val_.ptr()))
        return nb::str(val_);
    const std::optional<long long> value = IntValue(val_);
    return value ? PyText(_PxsExitCodeText(*value)) : nb::str(nb::int_(val_));
}

nb::handle _PxsSeedClass() {
    return seedClass.GetOrImport(kPxsConstsModule);
}

bool _IsPxsSeed(h obj_) {
    return _PyCheckedStatus(PyObject_IsInstance(obj_.ptr(), _PxsSeedClass().ptr())) == 1;
}

void _BindPxsConstsNames(nb::module_& m_) {
    _BindModuleImports(m_, kBoundNames);
    m_.attr("SIGKILL") = SigKill();
}

void _BindPxsTXErrorID(nb::module_& m_) {
    const auto is = [](E expected_) { return _PyProperty([expected_](E self) { return self == expected_; }); };
    (void)_BindPyEnum<E>(
        m_, {.name = "_EPxsTXErrorID",
             .base = _HostEnumBase("IntEnum"),
             .members = _EnumTable<E>::entries,
             .attrs = {{"compactName", _PyProperty([](E self) {
                            // A string_view need not end in a null character, so the length is
                            // passed along.
                            const std::string_view name = _CompactName(self);
                            return nb::str(name.data(), name.size());
                        })},
                       {"_isSuccess", is(E::eSuccess)},
                       {"_isDontCare", is(E::eDontCare)},
                       {"_isLowLevelTokenError", is(E::eLowLevelTokenError)},
                       _PyStaticAttr("_FromInt", &FromInt, nb::arg("errID_").none(), nb::arg("default_").none()),
                       _PyStaticAttr("_FromInt2Str", &_PxsFromInt2Str, nb::arg("val_").none())},
             .unique = true});
}

void _BindPxsSeed(nb::module_& m_) {
    (void)seedClass.BindOnce(_MakePyClass(
        m_, {.name = "_PxsSeed",
             .bases = nb::tuple(),
             .attrs = {{"__init__", _PyMethod("__init__", &InitSeed)},
                       {"__setstate__", _PyMethod("__setstate__", &SetSeedState, nb::arg("state").none())},
                       _PyStaticAttr("CheckCreateMasterSeed",
                                     [] {
                                         // The claim must come before the seed is built, because
                                         // InitSeed would settle an open role as false. If the
                                         // role is already decided, the claim changes nothing and
                                         // the seed returned carries the decided role.
                                         _PxsSeedState::ClaimMaster();
                                         return _PxsSeedClass()();
                                     }),
                       {"seed", _PyProperty([](h self) { return FieldOf(self, kSeedAttr); })},
                       {"CloneAndUpdateChild", _PyMethod("CloneAndUpdateChild", &CloneAndUpdateChild)},
                       _PyStaticAttr("_Reset", [] { _PxsSeedState::Reset(); }),
                       {"__str__", _PyMethod("__str__", [](h) { return nb::str(""); })}},
             .slots = nb::make_tuple("__bM", "__s")}));
}

}  // namespace velmor
