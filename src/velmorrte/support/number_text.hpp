#pragma once
// Numbers written as the host's str() writes them, for texts that show a value the
// way Python code would: a float in its shortest round-trip form ("0.5", "2.0",
// "1e+16", "inf"), a 128-bit integer in decimal.
#include <string>

namespace velmor {

[[nodiscard]] std::string _FloatText(double value_);

__extension__ typedef __int128 _Int128;
[[nodiscard]] std::string _Int128Text(_Int128 value_);

}  // namespace velmor
