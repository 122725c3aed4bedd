#include "velmorrte/support/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace velmor {

std::string _FloatText(double value_) {
    if (std::isnan(value_))
        return "nan";
    if (std::isinf(value_))
        return value_ < 0 ? "-inf" : "inf";
    // The shortest digits that read back as the same double, and where the point goes.
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, std::fabs(value_), std::chars_format::scientific).ptr;
    const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    const std::size_t e = sci.find('e');
    std::string digits(sci.substr(0, e));
    if (digits.size() > 1)
        digits.erase(1, 1);  // the point after the first digit
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    const int decpt = exponent + 1;
    const int n = static_cast<int>(digits.size());

    std::string text = std::signbit(value_) ? "-" : "";
    // The host switches to exponent form outside 1e-4 <= |x| < 1e16.
    if (decpt <= -4 || decpt > 16) {
        text += digits.substr(0, 1);
        if (n > 1)
            text += "." + digits.substr(1);
        const int shown = decpt - 1;
        text += shown < 0 ? "e-" : "e+";
        const std::string expDigits = std::to_string(std::abs(shown));
        text += (expDigits.size() < 2 ? "0" : "") + expDigits;
        return text;
    }
    if (decpt <= 0)
        return text + "0." + std::string(static_cast<std::size_t>(-decpt), '0') + digits;
    if (decpt >= n)
        return text + digits + std::string(static_cast<std::size_t>(decpt - n), '0') + ".0";
    return text + digits.substr(0, static_cast<std::size_t>(decpt)) + "." + digits.substr(static_cast<std::size_t>(decpt));
}

std::string _Int128Text(_Int128 value_) {
    if (value_ == 0)
        return "0";
    const bool negative = value_ < 0;
    std::string text;
    // Digits from the lowest, taken from the magnitude without negating the smallest value.
    while (value_ != 0) {
        const int digit = static_cast<int>(value_ % 10);
        text.insert(text.begin(), static_cast<char>('0' + (digit < 0 ? -digit : digit)));
        value_ /= 10;
    }
    return negative ? "-" + text : text;
}

}  // namespace velmor
