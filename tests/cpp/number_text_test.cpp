// Numbers written as the host's str() writes them: floats in their shortest round-trip
// form with the host's switch to exponent form, and 128-bit integers in decimal.
#include "velmorrte/support/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_Int128;

struct FloatCase { const char* name; double value; const char* text; };
// Fixed form holds from 0.0001 up to, but not including, 1e16; outside that range the exponent
// form takes over, with a sign and at least two exponent digits, as in 1e-05. Whole numbers get
// ".0" in fixed form only, so 1e15 ends in ".0" but 1e16 does not. Minus zero keeps its sign.
const FloatCase kFloatCases[] = {
    {"Half", 0.5, "0.5"},
    {"WholeKeepsItsPoint", 2.0, "2.0"},
    {"Zero", 0.0, "0.0"},
    {"MinusZero", -0.0, "-0.0"},
    {"SmallFixed", 0.0015, "0.0015"},
    {"FixedDownToATenThousandth", 0.0001, "0.0001"},
    {"ExponentBelowThat", 0.00001, "1e-05"},
    {"MinusMicro", -0.000001, "-1e-06"},
    {"LargestFixed", 1e15, "1000000000000000.0"},
    {"ExponentFrom1e16", 1e16, "1e+16"},
    {"ShortestDigits", 0.1 + 0.2, "0.30000000000000004"},
    {"Seconds", 1761234567.1234567, "1761234567.1234567"},
    {"TheCap", 9.223372036e18, "9.223372036e+18"},
    {"Largest", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    {"Smallest", std::numeric_limits<double>::denorm_min(), "5e-324"},
    {"Infinity", std::numeric_limits<double>::infinity(), "inf"},
    {"MinusInfinity", -std::numeric_limits<double>::infinity(), "-inf"},
    {"NaN", std::nan(""), "nan"},
};
class FloatText : public testing::TestWithParam<FloatCase> {};
TEST_P(FloatText, AsTheHostWritesIt) {
    // Comparing texts also covers NaN, which as a number would not equal itself.
    EXPECT_EQ(velmor::_FloatText(GetParam().value), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Table, FloatText, testing::ValuesIn(kFloatCases),
                         [](const testing::TestParamInfo<FloatCase>& p) { return std::string(p.param.name); });

TEST(Int128Text, ExtremesAndZero) {
    // C++ has no 128-bit literals, so the value is built from bits.
    const _Int128 max = ~(static_cast<_Int128>(1) << 127);  // the largest: all bits but the sign
    EXPECT_EQ(velmor::_Int128Text(0), "0");
    EXPECT_EQ(velmor::_Int128Text(-42), "-42");
    EXPECT_EQ(velmor::_Int128Text(max), "170141183460469231731687303715884105727");
    // Written as -max - 1 to stay in range. Its magnitude is one above max, so the conversion
    // cannot simply negate the signed value first.
    EXPECT_EQ(velmor::_Int128Text(-max - 1), "-170141183460469231731687303715884105728");
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
