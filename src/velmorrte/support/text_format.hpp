#pragma once
// Fills a text of the text database (a format string with positional fields such
// as "{0}" or "{1:>4}", as the host's str.format reads them) from C++.
#include <format>
#include <string>
#include <string_view>

namespace velmor {

// The filled text. A text that does not fit its arguments (a field beyond them, a
// spec the C++ formatter does not know) comes back unfilled rather than failing:
// a log line must never be lost to its own wording.
template <class... Args>
[[nodiscard]] std::string _FormatText(std::string_view fmt_, const Args&... args_) {
    try {
        return std::vformat(fmt_, std::make_format_args(args_...));
    } catch (const std::format_error&) {
        return std::string(fmt_);
    }
}

}  // namespace velmor
