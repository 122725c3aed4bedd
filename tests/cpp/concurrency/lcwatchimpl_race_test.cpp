// The lifecycle monitor under concurrent callers: the shutdown predicates never show an
// enable half done, operations racing the owner's release answer neutrally, and a pass
// after tasks changed their state while passes ran counts every change.
#include "../lcmon_fakes.hpp"
#include "run_together.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_ELcMonStateFlag;
using velmor::_LcMonitorImpl;

// Each monitor in these tests is created with this number and handed the same one at its release.
constexpr long long kPass = 9;
constexpr int kRounds = 200;

TEST(LcMonitorRace, PredicatesSeeAnEnableWholeOrNotAtAll) {
    for (int round = 0; round < kRounds; ++round) {
        const auto mon = _LcMonitorImpl::Create(kPass, std::make_shared<velmor::_HCLZ>(), nullptr);
        std::atomic<bool> done{false};
        // Thread 0 drives the monitor; threads 1 and 2 only ask. An ASSERT that fails in here
        // leaves this lambda alone, so the other threads run on to their end.
        velmor::test::RunTogether(3, [&](int i) {
            if (i == 0) {
                mon->_ActivateCsdsByMR(20);
                mon->_EnableCoordinatedShutdown();
                mon->_StopCoordinatedShutdown();
                done.store(true);
                return;
            }
            // The test of done comes last, so a reader looks at least once even if thread 0 has
            // already finished.
            do {
                const auto mask = mon->_stateMask();
                ASSERT_TRUE(mask);
                // Both bits are taken from one mask: two separate calls could fall on either side
                // of a change and show a pair that never stood together.
                ASSERT_TRUE(!velmor::_IsCsdsRunning(*mask) || velmor::_IsCsdsEnabled(*mask));
                // Asked in this order on purpose: once the enable is seen, what was set up with it
                // must be visible to later calls. The release comes after the threads, so nothing
                // here takes it back.
                if (mon->_isCsdsEnabled()) {
                    ASSERT_TRUE(mon->_hpDivAC());
                    ASSERT_TRUE(mon->_isCsdsManagedByMR());
                }
            } while (!done.load());
        });
        mon->CleanUpByOwnerRequest(kPass);
    }
}

TEST(LcMonitorRace, OperationsRacingTheReleaseAnswerNeutrally) {
    for (int round = 0; round < kRounds; ++round) {
        const auto mon = _LcMonitorImpl::Create(kPass, std::make_shared<velmor::_HCLZ>(), nullptr);
        std::atomic<bool> released{false};
        velmor::test::RunTogether(4, [&](int i) {
            if (i == 0) {
                mon->CleanUpByOwnerRequest(kPass);
                released.store(true);
                return;
            }
            velmor::_TlbSummary sum;
            bool after = false;
            do {
                // Read before the operations, not after, so that the last turn lies wholly behind
                // the release. If the release lands in mid-turn, after is still false and one more
                // full turn follows.
                after = released.load();
                mon->_Update(&sum);
                mon->_EnableCoordinatedShutdown();
                mon->_HMDivCD(velmor::_ELcSDRequest::eRShutdown);
                mon->_OpenCoordinatedGate(_ELcMonStateFlag::ebfCeasingGate);
                mon->_StopCoordinatedShutdown();
                (void)mon->_GetAliveCounter();
                (void)mon->_mainTLB();
                (void)mon->_CreateCeaseTLB(1002, velmor::_Mutex::Create(), false);
            } while (!after);
            // Checked by each of the three calling threads: its own last turn tried to enable and
            // open a gate on the released monitor, and none of that may have taken hold.
            EXPECT_FALSE(mon->_isCsdsEnabled());
            EXPECT_FALSE(mon->_GetAliveCounter());
            EXPECT_FALSE(mon->_hpDivAC());
        });
        EXPECT_FALSE(mon->isValid());
    }
}

// No pass takes a change as seen that it did not read: the first pass after the last
// change counts them all.
TEST(LcMonitorRace, PassAfterRacingStateChangesCountsThemAll) {
    constexpr int kTasks = 16;
    constexpr int kStateRounds = 20;
    for (int round = 0; round < kStateRounds; ++round) {
        const auto mon = _LcMonitorImpl::Create(kPass, std::make_shared<velmor::_HCLZ>(), nullptr);
        std::vector<std::shared_ptr<velmor::_LcTLB>> blocks;
        for (int t = 0; t < kTasks; ++t)
            blocks.push_back(mon->_CreateTLB(std::make_shared<velmor::test::FakeLcTask>(), velmor::test::Emblem(1002 + t),
                                             velmor::test::ValidSheet(), false));
        // One summary serves both sides without a lock: thread 1 fills it during the race, the
        // main thread only afterwards.
        velmor::_TlbSummary sum;
        std::atomic<bool> done{false};
        velmor::test::RunTogether(2, [&](int i) {
            if (i == 0) {
                for (const auto& block : blocks)
                    block->lcDynamicTLB()->_SetTaskState(velmor::_ELcTLBTaskState::eRunning);
                done.store(true);
                return;
            }
            // This loop may make no pass at all when the changes finish first; the pass after the
            // race makes the count hold either way.
            while (!done.load())
                mon->_Update(&sum);
        });
        // No state changes any more, so this pass must reach 16. Had a racing pass marked a change
        // as seen without reading it, that task would be missing here.
        mon->_Update(&sum);
        EXPECT_EQ(sum.numRunningTasks(), kTasks);
        mon->CleanUpByOwnerRequest(kPass);
    }
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
