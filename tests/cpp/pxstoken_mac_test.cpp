// The authentication tag of a result token: it depends on the key, the token's name
// and every byte of the content, and compares only in full.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxstoken_mac.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_PxsComputeTokenMac;
using velmor::_PxsTokenMac;

std::vector<std::uint8_t> Bytes(const std::string& text_) {
    return {text_.begin(), text_.end()};
}

// The spans only view header and payload, which live until the function returns. Without a tag the
// case is marked failed and a zeroed one is returned, since ASSERT cannot be used in a function
// that returns a value.
_PxsTokenMac Tag(const std::string& key_, const std::string& name_, const std::string& header_, const std::string& payload_) {
    const auto key = Bytes(key_), header = Bytes(header_), payload = Bytes(payload_);
    const std::span<const std::uint8_t> parts[] = {header, payload};
    const std::optional<_PxsTokenMac> tag = _PxsComputeTokenMac(key, name_, parts);
    EXPECT_TRUE(tag.has_value());
    return tag.value_or(_PxsTokenMac{});
}

struct TagCase {
    const char* name;
    const char* key;
    const char* token;
    const char* header;
    const char* payload;
};

constexpr TagCase kBase{"Base", "authkey", "zolnt_1_2001__10_00_00__000", "hdr", "payload"};
// Each variant changes one field of kBase and keeps the other three. OtherPayload swaps two
// letters, so the length and the set of bytes stay the same and only their order differs.
constexpr TagCase kVariants[] = {
    {"OtherKey", "authkez", kBase.token, kBase.header, kBase.payload},
    {"OtherToken", kBase.key, "zolnt_1_2002__10_00_00__000", kBase.header, kBase.payload},
    {"OtherHeader", kBase.key, kBase.token, "hds", kBase.payload},
    {"OtherPayload", kBase.key, kBase.token, kBase.header, "paylaod"},
    {"EmptyKey", "", kBase.token, kBase.header, kBase.payload},
};

class PxsTokenMacVariant : public testing::TestWithParam<TagCase> {};

TEST_P(PxsTokenMacVariant, ChangesTheTag) {
    const TagCase& c = GetParam();
    EXPECT_NE(Tag(c.key, c.token, c.header, c.payload), Tag(kBase.key, kBase.token, kBase.header, kBase.payload));
}

// The name field becomes the last part of the test's name, as in ChangesTheTag/OtherKey, so it
// must be unique in the table and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, PxsTokenMacVariant, testing::ValuesIn(kVariants),
                         [](const testing::TestParamInfo<TagCase>& p) { return std::string(p.param.name); });

TEST(PxsTokenMac, SameInputSameTagAndComparesInFull) {
    const _PxsTokenMac tag = Tag(kBase.key, kBase.token, kBase.header, kBase.payload);
    EXPECT_EQ(tag, Tag(kBase.key, kBase.token, kBase.header, kBase.payload));
    EXPECT_TRUE(velmor::_PxsTokenMacEquals(tag, tag));
    _PxsTokenMac flipped = tag;
    // Only the lowest bit of the last byte differs, so a comparison that stopped early would miss
    // it.
    flipped.back() ^= 1;
    EXPECT_FALSE(velmor::_PxsTokenMacEquals(tag, flipped));
    // The bytes left in the shortened span all match, so the length alone must refuse it.
    EXPECT_FALSE(velmor::_PxsTokenMacEquals(tag, std::span<const std::uint8_t>(tag.data(), tag.size() - 1)));
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
