// The lifecycle vocabulary in C++: component groups, mode-mask conversions, and the
// run state's flag pairs under concurrent writers and readers.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_ELcCompID;
using velmor::_ELcOperationModeID;
using velmor::_ELcOpModeBitFlag;
using velmor::_HCLZ;
using velmor::_HCLZK;
using velmor::_HCLZWrite;

// Walks the enum's own table, so a newly added member is checked without a change here.
TEST(LcCompID, EveryMemberFallsInTheGroupOfItsLeader) {
    for (const velmor::_EnumEntry& e : velmor::_EnumTable<_ELcCompID>::entries) {
        SCOPED_TRACE(e.name);
        const auto c = static_cast<_ELcCompID>(e.value);
        const int leader = static_cast<int>(velmor::LcCompGroupID(c));
        EXPECT_LE(e.value, leader);
        // A group spans the hundred values that end at its leader: a leader of 200 would take 101
        // to 200, and 100 would belong to another group.
        EXPECT_GT(e.value, leader - 100);
        // The leader must map to itself, so that asking for the group of a group changes nothing.
        EXPECT_EQ(velmor::LcCompGroupID(static_cast<_ELcCompID>(leader)), static_cast<_ELcCompID>(leader));
    }
}

TEST(LcOpModeBitFlag, OnlySingleModeBitsConvert) {
    // 0 to 7 covers every combination of the three mode bits. Only 1, 2 and 4 name a mode; 0, 3,
    // 5, 6 and 7 fall back to eIdle.
    for (int v = 0; v < 8; ++v) {
        SCOPED_TRACE(v);
        const auto mask = static_cast<_ELcOpModeBitFlag>(v);
        const bool single = v == 1 || v == 2 || v == 4;
        EXPECT_EQ(velmor::ToLcOperationModeID(mask) != _ELcOperationModeID::eIdle, single);
        // The mode of bit 1 is no shutdown, so only 2 and 4 give a request.
        EXPECT_EQ(velmor::ToLcShutdownRequest(mask).has_value(), v == 2 || v == 4);
        // The idle flag is never reported as set, not even for the empty mask.
        EXPECT_FALSE(velmor::IsBitFlagSet(mask, _ELcOpModeBitFlag::ebfIdle));
    }
}

struct WriteCase {
    const char* name;
    // Applied in order to one run state; mask is what remains after the last call.
    std::vector<_HCLZWrite> calls;
    int mask;
};

// Pairs move one way. A failure (2) is not replaced by a later normal call. Expiry counts only
// once enabled, but both may come in one call, giving 1 | 8. A stopped coordinated shutdown (32)
// is not started again.
const WriteCase kWriteCases[] = {
    {"NoArgumentsSetsNormal", {{}}, 1},
    {"FailureIsFinal", {{.bFailure_ = true}, {}}, 2},
    {"ExpiredWithoutRunningIgnored", {{.bFwssmExpired_ = true}}, 1},
    {"EngageAndExpireInOneCall", {{.bFwssmEnabled_ = true, .bFwssmExpired_ = true}}, 1 | 8},
    {"CoordinatedShutdownRunsThenStops", {{.bCsdsEnabled_ = true}, {.bCsdsStopped_ = true}, {.bCsdsEnabled_ = true}}, 1 | 32},
};

class HCLZWriter : public testing::TestWithParam<WriteCase> {};

TEST_P(HCLZWriter, MovesThePairs) {
    const WriteCase& c = GetParam();
    _HCLZ rs;
    for (const _HCLZWrite& w : c.calls)
        rs._HMLZBC(w);
    EXPECT_EQ(static_cast<int>(rs._mask()), c.mask);
}

INSTANTIATE_TEST_SUITE_P(Table, HCLZWriter, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<WriteCase>& p) { return std::string(p.param.name); });

TEST(HCLZ, PhaseIsKeptWhenNoneIsGiven) {
    _HCLZ rs;
    rs._HMLZBC({.sdPhase_ = velmor::_ELcSDRequest::eRShutdown, .bSDByMR = false});
    rs._HMLZBC({.bCsdsEnabled_ = true, .bSDByMR = true});
    // The second call names no phase, so the earlier one stays, and its bSDByMR of true has no
    // effect either.
    EXPECT_EQ(rs._HMLZAK(), velmor::_ELcSDRequest::eRShutdown);
    EXPECT_FALSE(rs._byMainRunner());
}

TEST(HCLZ, RegisteredObjectStays) {
    const auto first = _HCLZ::_HMLZBA();
    // Creating another object must not replace the registered one.
    const auto later = _HCLZ::_Create();
    EXPECT_EQ(_HCLZ::_HMLZBA(), first);
    EXPECT_NE(later, first);
}

// Readers racing a full shutdown sequence must never see a pair with neither flag
// after it left its initial state.
TEST(HCLZ, ReadersSeeNoHalfAppliedTransition) {
    _HCLZ rs;
    // Both pairs leave their initial state before any reader starts, so from here on each must
    // always show one of its flags.
    rs._HMLZBC({.bFwssmEnabled_ = true, .bCsdsEnabled_ = true});
    constexpr int kReaders = 3;
    // The extra place is for this thread: it starts writing only once all readers are ready.
    std::barrier start(kReaders + 1);
    std::atomic<bool> done{false};
    std::atomic<int> gaps{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i)
        readers.emplace_back([&] {
            start.arrive_and_wait();
            // Each query asks about one pair as a whole; a false answer means the old flag was
            // gone before the new one appeared.
            while (!done.load())
                if (!rs._HMLZAD() || !rs._HMLZAG() || !rs._HMLZAC())
                    gaps.fetch_add(1);
        });
    start.arrive_and_wait();
    rs._HMLZBC({.bFwssmExpired_ = true});
    rs._HMLZBC({.bCsdsStopped_ = true});
    done.store(true);
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(gaps.load(), 0);
    // Each pair ends in its second flag, with the enabled and running flags gone: 1 + 8 + 32 = 41.
    EXPECT_EQ(static_cast<int>(rs._mask()), 1 | 8 | 32);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
