#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/cargo_keys.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmor {
namespace {

PyObject* DecodeKey(std::string_view utf8_) {
    return PyUnicode_DecodeUTF8(utf8_.data(), static_cast<Py_ssize_t>(utf8_.size()), nullptr);
}

#ifndef Py_GIL_DISABLED
constexpr std::size_t kSlots = 64;
constexpr std::size_t kLongestKey = 32;

struct KeySlot {
    PyObject* str = nullptr;  // a reference kept for the process, or until another key takes the slot
    std::size_t size = 0;
    char bytes[kLongestKey];
};
KeySlot keySlots[kSlots];  // read and written attached: the interpreter lock orders them

std::size_t SlotOf(std::string_view utf8_) {
    std::uint32_t h = 2166136261U;  // FNV-1a
    for (const char c : utf8_)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619U;
    return h % kSlots;
}
#endif

}  // namespace

PyObject* _CargoKeyOf(std::string_view utf8_) {
#ifndef Py_GIL_DISABLED
    if (utf8_.size() <= kLongestKey) {
        KeySlot& slot = keySlots[SlotOf(utf8_)];
        if (slot.str != nullptr && slot.size == utf8_.size() && std::memcmp(slot.bytes, utf8_.data(), utf8_.size()) == 0)
            return Py_NewRef(slot.str);
        PyObject* const made = DecodeKey(utf8_);
        if (made == nullptr)
            return nullptr;
        PyObject* const old = slot.str;
        slot.str = Py_NewRef(made);
        slot.size = utf8_.size();
        std::memcpy(slot.bytes, utf8_.data(), utf8_.size());
        Py_XDECREF(old);  // a string: its release runs no Python code
        return made;
    }
#endif
    return DecodeKey(utf8_);
}

}  // namespace velmor
