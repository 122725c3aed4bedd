/*
 * Tests, sets, clears and lists bit flags on Python integers and IntFlag members, and publishes
 * these operations as static methods of a Python enumeration. The work is done by Python's own
 * number operators, so masks may be wider than a machine word and enumeration results follow the
 * rules of their class. A flags argument is first turned into a list, then handled flag by flag.
 * The enumeration and integer variants differ in the types they admit and in how they form a
 * flag's complement. Operands of a wrong type end the call with false or None.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_bitmask.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfwaux/rlogapi.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

// Python's IntFlag class, looked up at the first use and kept; IntFlag() hands out a borrowed
// handle to it.
_PyProcessRef hostIntFlag;

nb::handle IntFlag() {
    return hostIntFlag.GetOrBind([] { return _HostEnumBase("IntFlag"); });
}

// The flags argument as a list: a list as it is, anything else as its only element.
nb::list FlagList(nb::handle flags_) {
    // Only a list is taken apart. A tuple becomes a single element and then fails the callers'
    // type test for flags.
    if (_BaseKit::_IsInstance(flags_, reinterpret_cast<PyObject*>(&PyList_Type), false))
        return nb::borrow<nb::list>(flags_);
    nb::list single;
    single.append(flags_);
    return single;
}

// mask AND flag has a value other than eNone's (0).
bool IsSet(nb::handle mask_, nb::handle flag_) {
    // A zero flag shares no bit with a mask, so it counts as not set, even in a zero mask.
    return _PyChecked(PyNumber_And(mask_.ptr(), flag_.ptr())).not_equal(nb::int_(0));
}

enum class _EApply { eAdd, eRemove };

// The running mask after one flag; complement_ is the flag's NOT as the kind of mask
// takes it (within the flag's class, or the integer complement).
nb::object Apply(_EApply apply_, nb::handle mask_, nb::handle flag_, nb::handle complement_) {
    if (apply_ == _EApply::eAdd)
        return _PyChecked(PyNumber_Or(mask_.ptr(), flag_.ptr()));
    // Removing 2 from 7 computes 7 AND -3, which is 5. Removing a bit that is not set changes
    // nothing, since the complement keeps every other bit.
    return _PyChecked(PyNumber_And(mask_.ptr(), complement_.ptr()));
}

// All or nothing: the first unsuitable flag ends the call with None and the result so far is
// dropped. The caller's mask is not altered, because each step yields a new object; an empty list
// answers the mask itself.
nb::object ApplyEnumFlags(_EApply apply_, nb::handle mask_, nb::handle flags_, bool bCheckTypeMatch_) {
    if (!_BaseKit::_IsInstance(mask_, IntFlag()))
        return nb::none();
    nb::object result = nb::borrow(mask_);
    for (nb::handle flag : FlagList(flags_)) {
        if (!_BaseKit::_IsInstance(flag, IntFlag()))
            return nb::none();
        // Compares exact classes, and against the mask passed in rather than the running result,
        // so every flag is held to the same class.
        if (bCheckTypeMatch_ && !flag.type().is(mask_.type())) {
            rlogapi::_LogOEC(true, apply_ == _EApply::eAdd ? _EFwErrorCode::FE_00425 : _EFwErrorCode::FE_00426);
            return nb::none();
        }
        result = Apply(apply_, result, flag, _PyChecked(PyNumber_Invert(flag.ptr())));
    }
    return result;
}

// IntFlag members pass the type test too, being integers in Python. Here no class match is asked
// for, so flags of different classes may be mixed.
nb::object ApplyIntegerFlags(_EApply apply_, nb::handle mask_, nb::handle flags_) {
    if (!_BaseKit::_IsInstance(mask_, _PyBuiltinType(PyLong_Type)))
        return nb::none();
    nb::object result = nb::borrow(mask_);
    for (nb::handle flag : FlagList(flags_)) {
        if (!_BaseKit::_IsInstance(flag, _PyBuiltinType(PyLong_Type)))
            return nb::none();
        // A flag member's own NOT stays within its class; the plain integer's clears exactly its bits.
        nb::object complement = _PyChecked(PyNumber_Invert(_PyChecked(PyNumber_Index(flag.ptr())).ptr()));
        result = Apply(apply_, result, flag, complement);
    }
    return result;
}

}  // namespace

bool _EBitMask::IsEnumBitFlagSet(nb::handle eBitMask_, nb::handle eBitFlags_, bool bCheckTypeMatch_, bool bAny_) {
    if (!_BaseKit::_IsInstance(eBitMask_, IntFlag()))
        return false;
    for (nb::handle flag : FlagList(eBitFlags_)) {
        // The class match is tested first, so with matching on, a plain integer given as a flag is
        // reported as FE_00424 before the IntFlag test is reached.
        if (bCheckTypeMatch_ && !flag.type().is(eBitMask_.type())) {
            rlogapi::_LogOEC(true, _EFwErrorCode::FE_00424);
            return false;
        }
        if (!_BaseKit::_IsInstance(flag, IntFlag()))
            return false;
        // The loop stops as soon as the answer is known. For mask 6, the flags 2 and 1 give true
        // in any-mode at the 2, and false in all-mode at the 1.
        const bool bSet = IsSet(eBitMask_, flag);
        if (bAny_ && bSet)
            return true;
        if (!bAny_ && !bSet)
            return false;
    }
    // Reached when no flag decided the answer: all-mode found none missing, any-mode found none
    // set. An empty list therefore gives true for all and false for any.
    return !bAny_;
}

bool _EBitMask::IsIntegerBitFlagSet(nb::handle iBitMask_, nb::handle iBitFlags_) {
    if (!_BaseKit::_IsInstance(iBitMask_, _PyBuiltinType(PyLong_Type)))
        return false;
    for (nb::handle flag : FlagList(iBitFlags_)) {
        // The type test must come before IsSet(), whose AND would raise an error for an object
        // without that operator. An empty list gives true.
        if (!_BaseKit::_IsInstance(flag, _PyBuiltinType(PyLong_Type)) || !IsSet(iBitMask_, flag))
            return false;
    }
    return true;
}

nb::object _EBitMask::AddEnumBitFlag(nb::handle eBitMask_, nb::handle eBitFlags_, bool bCheckTypeMatch_) {
    return ApplyEnumFlags(_EApply::eAdd, eBitMask_, eBitFlags_, bCheckTypeMatch_);
}

nb::object _EBitMask::RemoveEnumBitFlag(nb::handle eBitMask_, nb::handle eBitFlags_, bool bCheckTypeMatch_) {
    return ApplyEnumFlags(_EApply::eRemove, eBitMask_, eBitFlags_, bCheckTypeMatch_);
}

nb::object _EBitMask::AddIntegerBitFlag(nb::handle iBitMask_, nb::handle iBitFlags_) {
    return ApplyIntegerFlags(_EApply::eAdd, iBitMask_, iBitFlags_);
}

nb::object _EBitMask::RemoveIntegerBitFlag(nb::handle iBitMask_, nb::handle iBitFlags_) {
    return ApplyIntegerFlags(_EApply::eRemove, iBitMask_, iBitFlags_);
}

// Answers the set bits as plain integers, lowest first: 10 has a bit length of 4, so 1, 2, 4 and 8
// are tried and [2, 8] results. Zero gives an empty list. For a negative value the bit length is
// that of its magnitude, so -4 tries 1, 2 and 4 and gives [4].
nb::object _EBitMask::GetIntegerBitFlagsList(nb::handle iBitMask_) {
    nb::list kinds;
    kinds.append(_PyBuiltinType(PyLong_Type));
    kinds.append(IntFlag());
    if (!_BaseKit::_IsInstance(iBitMask_, kinds))
        return nb::none();
    nb::object value = _PyChecked(PyNumber_Index(iBitMask_.ptr()));
    nb::list bits;
    const std::size_t bitLength = nb::cast<std::size_t>(value.attr("bit_length")());
    for (std::size_t i = 0; i < bitLength; ++i) {
        // Shifts a Python integer rather than a C++ one, so bits beyond the 64th are not lost.
        nb::object bit = _PyChecked(PyNumber_Lshift(nb::int_(1).ptr(), nb::int_(i).ptr()));
        if (IsSet(bit, value))
            bits.append(bit);
    }
    return bits;
}

void _BindEBitMask(nb::module_& m_) {
    using B = _EBitMask;
    using h = nb::handle;
    constexpr _EnumEntry kMembers[] = {{"eNone", 0}};
    // Lets None through the binding, so that the type tests of the operations answer it with false
    // or None instead of an argument error.
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    // The switches arrive as Python objects and are turned into bool by _PyTruth in the lambdas,
    // so callers are not limited to True and False.
    const auto typeMatch = [] { return nb::arg("bCheckTypeMatch_").none() = true; };
    (void)_MakePyEnum(
        m_, {.name = "_EBitMask",
             .base = IntFlag(),
             .members = kMembers,
             .attrs = {_PyStaticAttr("GetIntegerBitFlagsList", &B::GetIntegerBitFlagsList, any("iBitMask_")),
                       _PyStaticAttr("IsEnumBitFlagSet",
                                     [](h m, h f, h t, h a) { return B::IsEnumBitFlagSet(m, f, _PyTruth(t), _PyTruth(a)); },
                                     any("eBitMask_"), any("eBitFlags_"), typeMatch(), nb::arg("bAny_").none() = false),
                       _PyStaticAttr("IsAnyEnumBitFlagSet",
                                     [](h m, h f, h t) { return B::IsAnyEnumBitFlagSet(m, f, _PyTruth(t)); },
                                     any("eBitMask_"), any("eBitFlags_"), typeMatch()),
                       _PyStaticAttr("IsIntegerBitFlagSet", &B::IsIntegerBitFlagSet, any("iBitMask_"),
                                     any("iBitFlags_")),
                       _PyStaticAttr("AddEnumBitFlag", [](h m, h f, h t) { return B::AddEnumBitFlag(m, f, _PyTruth(t)); },
                                     any("eBitMask_"), any("eBitFlags_"), typeMatch()),
                       _PyStaticAttr("AddIntegerBitFlag", &B::AddIntegerBitFlag, any("iBitMask_"), any("iBitFlags_")),
                       _PyStaticAttr("RemoveEnumBitFlag",
                                     [](h m, h f, h t) { return B::RemoveEnumBitFlag(m, f, _PyTruth(t)); },
                                     any("eBitMask_"), any("eBitFlags_"), typeMatch()),
                       _PyStaticAttr("RemoveIntegerBitFlag", &B::RemoveIntegerBitFlag, any("iBitMask_"),
                                     any("iBitFlags_"))},
             .unique = true});
}

}  // namespace velmor
