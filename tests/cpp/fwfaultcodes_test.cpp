// The error-code enumeration: its groups, value rules and queries, checked on the C++ side.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EFwErrorCode;
using velmor::_fwErrorCodeMembers;
using velmor::_FwErrorCodeMember;

// One row holds all that the checks need to know of a group: net value = netBase + number, stored
// value = net value plus _FE_OFFSET when framework is true. FE_00932 gives 10932 net and 43700
// stored; UE_00275 gives 20275 for both. For VFE_ the sum holds only up to number 567.
struct GroupRule {
    std::string_view prefix;
    std::size_t count;
    int netBase;
    bool framework;
};

// In definition order; FE_LCSF_ stands before FE_ so that a prefix match finds it first.
constexpr GroupRule kGroups[] = {
    {"FE_LCSF_", 90, 4000, true}, {"VFE_", 514, 6000, true}, {"VUE_", 30, 8000, false},
    {"FE_", 176, 10000, true},    {"UE_", 177, 20000, false},
};

// The VFE members from 932 on, whose net values no longer follow their numbers.
struct IrregularRun {
    // first and last both belong to the run, and firstNet is the net value of first. The net
    // values can skip between runs as the numbers do: 940 has 6576 and 942 has 6578. From 963 to
    // 965 they run on, 6599 then 6600.
    int first;
    int last;
    int firstNet;
};
constexpr IrregularRun kIrregularVfe[] = {
    {932, 940, 6568}, {942, 943, 6578}, {945, 960, 6581}, {962, 963, 6598}, {965, 973, 6600},
    {976, 979, 6611}, {984, 988, 6619}, {990, 990, 6625}, {992, 995, 6627},
};

// The result is an index into kGroups, so it also tells the group's place in the order.
// FE_LCSF_001 starts with FE_ too, which is why the first match has to be the longer prefix.
std::size_t GroupOf(std::string_view name_) {
    for (std::size_t g = 0; g < std::size(kGroups); ++g)
        if (name_.starts_with(kGroups[g].prefix))
            return g;
    // ADD_FAILURE doesn't end the test, so the caller goes on with group 0 and may report
    // follow-up failures for the same name.
    ADD_FAILURE() << name_ << " belongs to no group";
    return 0;
}

int NumberOf(std::string_view name_, const GroupRule& group_) {
    // The prefix must match already, as GroupOf ensures; otherwise the cut falls in the wrong
    // place.
    const std::string_view digits = name_.substr(group_.prefix.size());
    EXPECT_EQ(digits.size(), group_.prefix == "FE_LCSF_" ? 3u : 5u) << name_;
    // The -1 stays when no digit can be read. Comparing end with the end of the digits also
    // rejects a number with other characters behind it, so FE_LCSF_001 yields 1 only because all
    // of 001 was consumed.
    int n = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    EXPECT_TRUE(ec == std::errc{} && end == digits.data() + digits.size()) << name_;
    return n;
}

// The net value of a VFE member: its number up to 567, then the irregular runs; -1 for a
// number that has no member.
int VfeNet(int n_) {
    if (n_ <= 567)
        return 6000 + n_;
    // Worked example: 963 lies in the run 962 to 963, so the result is 6598 + (963 - 962) = 6599.
    // 964 lies between two runs and 600 before the first, so both give -1.
    for (const IrregularRun& run : kIrregularVfe)
        if (run.first <= n_ && n_ <= run.last)
            return run.firstNet + (n_ - run.first);
    return -1;
}

int ValueOf(_EFwErrorCode code_) {
    return static_cast<int>(code_);
}

TEST(FwErrorCodeGroups, FiveGroupsInOrderWithTheirCounts) {
    std::vector<std::size_t> counts(std::size(kGroups), 0);
    std::size_t previous = 0;
    for (const _FwErrorCodeMember& m : _fwErrorCodeMembers) {
        const std::size_t g = GroupOf(m.name);
        // Equal is allowed, since members of one group follow each other; a drop means that a
        // group is split or out of order.
        EXPECT_GE(g, previous) << m.name << " stands after a member of a later group";
        previous = g;
        ++counts[g];
    }
    for (std::size_t g = 0; g < std::size(kGroups); ++g)
        EXPECT_EQ(counts[g], kGroups[g].count) << kGroups[g].prefix;
    // 987 is the sum of the five counts in kGroups, so the two have to change together when a
    // member is added.
    EXPECT_EQ(std::size(_fwErrorCodeMembers), 987u);
}

TEST(FwErrorCodeGroups, EveryValueFollowsItsGroupRule) {
    // Group 0 and number 0 let the first member, FE_LCSF_001, pass the rising check like the
    // others. At a change of group the comparison is skipped, because numbering starts low again:
    // VFE_00001 comes after FE_LCSF_999.
    int lastNumber = 0;
    std::size_t lastGroup = 0;
    std::size_t irregular = 0;
    for (const _FwErrorCodeMember& m : _fwErrorCodeMembers) {
        SCOPED_TRACE(m.name);
        const std::size_t g = GroupOf(m.name);
        const GroupRule& rule = kGroups[g];
        const int n = NumberOf(m.name, rule);
        if (g == lastGroup) {
            EXPECT_GT(n, lastNumber) << "numbers rise within a group";
        }
        lastGroup = g;
        lastNumber = n;

        int net = rule.netBase + n;
        if (rule.prefix == "VFE_") {
            net = VfeNet(n);
            // ASSERT ends the whole test here, as the value checks below would compare with a
            // meaningless -1.
            ASSERT_NE(net, -1) << "a VFE number that has no member";
            irregular += n >= 932 ? 1 : 0;
        }
        EXPECT_EQ(velmor::toInt(m.code), net);
        EXPECT_EQ(ValueOf(m.code), net + (rule.framework ? velmor::_FE_OFFSET : 0));
        // The offset doubles as the dividing line: the highest user value, 20275, stays below
        // 32768, so a stored value alone tells framework codes from user codes.
        EXPECT_EQ(ValueOf(m.code) > velmor::_FE_OFFSET, rule.framework);
    }
    // 52 is the number of members that the runs in kIrregularVfe cover: 9 + 2 + 16 + 2 + 9 + 4 + 5
    // + 1 + 4.
    EXPECT_EQ(irregular, 52u);
}

TEST(FwErrorCodeQueries, HoldForEveryMember) {
    std::set<int> values;
    std::set<int> nets;
    for (const _FwErrorCodeMember& m : _fwErrorCodeMembers) {
        SCOPED_TRACE(m.name);
        const int net = velmor::toInt(m.code);
        EXPECT_LT(velmor::toSInt(m.code), 0);
        EXPECT_EQ(velmor::toSInt(m.code), -net);
        char expected[16];
        // The text is made from the stored value with its offset, not from the net value:
        // FE_LCSF_001 reads 0x8FA1 (36769), although toInt gives 4001.
        std::snprintf(expected, sizeof expected, "0x%04X", static_cast<unsigned>(ValueOf(m.code)));
        EXPECT_STREQ(velmor::toStr(m.code).data(), expected);
        EXPECT_EQ(std::string_view(velmor::toStr(m.code).data()).size(), 6u);
        // insert reports false in second for a value already in the set, so the failure names the
        // later of two members that share one. Net values need their own set, since they must stay
        // distinct without the offset as well.
        EXPECT_TRUE(values.insert(ValueOf(m.code)).second) << "value shared";
        EXPECT_TRUE(nets.insert(net).second) << "net value shared";
    }
}

struct WorkedValue {
    const char* label;
    _EFwErrorCode code;
    int value;
    const char* text;
    int net;
};

class FwErrorCodeWorkedValue : public testing::TestWithParam<WorkedValue> {};

TEST_P(FwErrorCodeWorkedValue, ValueTextAndNetValues) {
    const WorkedValue& w = GetParam();
    EXPECT_EQ(ValueOf(w.code), w.value);
    EXPECT_STREQ(velmor::toStr(w.code).data(), w.text);
    EXPECT_EQ(velmor::toInt(w.code), w.net);
    EXPECT_EQ(velmor::toSInt(w.code), -w.net);
}

// The cases take the first and last member of each group and the VFE numbers on both sides of a
// jump: 567 and 932 have the neighbouring net values 6567 and 6568. The label becomes part of the
// test name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Members, FwErrorCodeWorkedValue,
    testing::Values(WorkedValue{"FE_LCSF_001", _EFwErrorCode::FE_LCSF_001, 36769, "0x8FA1", 4001},
                    WorkedValue{"FE_LCSF_999", _EFwErrorCode::FE_LCSF_999, 4999 + 32768, "0x9387", 4999},
                    WorkedValue{"VFE_00001", _EFwErrorCode::VFE_00001, 6001 + 32768, "0x9771", 6001},
                    WorkedValue{"VFE_00567", _EFwErrorCode::VFE_00567, 6567 + 32768, "0x99A7", 6567},
                    WorkedValue{"VFE_00932", _EFwErrorCode::VFE_00932, 6568 + 32768, "0x99A8", 6568},
                    WorkedValue{"VFE_00963", _EFwErrorCode::VFE_00963, 6599 + 32768, "0x99C7", 6599},
                    WorkedValue{"VFE_00965", _EFwErrorCode::VFE_00965, 6600 + 32768, "0x99C8", 6600},
                    WorkedValue{"VFE_00995", _EFwErrorCode::VFE_00995, 6630 + 32768, "0x99E6", 6630},
                    WorkedValue{"VUE_00002", _EFwErrorCode::VUE_00002, 8002, "0x1F42", 8002},
                    WorkedValue{"VUE_00040", _EFwErrorCode::VUE_00040, 8040, "0x1F68", 8040},
                    WorkedValue{"FE_00001", _EFwErrorCode::FE_00001, 10001 + 32768, "0xA711", 10001},
                    WorkedValue{"FE_00932", _EFwErrorCode::FE_00932, 10932 + 32768, "0xAAB4", 10932},
                    WorkedValue{"UE_00001", _EFwErrorCode::UE_00001, 20001, "0x4E21", 20001},
                    WorkedValue{"UE_00275", _EFwErrorCode::UE_00275, 20275, "0x4F33", 20275}),
    [](const testing::TestParamInfo<WorkedValue>& param_) { return std::string(param_.param.label); });

// The queries serve constant expressions too, so a code's logged form can be fixed at compile time.
static_assert(velmor::toSInt(_EFwErrorCode::FE_LCSF_001) == -4001);
// Index 5 is the last of the six characters in "0x4E21".
static_assert(velmor::toStr(_EFwErrorCode::UE_00001)[5] == '1');

TEST(FwErrorCodeGroups, EachGroupEndsWhereTheNextBegins) {
    const std::pair<std::string_view, std::string_view> seams[] = {
        {"FE_LCSF_999", "VFE_00001"}, {"VFE_00995", "VUE_00002"}, {"VUE_00040", "FE_00001"}, {"FE_00932", "UE_00001"}};
    for (const auto& [before, after] : seams) {
        SCOPED_TRACE(before);
        const auto* it = std::find_if(std::begin(_fwErrorCodeMembers), std::end(_fwErrorCodeMembers),
                                      [&](const _FwErrorCodeMember& m) { return before == m.name; });
        ASSERT_NE(it + 1, std::end(_fwErrorCodeMembers));
        EXPECT_EQ((it + 1)->name, after);
    }
    // The seams reach neither end of the table, so its first and last member are checked here.
    EXPECT_EQ(std::string_view(_fwErrorCodeMembers[0].name), "FE_LCSF_001");
    EXPECT_EQ(std::string_view(std::end(_fwErrorCodeMembers)[-1].name), "UE_00275");
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
