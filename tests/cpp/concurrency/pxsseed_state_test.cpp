// The class-level values of the run-time seed, set from many threads at once: every
// thread sees one seed, and a master claim made before any seed wins or loses whole.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsconsts.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_PxsSeedState;

constexpr int kThreads = 8;

TEST(PxsSeedState, RacingSetUpsAgreeOnOneSeedAndMasterFalse) {
    _PxsSeedState::Reset();
    std::vector<_PxsSeedState::_Values> seen(kThreads);
    velmor::test::RunTogether(kThreads, [&](int i) { seen[static_cast<std::size_t>(i)] = _PxsSeedState::SetUp(); });
    for (const auto& values : seen) {
        EXPECT_EQ(values.seed, static_cast<long long>(::getpid()));
        EXPECT_FALSE(values.bMaster);
    }
}

TEST(PxsSeedState, ClaimsRacingSetUpsDecideOnce) {
    _PxsSeedState::Reset();
    std::vector<_PxsSeedState::_Values> seen(kThreads);
    velmor::test::RunTogether(kThreads, [&](int i) {
        if (i % 2 == 0)
            _PxsSeedState::ClaimMaster();
        seen[static_cast<std::size_t>(i)] = _PxsSeedState::SetUp();
    });
    const bool decided = _PxsSeedState::SetUp().bMaster;
    for (const auto& values : seen)
        EXPECT_EQ(values.bMaster, decided);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
