#pragma once
// _AtomicInteger: a value cell guarded by its own host re-entrant lock. It holds an
// integer (kept in the form given: a bool or an enumeration member stays one) or a
// holder, an object whose `value` is read as the current value. Any thread may call;
// every operation but construction and CleanUp() runs under the lock, which is
// re-entrant, so the holder of `_lock` may call any operation. No operation holds two
// cells' locks at once. After CleanUp() the operations answer neutral results. It holds
// Python objects: destroy it on an attached thread.
#include <nanobind/nanobind.h>

#include <atomic>

namespace velmor {

class _AtomicInteger {
public:
    // The six comparisons, each answered from one _Compare result.
    enum class _ECompareOp { eEQ, eNE, eLT, eLE, eGT, eGE };
    // _Compare results besides -1, 0 and 1: refused operands, and a cleaned-up cell.
    static constexpr int kRefusedNone = -2;
    static constexpr int kRefusedType = -3;
    static constexpr int kCleanedUp = -4;

    // None gives 0. An object that is neither an integer nor a holder is reported
    // (FE_00420) and leaves the cell holding None.
    explicit _AtomicInteger(nanobind::handle value_);
    _AtomicInteger(const _AtomicInteger&) = delete;
    _AtomicInteger& operator=(const _AtomicInteger&) = delete;

    [[nodiscard]] nanobind::object value();  // None after CleanUp()
    // The holder's name, else the host's string form of what is held; None after CleanUp().
    [[nodiscard]] nanobind::object name();
    // The held object plus (minus) 1 by the host's in-place arithmetic, stored and
    // answered. A holder is refused (FE_00421, FE_00422) and answers None, as does a
    // cleaned-up cell. A held object without the arithmetic raises the host's error.
    nanobind::object Increment();
    nanobind::object Decrement();
    // Stores any object; answers the new current value (None after CleanUp()). A
    // holder cell reports a new value without `value` (bad use) and stores it anyway.
    nanobind::object SetValue(nanobind::handle value_);
    void CleanUp() noexcept;  // drops the lock, without taking it; may be repeated
    // The string form of the current value ("" after CleanUp()).
    [[nodiscard]] nanobind::str ToStr();
    [[nodiscard]] nanobind::object _lock() const;  // None after CleanUp()

    // -1, 0 or 1 as the current value is less than, equal to (neither less nor
    // greater) or greater than the operand: an integer, or a holder's `value`. None
    // (FE_00423) and other objects (bad use) are refused; a cleaned-up cell compares
    // with nothing. The operand is read before this cell's lock is taken.
    [[nodiscard]] int _Compare(nanobind::handle other_);
    // A refused operand or a cleaned-up cell is unequal to everything and orders with nothing.
    [[nodiscard]] bool Compare(_ECompareOp op_, nanobind::handle other_);

private:
    enum class _EStep { eIncrement, eDecrement };
    nanobind::object Step(_EStep step_);
    [[nodiscard]] nanobind::object CurrentValue() const;  // needs the lock held

    std::atomic<PyObject*> l_{nullptr};  // the lock while the cell is usable; null after CleanUp()
    nanobind::object lKeep_;             // owns the lock until destruction, so a reader of l_ never sees it freed
    bool bA_ = false;                    // holder cell; fixed at construction, read without the lock
    nanobind::object v_;                 // guarded by the lock l_
};

}  // namespace velmor
