// Log values: how they fill text fields (with and without a format spec) and how they
// compare, as the host's format() and equality do.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/support/text_format.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_LogValue;

// One row formats a single value through _FormatText and compares the whole resulting string, so
// padding and the literal characters around the field count too.
struct FillCase {
    const char* name;
    const char* fmt;
    _LogValue value;
    const char* expected;
};

// In IntegerWithSpec 3833 is 14*256 + 15*16 + 9, hence EF9, which already fills the width of 3 and
// shows no zero. FieldBeyondTheValues passes one value, index 0, so {1} finds nothing and stays as
// written.
const FillCase kFillCases[] = {
    {"Text", "[{0}]", _LogValue("worker"), "[worker]"},
    {"Integer", "[{0}]", _LogValue(-42), "[-42]"},
    {"Nothing", "[{0}]", _LogValue(), "[None]"},
    {"IntegerWithSpec", "{0:03X}", _LogValue(3833), "EF9"},
    {"IntegerAlignsRight", "{0:>5}", _LogValue(7), "    7"},
    {"TextAlignsLeft", "{0:5}|", _LogValue("ab"), "ab   |"},
    {"FieldBeyondTheValues", "{1}", _LogValue(1), "{1}"},
};

class LogValueFill : public testing::TestWithParam<FillCase> {};

TEST_P(LogValueFill, AsTheHostFillsAField) {
    const FillCase& c = GetParam();
    EXPECT_EQ(velmor::_FormatText(c.fmt, c.value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, LogValueFill, testing::ValuesIn(kFillCases),
                         [](const testing::TestParamInfo<FillCase>& p) { return std::string(p.param.name); });

// Integers of different widths compare as one kind and an empty value equals nullopt, but the text
// 5 is not the integer 5 and None is not 0.
TEST(LogValue, EqualityKeepsKindsApart) {
    EXPECT_EQ(_LogValue(5), _LogValue(5LL));
    EXPECT_EQ(_LogValue(), _LogValue(std::nullopt));
    EXPECT_FALSE(_LogValue("5") == _LogValue(5));
    EXPECT_FALSE(_LogValue() == _LogValue(0));
    EXPECT_TRUE(_LogValue(7).isInteger() && !_LogValue("7").isInteger() && _LogValue("7").isText());
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
