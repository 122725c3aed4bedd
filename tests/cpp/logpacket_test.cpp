// The log packet: colour codes, record types, its text and its release, which takes a
// provider of a non-error type along.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EColorCode;
using velmor::_ELRType;
using velmor::_IRDLogRP;
using velmor::_LogPacket;

// One row gives all that is expected of a single colour code. The optional keeps "no sequence"
// apart from an empty one, so a code without a sequence must answer nullopt, not "".
struct ColorCase {
    _EColorCode c;
    bool isColor, isEnd;
    std::optional<std::string_view> code;
};

// END is the edge case: it has a sequence, the reset, yet does not count as a colour. NONE is
// neither a colour nor an end and has no sequence at all.
const ColorCase kColorCases[] = {{_EColorCode::NONE, false, false, std::nullopt},
                                 {_EColorCode::END, false, true, "\x1b[0m"},
                                 {_EColorCode::GREEN, true, false, "\x1b[32m"},
                                 {_EColorCode::BLUE, true, false, "\x1b[34m"},
                                 {_EColorCode::RED, true, false, "\x1b[31m"},
                                 {_EColorCode::YELLOW, true, false, "\x1b[33m"}};

class ColorCode : public testing::TestWithParam<ColorCase> {};

TEST_P(ColorCode, IsTheAnsiSequenceOfTheColour) {
    const ColorCase& c = GetParam();
    EXPECT_EQ(velmor::IsColor(c.c), c.isColor);
    EXPECT_EQ(velmor::IsEnd(c.c), c.isEnd);
    EXPECT_EQ(velmor::ColorCode(c.c), c.code);
}

// The enumerator's name becomes the test's name. GoogleTest wants those names unique within a
// suite, so a second row for the same enumerator would break the registration.
INSTANTIATE_TEST_SUITE_P(Table, ColorCode, testing::ValuesIn(kColorCases),
                         [](const testing::TestParamInfo<ColorCase>& p) { return std::string(velmor::_EnumName(p.param.c)); });

struct RecordTypeCase {
    _ELRType t;
    bool isFree, isInfo, isWarning, isError, isFatal;
};

// The flags are not exclusive: LR_FTL is both error and fatal, while LR_ERR is only an error.
// LR_TRC, LR_DBG and LR_KPI answer false to all five predicates.
constexpr RecordTypeCase kRecordTypeCases[] = {{_ELRType::LR_FREE, true, false, false, false, false},
                                               {_ELRType::LR_TRC, false, false, false, false, false},
                                               {_ELRType::LR_DBG, false, false, false, false, false},
                                               {_ELRType::LR_INF, false, true, false, false, false},
                                               {_ELRType::LR_KPI, false, false, false, false, false},
                                               {_ELRType::LR_WNG, false, false, true, false, false},
                                               {_ELRType::LR_ERR, false, false, false, true, false},
                                               {_ELRType::LR_FTL, false, false, false, true, true}};

class RecordType : public testing::TestWithParam<RecordTypeCase> {};

TEST_P(RecordType, PredicatesAsItsValue) {
    const RecordTypeCase& c = GetParam();
    EXPECT_EQ(velmor::IsFree(c.t), c.isFree);
    EXPECT_EQ(velmor::IsInfo(c.t), c.isInfo);
    EXPECT_EQ(velmor::IsWarning(c.t), c.isWarning);
    EXPECT_EQ(velmor::IsError(c.t), c.isError);
    EXPECT_EQ(velmor::IsFatal(c.t), c.isFatal);
}

INSTANTIATE_TEST_SUITE_P(Table, RecordType, testing::ValuesIn(kRecordTypeCases),
                         [](const testing::TestParamInfo<RecordTypeCase>& p) { return std::string(velmor::_EnumName(p.param.t)); });

// Counts its releases; may refuse them.
class _CountingProvider : public _IRDLogRP {
public:
    std::optional<std::string> _recStr() override { return "provided"; }
    void _CleanUpLE() override {
        // The throw comes before the count, so a refused release leaves released at 0.
        if (bThrow)
            throw std::runtime_error("refused");
        ++released;
    }
    int released = 0;
    bool bThrow = false;
};

struct ReleaseCase {
    _ELRType t;
    int released;
};

// The limit lies between LR_WNG and LR_ERR: up to a warning the provider is released with the
// packet, from an error on it is left alone.
constexpr ReleaseCase kReleaseCases[] = {{_ELRType::LR_FREE, 1}, {_ELRType::LR_INF, 1}, {_ELRType::LR_WNG, 1},
                                         {_ELRType::LR_ERR, 0}, {_ELRType::LR_FTL, 0}};

class PacketRelease : public testing::TestWithParam<ReleaseCase> {};

TEST_P(PacketRelease, TakesAProviderBelowErrorAlongOnce) {
    const ReleaseCase& c = GetParam();
    // The test keeps its own shared pointer, so the counter can still be read after the packet has
    // let go of its item.
    auto provider = std::make_shared<_CountingProvider>();
    auto packet = std::make_shared<_LogPacket>(provider, _EColorCode::RED, c.t);
    EXPECT_EQ(packet->_recToStr(), "provided");
    packet->_CleanUp();
    // The second call is deliberate: for LR_INF the count must stay at 1, not reach 2.
    packet->_CleanUp();
    EXPECT_EQ(provider->released, c.released);
    // From here on the expectations hold for every row: a packet of an error type is emptied as
    // well, although its provider was not released.
    EXPECT_EQ(packet->_recColor(), std::nullopt);
    EXPECT_EQ(packet->_recType(), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(packet->_recItem()));
    EXPECT_EQ(packet->_recToStr(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Table, PacketRelease, testing::ValuesIn(kReleaseCases),
                         [](const testing::TestParamInfo<ReleaseCase>& p) { return std::string(velmor::_EnumName(p.param.t)); });

// Only the item is passed, which pins the default arguments: colour NONE and type LR_FREE.
TEST(LogPacket, TextItemWithDefaults) {
    auto packet = std::make_shared<_LogPacket>(std::string("line"));
    EXPECT_EQ(packet->_recColor(), _EColorCode::NONE);
    EXPECT_EQ(packet->_recType(), _ELRType::LR_FREE);
    EXPECT_EQ(packet->_recToStr(), "line");
    packet->_CleanUp();
    EXPECT_EQ(packet->_recToStr(), std::nullopt);
}

// Without an item a release changes nothing, whereas a packet with a provider loses its colour and
// type.
TEST(LogPacket, PacketWithoutItemKeepsColourAndTypeOnRelease) {
    auto packet = std::make_shared<_LogPacket>(std::monostate(), _EColorCode::BLUE, _ELRType::LR_KPI);
    packet->_CleanUp();
    EXPECT_EQ(packet->_recColor(), _EColorCode::BLUE);
    EXPECT_EQ(packet->_recType(), _ELRType::LR_KPI);
}

// The base provider supplies no text of its own, so having an item does not guarantee a text.
TEST(LogPacket, ProviderWithoutTextGivesNoText) {
    auto packet = std::make_shared<_LogPacket>(std::make_shared<_IRDLogRP>());
    EXPECT_EQ(packet->_recToStr(), std::nullopt);
}

TEST(LogPacket, RefusedReleaseLeavesThePacketAsItWas) {
    auto provider = std::make_shared<_CountingProvider>();
    provider->bThrow = true;
    // The type has to be below error: with LR_ERR the provider would not be asked to release, and
    // nothing would throw.
    auto packet = std::make_shared<_LogPacket>(provider, _EColorCode::YELLOW, _ELRType::LR_WNG);
    // The provider's exception passes through the packet's release to the caller. Colour and text
    // survive it, so the packet must not clear its own fields before the provider has agreed.
    EXPECT_THROW(packet->_CleanUp(), std::runtime_error);
    EXPECT_EQ(packet->_recColor(), _EColorCode::YELLOW);
    EXPECT_EQ(packet->_recToStr(), "provided");
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
