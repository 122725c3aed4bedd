#pragma once
// A method the host calls with its vector convention, for a hot method that binds its
// arguments itself: a method taking *args and **kwargs makes a tuple and a dictionary
// at every call, this one neither. And a read-only property whose getter the host's
// attribute look-up calls itself, with no function object called in between.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <span>

namespace velmor {

// The arguments as the host passes them: the positional ones, then the values of the
// keywords that kwnames (a tuple of names, null without keywords) lists in order.
struct _PyVectorArgs {
    std::span<PyObject* const> positional;
    std::span<PyObject* const> keywordValues;
    PyObject* kwnames = nullptr;

    // The keyword name at i of keywordValues.
    [[nodiscard]] PyObject* KeywordName(std::size_t i_) const noexcept {
        return PyTuple_GET_ITEM(kwnames, static_cast<Py_ssize_t>(i_));
    }
};

// Sets the host's error from the exception being handled, as nanobind reports what its
// functions throw. Only inside a catch block.
void _PyRaiseCaught() noexcept;

// The host's entry of a method whose body is Body(self, arguments); what Body throws
// reaches Python as its error.
template <nanobind::object (*Body)(nanobind::handle, const _PyVectorArgs&)>
PyObject* _PyVectorMethodEntry(PyObject* self_, PyObject* const* args_, Py_ssize_t nargs_, PyObject* kwnames_) noexcept {
    try {
        const auto positional = static_cast<std::size_t>(nargs_);
        const auto keywords = kwnames_ != nullptr ? static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames_)) : 0;
        const _PyVectorArgs args{{args_, positional}, {args_ + positional, keywords}, kwnames_};
        return Body(self_, args).release().ptr();
    } catch (...) {
        _PyRaiseCaught();
        return nullptr;
    }
}

// The method of def_ (a static definition, METH_FASTCALL | METH_KEYWORDS, which lives as
// long as the process) for the instances of cls_, to be set on the class.
[[nodiscard]] nanobind::object _PyVectorMethod(nanobind::handle cls_, PyMethodDef& def_);

// The host's getter of a property whose body is Body(self); what Body throws reaches
// Python as its error.
template <nanobind::object (*Body)(nanobind::handle)>
PyObject* _PyGetterEntry(PyObject* self_, void*) noexcept {
    try {
        return Body(self_).release().ptr();
    } catch (...) {
        _PyRaiseCaught();
        return nullptr;
    }
}

// The property of def_ (a static definition with a getter and no setter, which lives as
// long as the process: the descriptor reads it at each look-up) for the instances of
// cls_, to be set on the class. Setting or deleting it on an instance raises
// AttributeError, as for a property without a setter.
[[nodiscard]] nanobind::object _PyGetter(nanobind::handle cls_, PyGetSetDef& def_);

}  // namespace velmor
