#pragma once
// Host strings of names written as literals, interned once per literal and kept for the
// process: the hot paths read the same few attributes and slots over and over, and a
// string made per access costs more than the access. Any thread; needs an attached one.
#include <nanobind/nanobind.h>

#include <atomic>

namespace velmor {

// A name's text as an interned host string, made at its first use and kept for the
// process's life. Any attached thread.
class _PyInternedText {
public:
    explicit constexpr _PyInternedText(const char* text_) noexcept : text_(text_) {}
    _PyInternedText(const _PyInternedText&) = delete;
    _PyInternedText& operator=(const _PyInternedText&) = delete;

    // Throws nanobind::python_error.
    [[nodiscard]] PyObject* Get() const {
        if (PyObject* made = made_.load(std::memory_order_acquire))
            return made;
        return Make();
    }
    [[nodiscard]] const char* text() const noexcept { return text_; }

private:
    [[nodiscard]] PyObject* Make() const;

    const char* text_;
    mutable std::atomic<PyObject*> made_{nullptr};
};

// The interned host string of literal_ (the address is the key: pass string literals only).
[[nodiscard]] nanobind::handle _PyName(const char* literal_);
// obj_.literal_() as the host calls a method by name, without a bound method or a name
// made per call. What the look-up or the call raises passes as nanobind::python_error.
nanobind::object _PyCallNamed(nanobind::handle obj_, const char* literal_);

// cls_.name_ (name_ a host string) as the host answers it, without its attribute look-up
// where the answer is the same: a class whose metaclass is type and whose entry binds to
// nothing (no descriptor) is read from the host's type cache, which every change of the
// class or a base refreshes. An empty object when there is no such attribute; what the
// look-up raises passes as nanobind::python_error.
[[nodiscard]] nanobind::object _PyClassAttr(nanobind::handle cls_, nanobind::handle name_);
// The same for module_.name_: a plain module's own entry is read from its dictionary.
[[nodiscard]] nanobind::object _PyModuleAttr(nanobind::handle module_, nanobind::handle name_);

}  // namespace velmor
