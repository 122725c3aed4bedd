// The lifecycle guard when its release meets its readers: a query that overlaps the
// release answers from the state or neutrally and never fails; afterwards every query
// answers neutrally and the guard is no longer registered.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"

#include "../lcwarden_nullmgr.hpp"
#include "run_together.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_LcWarden;

constexpr long long kPass = 9;
constexpr int kRounds = 200;
constexpr int kReaders = 3;
constexpr int kReads = 200;

TEST(LcWardenRace, QueriesOverlappingTheReleaseAnswerAndNeverFail) {
    velmor::_LcFailure::_SetLcXPhaseHistory(std::make_shared<velmor::_LcXPhaseHistory>(kPass));
    velmor::_LcFailure::_ClearInstance();
    for (int round = 0; round < kRounds; ++round) {
        const auto g = _LcWarden::_Create(kPass, std::make_shared<velmor::test::NullWardenMgr>());
        ASSERT_TRUE(g->isValid());
        velmor::test::RunTogether(kReaders + 1, [&](int i) {
            if (i == kReaders) {
                g->CleanUpByOwnerRequest(kPass);
                return;
            }
            for (int n = 0; n < kReads; ++n) {
                (void)g->isLcOperable();
                (void)g->isLcStopped();
                (void)g->_GGetLcPhase();
                (void)g->_isGRunning();
            }
        });
        EXPECT_FALSE(g->isLcStopped());
        EXPECT_FALSE(g->hasLcAnyFailureState());
        EXPECT_EQ(g->_GGetLcPhase(), nullptr);
        EXPECT_EQ(_LcWarden::_sgltn(), nullptr);
    }
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
