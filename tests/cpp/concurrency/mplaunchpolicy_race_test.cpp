// The start-method record read from many threads while the host's method changes: the
// record stays whole (one lock over every id and latch), and once a thread has seen
// the change, it never reads "unchanged" again.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/api/mplaunchpolicy.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EProcessStartMethodID;

constexpr int kThreads = 8;
constexpr int kRounds = 400;
constexpr int kSpawnReads = kThreads * kRounds / 4;  // then the host answers fork

// Answers spawn for the first kSpawnReads reads, fork after; any thread.
class SwitchingHost final : public velmor::_MPHostFacility {
public:
    std::optional<std::string> GetStartMethod(bool) override {
        return reads_.fetch_add(1, std::memory_order_relaxed) < kSpawnReads ? "spawn" : "fork";
    }
    std::vector<std::string> GetAllStartMethods() override { return {"fork", "spawn"}; }
    bool IsPlatformLinux() override { return true; }
    bool IsPyVersionSupportedFTPython() override { return true; }
    std::string GetPlatform() override { return "Linux"; }

private:
    std::atomic<int> reads_{0};
};

TEST(MPLaunchRecordRace, ChangeLatchHoldsForEveryThread) {
    SwitchingHost host;
    velmor::_MPLaunchRecord record(host);
    ASSERT_FALSE(record.IsStartMethodChanged(false));  // fixes spawn before the race
    std::vector<int> relapses(kThreads, 0);
    velmor::test::RunTogether(kThreads, [&](int i) {
        bool seen = false;
        for (int round = 0; round < kRounds; ++round) {
            const bool changed = record.IsStartMethodChanged(false);
            if (seen && !changed)
                ++relapses[static_cast<std::size_t>(i)];
            seen = seen || changed;
            if (round % 8 == 0)
                (void)record.GetCurrentStartMethodID();  // records too, without detecting
            if (round % 64 == 0)
                (void)record.ToString();
        }
    });
    EXPECT_EQ(relapses, std::vector<int>(kThreads, 0));
    EXPECT_TRUE(record.IsStartMethodChanged(false));
    EXPECT_EQ(record.GetCurrentStartMethodID(), _EProcessStartMethodID::eFork);
    // Only two methods: whatever order the racing records took, the last change led
    // from spawn to fork.
    EXPECT_EQ(record.ToString(), velmor::_FormatText(velmor::_FwTDbCore::GetText(velmor::_EFwPhraseID::eLogMsg_MPLaunchPolicy_TID_007),
                                                     "Linux", "spawn", "spawn", "fork", "spawn"));
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
