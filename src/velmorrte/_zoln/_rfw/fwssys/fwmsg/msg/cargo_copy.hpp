#pragma once
// A payload container's contents copied for a receiver in one walk, where a byte form
// would be written and then read back: the values that can never change are shared, the
// containers made anew, each once, in the shape the host's pickler gives them. Needs an
// attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

namespace detail {
// The walk of _PlainCopyOf (below) over d_, a dictionary of exactly that class.
[[nodiscard]] nanobind::object _CopyPlainDict(PyObject* d_);
}  // namespace detail

// A copy of dict_ equal to what the container's byte form reads back as, of exactly the
// same classes: None, booleans, integers, floats, texts and bytes, and tuples of nothing
// else, are the very objects; every list and dictionary, and a tuple holding one, is new,
// and a container reached twice (a cycle too) is one copy reached twice.
// A null object, with no error set, when dict_ is no dictionary of exactly that class or
// holds anything else (a subclass's instance among them) or nests deeper than the byte
// form does: only the host's pickler copies those. Throws when the host fails (memory).
[[nodiscard]] inline nanobind::object _PlainCopyOf(nanobind::handle dict_) {
    if (!dict_.is_valid() || !PyDict_CheckExact(dict_.ptr()))
        return {};
    return detail::_CopyPlainDict(dict_.ptr());
}

}  // namespace velmor
