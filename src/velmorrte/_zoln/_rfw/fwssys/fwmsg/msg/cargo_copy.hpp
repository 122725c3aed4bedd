#pragma once
// A payload container's contents copied for a receiver in one walk, where a byte form
// would be written and then read back: the values that can never change are shared, the
// containers made anew. Needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

// A copy of dict_ equal to what the container's byte form reads back as, of exactly the
// same classes: None, booleans, integers, floats, texts and bytes, and tuples of nothing
// else, are the very objects; every list and dictionary, and a tuple holding one, is new.
// A null object, with no error set, when dict_ is no dictionary of exactly that class or
// holds anything else (a subclass's instance among them) or nests deeper than the byte
// form does: only the host's pickler copies those. Throws when the host fails (memory).
[[nodiscard]] nanobind::object _PlainCopyOf(nanobind::handle dict_);

}  // namespace velmor
