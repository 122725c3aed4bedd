#pragma once
// Host strings of names written as literals, interned once per literal and kept for the
// process: the hot paths read the same few attributes and slots over and over, and a
// string made per access costs more than the access. Any thread; needs an attached one.
#include <nanobind/nanobind.h>

namespace velmor {

// The interned host string of literal_ (the address is the key: pass string literals only).
[[nodiscard]] nanobind::handle _PyName(const char* literal_);

}  // namespace velmor
