#pragma once
// Small helpers over Python objects: the truth value, and a reference bound once for
// the life of the process.
#include <nanobind/nanobind.h>

#include "velmorrte/support/detach_scope.hpp"

#include <atomic>
#include <optional>
#include <string_view>

namespace velmor {

// A built-in type (PyLong_Type, ...) as a handle.
[[nodiscard]] inline nanobind::handle _PyBuiltinType(PyTypeObject& type_) {
    return reinterpret_cast<PyObject*>(&type_);
}

// super(cls_, self_), as a method of cls_ writes it.
[[nodiscard]] inline nanobind::object _PySuper(nanobind::handle cls_, nanobind::handle self_) {
    return _PyBuiltinType(PySuper_Type)(cls_, self_);
}

// The truth value of obj_, as `if obj_:` takes it; throws nanobind::python_error when
// the object's __bool__ or __len__ raises.
[[nodiscard]] inline bool _PyTruth(nanobind::handle obj_) {
    return nanobind::bool_(obj_).ptr() == Py_True;
}

// The truth value of obj_, or none when obj_ is None.
[[nodiscard]] inline std::optional<bool> _PyTruthOrNone(nanobind::handle obj_) {
    return obj_.is_none() ? std::nullopt : std::optional(_PyTruth(obj_));
}

// The UTF-8 text of a str (or str subclass) instance, viewing the object's own buffer;
// nothing for any other object and for a string UTF-8 cannot carry (lone surrogates).
[[nodiscard]] inline std::optional<std::string_view> _PyUtf8Of(nanobind::handle obj_) {
    if (!PyUnicode_Check(obj_.ptr()))
        return std::nullopt;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(obj_.ptr(), &size);
    if (utf8 == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    return std::string_view(utf8, static_cast<std::size_t>(size));
}

// Drops obj_'s reference with the interpreter attached, from any thread; with none to
// attach to (not started, or finalizing) the reference is left to the process.
inline void _PyDropAttached(nanobind::object&& obj_) {
    // None is immortal, its count never kept: a cleaned-up holder's fields go unattached.
    if (!obj_.is_valid() || obj_.is_none()) {
        (void)obj_.release();
        return;
    }
    _AttachScope attached;
    if (attached.canRun())
        obj_.reset();
    else
        (void)obj_.release();
}

// A Python object bound once and kept for the process, so that any thread reads it
// without taking a reference of its own. The first binding stays.
class _PyProcessRef {
public:
    // Binds obj_ unless an object is bound already; returns the one bound.
    nanobind::handle BindOnce(nanobind::handle obj_) {
        PyObject* expected = nullptr;
        if (obj_.is_valid() && ref_.compare_exchange_strong(expected, obj_.ptr(), std::memory_order_acq_rel)) {
            obj_.inc_ref();
            return obj_;
        }
        return Get();
    }

    // The bound object; binds what make_() gives first when nothing is bound yet.
    template <class Make>
    [[nodiscard]] nanobind::handle GetOrBind(Make&& make_) {
        const nanobind::handle bound = Get();
        return bound.is_valid() ? bound : BindOnce(make_());
    }

    // The bound object, or a null handle before the binding.
    [[nodiscard]] nanobind::handle Get() const noexcept { return ref_.load(std::memory_order_acquire); }

    // The bound object; imports module_ first when nothing is bound yet, since loading
    // that module binds it. Throws nanobind::python_error when the import fails.
    [[nodiscard]] nanobind::handle GetOrImport(const char* module_) const {
        const nanobind::handle bound = Get();
        return bound.is_valid() ? bound : ImportThenGet(module_);
    }

private:
    // Out of line: the import's call would keep a caller from taking the bound object in line.
    [[nodiscard]] nanobind::handle ImportThenGet(const char* module_) const;

    std::atomic<PyObject*> ref_{nullptr};
};

}  // namespace velmor
