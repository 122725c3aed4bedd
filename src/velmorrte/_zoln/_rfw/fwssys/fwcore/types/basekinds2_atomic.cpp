/*
 * Implements a lock-guarded value cell and publishes it to Python as a class. Each Python method
 * finds its C++ cell through Cell() and forwards to it. The operations that touch the held value
 * share one pattern: fetch the lock, answer a neutral result if there is none, then work on v_
 * while a scope object holds the lock. bA_ decides whether v_ is itself the value or a holder
 * whose `value` must be read. The six comparison operators go through Compare() to one three-way
 * _Compare(), whose codes below -1 mean that no ordering exists.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_atomic.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/_zoln/_rfwaux/rlogapi.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/lock_scope.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <string>

namespace nb = nanobind;

namespace velmor {

namespace {

// Keeps the RLock factory of Python's threading module, not a lock: the constructor calls the
// factory, so each cell gets a lock of its own.
_PyProcessRef hostRLock;

// The texts are fetched at every use; a missing one falls back to what the cell needs.
std::string Text(_EFwPhraseID fwTxtID_, std::string_view plain_) {
    return _TextOr(&_FwTDbCore::GetText, fwTxtID_, plain_);
}

// The attribute named by the text, or None when it is missing or None.
nb::object AttrOrNone(nb::handle obj_, _EFwPhraseID nameID_, std::string_view plain_) {
    return nb::getattr(obj_, Text(nameID_, plain_).c_str(), nb::none());
}

nb::object ValueAttrOf(nb::handle obj_) {
    return AttrOrNone(obj_, _EFwPhraseID::eMisc_Value, "value");
}

}  // namespace

// The order of the tests matters: an enumeration member that is an integer also has a `value`, yet
// it must be held as an integer cell, so the integer test comes before the holder test.
_AtomicInteger::_AtomicInteger(nb::handle value_) {
    if (value_.is_none()) {
        v_ = nb::int_(0);
    } else if (PyLong_Check(value_.ptr())) {
        v_ = nb::borrow(value_);
    } else if (nb::object held = ValueAttrOf(value_); held.is_none()) {
        rlogapi::_LogOEC(true, _EFwErrorCode::FE_00420);
        v_ = nb::none();
    } else {
        (void)_BaseKit::_IsInstance(held, _PyBuiltinType(PyLong_Type));  // reports a holder of no integer, accepted all the same
        bA_ = true;
        v_ = nb::borrow(value_);
    }
    // The lock is created last, and lKeep_ owns it before l_ publishes the bare pointer, so a
    // pointer read from l_ has an owner.
    lKeep_ = hostRLock.GetOrBind([]() -> nb::object { return nb::module_::import_("threading").attr("RLock"); })();
    l_.store(lKeep_.ptr(), std::memory_order_release);
}

// Answers a counted reference, so an operation that fetched the lock before a concurrent CleanUp()
// still completes normally under it; later ones get None and stop.
nb::object _AtomicInteger::_lock() const {
    PyObject* lock = l_.load(std::memory_order_acquire);
    return lock != nullptr ? nb::borrow(lock) : nb::none();
}

// A holder is read anew at each call, so a change of its `value` from 3 to 4 shows at the next
// read without SetValue().
nb::object _AtomicInteger::CurrentValue() const {
    return bA_ ? nb::object(v_.attr("value")) : v_;
}

nb::object _AtomicInteger::value() {
    nb::object lock = _lock();
    if (lock.is_none())
        return nb::none();
    _PyLockScope locked(lock);
    return CurrentValue();
}

// An integer cell holding 5 answers "5". A holder whose name is missing or None answers the string
// form of the holder object, not of its value.
nb::object _AtomicInteger::name() {
    nb::object lock = _lock();
    if (lock.is_none())
        return nb::none();
    _PyLockScope locked(lock);
    if (bA_ && !AttrOrNone(v_, _EFwPhraseID::eMisc_Name, "name").is_none())
        return v_.attr("name");
    return nb::str(v_);
}

// The holder test needs no lock because bA_ does not change after construction.
nb::object _AtomicInteger::Step(_EStep step_) {
    if (bA_) {
        rlogapi::_LogOEC(true, step_ == _EStep::eIncrement ? _EFwErrorCode::FE_00421 : _EFwErrorCode::FE_00422);
        return nb::none();  // a holder's value is not this cell's to change
    }
    nb::object lock = _lock();
    if (lock.is_none())
        return nb::none();
    _PyLockScope locked(lock);
    nb::int_ one(1);
    // v_ is assigned after the arithmetic has succeeded, so a raised error leaves the old object
    // in place. The result replaces the held object in its new form: a cell holding True holds the
    // integer 2 after one increment.
    v_ = _PyChecked(step_ == _EStep::eIncrement ? PyNumber_InPlaceAdd(v_.ptr(), one.ptr())
                                             : PyNumber_InPlaceSubtract(v_.ptr(), one.ptr()));
    return v_;
}

nb::object _AtomicInteger::Increment() {
    return Step(_EStep::eIncrement);
}

nb::object _AtomicInteger::Decrement() {
    return Step(_EStep::eDecrement);
}

// The kind of cell stays as construction set it: a holder stored in an integer cell is answered as
// the object itself, and its `value` is not read.
nb::object _AtomicInteger::SetValue(nb::handle value_) {
    nb::object lock = _lock();
    if (lock.is_none())
        return nb::none();
    _PyLockScope locked(lock);
    if (bA_)
        (void)_BaseKit::_GetAttribute(value_, nb::str(Text(_EFwPhraseID::eMisc_Value, "value").c_str()));
    v_ = nb::borrow(value_);
    return CurrentValue();
}

// Clears just the published pointer. lKeep_ and v_ stay until destruction, so an operation already
// waiting for the lock or running under it keeps valid objects.
void _AtomicInteger::CleanUp() noexcept {
    l_.store(nullptr, std::memory_order_release);
}

// With the fallback patterns, a holder named "jobs" with value 3 gives "jobs(3)"; an integer cell,
// or a holder without a name, gives the value alone, such as "3".
nb::str _AtomicInteger::ToStr() {
    nb::object lock = _lock();
    if (lock.is_none())
        return nb::str("");
    _PyLockScope locked(lock);
    nb::object current = CurrentValue();
    nb::object holderName = bA_ ? AttrOrNone(v_, _EFwPhraseID::eMisc_Name, "name") : nb::none();
    if (holderName.is_none())
        return nb::str(Text(_EFwPhraseID::eMisc_Shared_FmtStr_006, "{0}").c_str()).format(current);
    return nb::str(Text(_EFwPhraseID::eMisc_Shared_FmtStr_011, "{0}({1})").c_str()).format(v_.attr("name"), current);
}

int _AtomicInteger::_Compare(nb::handle other_) {
    if (other_.is_none()) {
        rlogapi::_LogOEC(true, _EFwErrorCode::FE_00423);
        return kRefusedNone;
    }
    // A plain integer has no `value` and takes the type test below. Another cell is read through
    // its `value` property; if that cell was cleaned up the property answers None, and the operand
    // is refused as kRefusedType.
    nb::object operand = ValueAttrOf(other_);
    if (operand.is_none()) {
        if (!_BaseKit::_IsInstance(other_, _PyBuiltinType(PyLong_Type)))
            return kRefusedType;
        operand = nb::borrow(other_);
    } else {
        operand = other_.attr("value");
    }
    // Reading the operand may have taken another cell's lock, which is free again by now. Taking
    // this lock earlier could block two threads that compare the same two cells in opposite order.
    nb::object lock = _lock();
    if (lock.is_none())
        return kCleanedUp;
    _PyLockScope locked(lock);
    nb::object mine = CurrentValue();
    if (mine < operand)
        return -1;
    return mine > operand ? 1 : 0;
}

bool _AtomicInteger::Compare(_ECompareOp op_, nb::handle other_) {
    const int r = _Compare(other_);
    // The refusal codes must be sorted out before the switch: -3 would otherwise satisfy `r <= 0`
    // and make a refused operand count as less or equal. For a cell of 3 against 5, r is -1, so
    // NE, LT and LE hold.
    if (r < -1)
        return op_ == _ECompareOp::eNE;
    switch (op_) {
        case _ECompareOp::eEQ: return r == 0;
        case _ECompareOp::eNE: return r != 0;
        case _ECompareOp::eLT: return r == -1;
        case _ECompareOp::eLE: return r <= 0;
        case _ECompareOp::eGT: return r == 1;
        case _ECompareOp::eGE: return r >= 0;
    }
    return false;
}

namespace {

// The object has no cell when `__init__` did not run, for instance in a subclass that skips the
// base's. The returned shared pointer keeps the cell alive for the length of the call.
std::shared_ptr<_AtomicInteger> Cell(nb::handle self_) {
    std::shared_ptr<_AtomicInteger> cell = _CppOf<_AtomicInteger>(self_);
    if (!cell)
        throw nb::type_error("_AtomicInteger: the object was never initialised");
    return cell;
}

// The operand may be None, so that `cell == None` reaches _Compare() and gets its refusal there
// instead of an argument error from the binding.
_PyAttr Comparison(const char* name_, _AtomicInteger::_ECompareOp op_) {
    return {name_, _PyMethod(
                       name_, [op_](nb::handle self, nb::handle other) { return Cell(self)->Compare(op_, other); },
                       nb::arg("other_").none())};
}

}  // namespace

// `ToString` goes through Python's str() on the instance, so a subclass that overrides `__str__`
// changes both. `_AtomicInteger__Compare` is the name under which Python looks up `__Compare`
// written inside a class called _AtomicInteger.
void _BindAtomicInteger(nb::module_& m_) {
    using Op = _AtomicInteger::_ECompareOp;
    (void)_MakePyClass(
        m_,
        {.name = "_AtomicInteger",
         .bases = nb::tuple(),
         .attrs = {{"__init__", _PyMethod(
                                    "__init__",
                                    [](nb::handle self, nb::handle value) {
                                        _AttachCpp(self, std::make_shared<_AtomicInteger>(value));
                                    },
                                    nb::arg("value_").none() = 0)},
                   {"value", _PyProperty([](nb::handle self) { return Cell(self)->value(); })},
                   {"name", _PyProperty([](nb::handle self) { return Cell(self)->name(); })},
                   {"Increment", _PyMethod("Increment", [](nb::handle self) { return Cell(self)->Increment(); })},
                   {"Decrement", _PyMethod("Decrement", [](nb::handle self) { return Cell(self)->Decrement(); })},
                   {"SetValue", _PyMethod(
                                    "SetValue", [](nb::handle self, nb::handle value) { return Cell(self)->SetValue(value); },
                                    nb::arg("value_").none())},
                   {"CleanUp", _PyMethod("CleanUp", [](nb::handle self) { Cell(self)->CleanUp(); })},
                   {"ToString", _PyMethod("ToString", [](nb::handle self) { return nb::str(self); })},
                   {"__str__", _PyMethod("__str__", [](nb::handle self) { return Cell(self)->ToStr(); })},
                   Comparison("__eq__", Op::eEQ),
                   Comparison("__ne__", Op::eNE),
                   Comparison("__lt__", Op::eLT),
                   Comparison("__le__", Op::eLE),
                   Comparison("__gt__", Op::eGT),
                   Comparison("__ge__", Op::eGE),
                   {"_lock", _PyProperty([](nb::handle self) { return Cell(self)->_lock(); })},
                   {"_AtomicInteger__Compare", _PyMethod(
                                                   "_AtomicInteger__Compare",
                                                   [](nb::handle self, nb::handle other) { return Cell(self)->_Compare(other); },
                                                   nb::arg("other_").none())}}});
}

}  // namespace velmor
