/*
 * Checks that _FormatText fills positional fields as Python's str.format does and hands the text
 * back untouched when it cannot.
 */
#include "velmorrte/support/text_format.hpp"

#include <gtest/gtest.h>

namespace {
namespace VELMOR_TEST_FILE {

TEST(FormatText, FillsPositionalFieldsAsTheHostDoes) {
    EXPECT_EQ(velmor::_FormatText("{0}: {1}", "task", 7), "task: 7");
    EXPECT_EQ(velmor::_FormatText("{1} before {0}", "a", "b"), "b before a");
    EXPECT_EQ(velmor::_FormatText("0x{0:04X}", 36769), "0x8FA1");
    EXPECT_EQ(velmor::_FormatText("{{literal}} {0}", 1), "{literal} 1");
}

TEST(FormatText, TextThatDoesNotFitComesBackUnfilled) {
    // The field {0} stays unfilled too, although its argument is there.
    EXPECT_EQ(velmor::_FormatText("{0} and {1}", "only one"), "{0} and {1}");
    EXPECT_EQ(velmor::_FormatText("{0!r}", "x"), "{0!r}");
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
