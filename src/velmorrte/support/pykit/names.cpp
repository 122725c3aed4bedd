#include "velmorrte/support/pykit/names.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace nb = nanobind;

namespace velmor {
namespace {

// Interned names by the address of their literal: a small open table, filled lock-free.
constexpr std::size_t kNameSlots = 128;
struct NameSlot {
    std::atomic<const char*> key{nullptr};
    std::atomic<PyObject*> name{nullptr};
};
NameSlot names[kNameSlots];

}  // namespace

nb::handle _PyName(const char* literal_) {
    std::size_t i = (reinterpret_cast<std::uintptr_t>(literal_) >> 3) % kNameSlots;
    for (std::size_t probes = 0; probes < kNameSlots; ++probes, i = (i + 1) % kNameSlots) {
        NameSlot& slot = names[i];
        const char* key = slot.key.load(std::memory_order_acquire);
        if (key == nullptr && slot.key.compare_exchange_strong(key, literal_, std::memory_order_acq_rel))
            key = literal_;
        if (key != literal_)
            continue;
        if (PyObject* name = slot.name.load(std::memory_order_acquire))
            return name;
        PyObject* made = PyUnicode_InternFromString(literal_);
        if (made == nullptr)
            throw nb::python_error();
        PyObject* expected = nullptr;
        if (!slot.name.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
            Py_DECREF(made);  // the same interned string, made by another thread first
            return expected;
        }
        return made;
    }
    return nb::str(literal_).release();  // the table is full: a leaked string still answers
}

}  // namespace velmor
