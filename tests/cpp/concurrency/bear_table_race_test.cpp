// The declaration table asked for on one thread while another builds it: the asker
// waits for the build and reads the whole table, which is built once.
#include "velmorrte/_zolng/_rfwg/bear_decl.hpp"

#include <gtest/gtest.h>

#include "run_together.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace {
namespace VELMOR_TEST_FILE {

using namespace velmor;

// How long the builder holds its first fetch: long enough for the asker to arrive.
constexpr std::chrono::milliseconds kBuildHeld{50};

struct SlowTexts {
    std::atomic<int> fetches{0};
    std::atomic<bool> bBuilding{false};
    std::atomic<bool> bBroken{false};

    _HCASDTable::_TextSource Source() {
        return [this](_EFwPhraseID) -> std::optional<std::string> {
            if (fetches++ == 0) {
                bBuilding = true;
                std::this_thread::sleep_for(kBuildHeld);
            }
            return bBroken ? "broken" : "-";
        };
    }

    // Spins until the first fetch began, or the deadline.
    bool AwaitBuilding() const {
        const auto deadline = std::chrono::steady_clock::now() + test::kThreadsDeadline;
        while (!bBuilding && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return bBuilding;
    }
};

TEST(BearTableRace, AskerDuringTheBuildWaitsForTheWholeTable) {
    SlowTexts texts;
    _HCASDTable table(texts.Source());
    std::array<const _HCASDRows*, 2> seen{};
    std::array<_EHCASDFault, 2> faults{};
    test::RunTogether(2, [&](int i_) {
        if (i_ == 1 && !texts.AwaitBuilding())
            return;
        seen[static_cast<std::size_t>(i_)] = table._HMGT(&faults[static_cast<std::size_t>(i_)]);
    });
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[0]->size(), _kHAAACount);
    EXPECT_EQ(texts.fetches, static_cast<int>(_kHAAACount));  // built once
}

TEST(BearTableRace, AskerAfterAFailedBuildBuildsAgain) {
    SlowTexts texts;
    texts.bBroken = true;
    _HCASDTable table(texts.Source());
    std::array<const _HCASDRows*, 2> seen{};
    std::array<_EHCASDFault, 2> faults{};
    test::RunTogether(2, [&](int i_) {
        if (i_ == 1 && !texts.AwaitBuilding())
            return;
        seen[static_cast<std::size_t>(i_)] = table._HMGT(&faults[static_cast<std::size_t>(i_)]);
    });
    EXPECT_EQ(seen[0], nullptr);
    EXPECT_EQ(seen[1], nullptr);
    EXPECT_EQ(faults[0], _EHCASDFault::eNoKeywordPart);
    EXPECT_EQ(faults[1], _EHCASDFault::eNoKeywordPart);
    EXPECT_EQ(texts.fetches, 2);  // each build stopped at its first row
    EXPECT_EQ(table._Published(), nullptr);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
