#pragma once
// The short text keys that decoded payloads repeat message after message, kept as host
// strings: a key read again is the string made before, its hash already known, instead
// of a new string decoded and hashed. A few slots chosen by the key's bytes; another key
// of the same slot takes it over. Builds with the interpreter lock only, whose attached
// callers order the slots; a free-threaded build decodes every key. Needs an attached thread.
#include <Python.h>

#include <string_view>

namespace velmor {

// The host string of utf8_ (a new reference); null with the host's error set when utf8_
// is no UTF-8.
[[nodiscard]] PyObject* _CargoKeyOf(std::string_view utf8_);

}  // namespace velmor
