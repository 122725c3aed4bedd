// The main service's stored foreign fatal errors without the interpreter: what a
// harvest takes, clones and releases, a clone that raises, and hand-overs, prunings,
// harvests and the error handler's reads racing, every entry handed over leaving the
// list exactly once and released at most once.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcmain.hpp"

#include "../released_entries.hpp"
#include "run_together.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_LogItem;
using velmor::_PcErrorList;
using velmor::_SvcMain;

// Each of the race's four threads runs this many rounds, so with batches of three at most 1,200
// entries are offered; batches that meet a non-empty list are refused.
constexpr int kRounds = 400;
constexpr int kBatch = 3;

// An entry whose resolution is fixed at birth; it counts its clones and forced releases.
class SpyEntry final : public _LogItem {
public:
    SpyEntry(bool pending_, bool frc_, bool bCloneRaises_) : pending_(pending_), frc_(frc_), bCloneRaises_(bCloneRaises_) {}
    // Entries come from here and not straight from the constructor, because _SetUp has to follow
    // construction; clones take the same path, so they too are passed to ReleasedAtTestEnd.
    static std::shared_ptr<SpyEntry> Make(bool pending_, bool frc_ = false, bool bCloneRaises_ = false) {
        auto e = std::make_shared<SpyEntry>(pending_, frc_, bCloneRaises_);
        e->_SetUp({.logType = velmor::_ELogType::FTL, .taskName = "peer"});
        return velmor::test::ReleasedAtTestEnd(e);
    }
    [[nodiscard]] bool _isPendingResolution() const override { return pending_; }
    [[nodiscard]] bool hasNoImpactByFrcLinkage() const override { return frc_; }
    [[nodiscard]] std::shared_ptr<_LogItem> _Clone() override {
        // Raising before the count keeps clones equal to the number of clones really handed out.
        if (bCloneRaises_)
            throw std::runtime_error("no clone");
        clones.fetch_add(1);
        // The clone copies the two resolution flags but not bCloneRaises_, and is kept in made so
        // that a test can later read the clone's own forced count.
        auto clone = Make(pending_, frc_);
        std::lock_guard lock(cloneMtx);
        made.push_back(clone);
        return clone;
    }
    // Counting without tearing anything down leaves the entry readable for the checks that follow,
    // and shows a second release as 2.
    void _ForceCleanUp() override { forced.fetch_add(1); }

    std::atomic<int> clones{0};
    std::atomic<int> forced{0};
    std::mutex cloneMtx;
    std::vector<std::shared_ptr<SpyEntry>> made;  // guarded by cloneMtx

private:
    const bool pending_;
    const bool frc_;
    const bool bCloneRaises_;
};

std::shared_ptr<_SvcMain> StoredService(const _PcErrorList& entries_) {
    auto svc = std::make_shared<_SvcMain>();
    // The set-up must come before the hand-over: without it the service has no list and answers
    // eNoList.
    svc->_SetUpSvcMain(nullptr);
    EXPECT_EQ(svc->_HandOver(entries_), _SvcMain::_EHandOver::eStored);
    return svc;
}

// ---- What a harvest takes.

struct HarvestCase {
    const char* name;
    bool pending, frc;
    int clones, forced;
};
// The last two numbers are the clones and forced releases expected of the original entry after one
// harvest.
constexpr HarvestCase kHarvestCases[] = {{"Pending", true, false, 1, 0},
                                         {"Resolved", false, false, 0, 0},
                                         {"LinkedToFailureRecord", false, true, 0, 1}};
class SvcMainHarvest : public testing::TestWithParam<HarvestCase> {};

TEST_P(SvcMainHarvest, TakesEveryEntryAndReleasesTheLinkedOnes) {
    const HarvestCase& c = GetParam();
    const auto e = SpyEntry::Make(c.pending, c.frc);
    const auto svc = StoredService({e});
    const auto clones = svc->_Harvest();
    // A harvest that cloned nothing answers nullopt, not an empty list: the Resolved row expects 0
    // clones and so no value, though its entry still leaves the list.
    EXPECT_EQ(clones.has_value(), c.clones > 0);
    EXPECT_EQ(e->clones.load(), c.clones);
    EXPECT_EQ(e->forced.load(), c.forced);
    EXPECT_TRUE(svc->_GetStoredFFEsList()->empty());
    EXPECT_EQ(svc->_Harvest(), std::nullopt);
}
INSTANTIATE_TEST_SUITE_P(Table, SvcMainHarvest, testing::ValuesIn(kHarvestCases),
                         [](const testing::TestParamInfo<HarvestCase>& p_) { return std::string(p_.param.name); });

TEST(SvcMainStored, CloneThatRaisesLeavesTheListWholeAndReleasesTheClonesMade) {
    const auto first = SpyEntry::Make(true);
    // The raising entry stands second, so one clone already exists when the harvest fails and has
    // to be released again.
    const auto second = SpyEntry::Make(true, false, true);
    const auto svc = StoredService({first, second});
    EXPECT_THROW((void)svc->_Harvest(), std::runtime_error);
    EXPECT_EQ(*svc->_GetStoredFFEsList(), (_PcErrorList{first, second}));
    // Fatal on purpose, since front() on an empty vector is undefined.
    ASSERT_EQ(first->made.size(), 1u);
    EXPECT_EQ(first->made.front()->forced.load(), 1);
    EXPECT_EQ(first->forced.load(), 0);
}

TEST(SvcMainStored, HandOverOnlyIntoAnEmptyList) {
    auto svc = std::make_shared<_SvcMain>();
    EXPECT_EQ(svc->_HandOver({SpyEntry::Make(true)}), _SvcMain::_EHandOver::eNoList);
    // No list (nullopt) differs from an empty one, which the service has after its set-up.
    EXPECT_EQ(svc->_GetStoredFFEsList(), std::nullopt);
    svc->_SetUpSvcMain(nullptr);
    const auto e = SpyEntry::Make(true);
    EXPECT_EQ(svc->_HandOver({e}), _SvcMain::_EHandOver::eStored);
    EXPECT_EQ(svc->_HandOver({SpyEntry::Make(true)}), _SvcMain::_EHandOver::eListNotEmpty);
    EXPECT_EQ(*svc->_GetStoredFFEsList(), (_PcErrorList{e}));
    svc->_ClearStoredFFEsList();
    EXPECT_TRUE(svc->_GetStoredFFEsList()->empty());
    EXPECT_EQ(e->forced.load(), 0);  // the error handler's clearing drops, never releases
}

// ---- Races.

TEST(SvcMainStoredRace, EveryEntryLeavesOnceAndIsReleasedAtMostOnce) {
    auto svc = std::make_shared<_SvcMain>();
    svc->_SetUpSvcMain(nullptr);
    std::mutex madeMtx;
    std::vector<std::shared_ptr<SpyEntry>> made;
    std::atomic<int> harvested{0};
    velmor::test::RunTogether(4, [&](int i_) {
        for (int r = 0; r < kRounds; ++r) {
            if (i_ == 0) {
                _PcErrorList batch;
                std::vector<std::shared_ptr<SpyEntry>> spies;
                for (int k = 0; k < kBatch; ++k) {
                    // The sum r + k decides the kind: multiples of 6 are resolved and linked,
                    // other multiples of 3 resolved only, the rest pending. With r = 4 the sums 4,
                    // 5, 6 give pending, pending, linked. Any three consecutive sums hold two
                    // pending entries, so pruning resolved ones never empties the list and a
                    // further batch needs a harvest first.
                    const bool pending = (r + k) % 3 != 0;  // a linked entry is resolved
                    spies.push_back(SpyEntry::Make(pending, !pending && (r + k) % 2 == 0));
                    batch.push_back(spies.back());
                }
                // Refused batches stay out of made: their pending entries are never cloned and
                // would fail the check for exactly one clone.
                if (svc->_HandOver(batch) == _SvcMain::_EHandOver::eStored) {
                    std::lock_guard lock(madeMtx);
                    made.insert(made.end(), spies.begin(), spies.end());
                }
            } else if (i_ == 1) {
                svc->_UpdateSFFEsPS();
            } else if (i_ == 2) {
                if (const auto clones = svc->_Harvest())
                    harvested.fetch_add(static_cast<int>(clones->size()));
            } else {
                // The copy shares ownership of its entries, so they stay alive here while other
                // threads take them off the list.
                const auto copy = svc->_GetStoredFFEsList();
                ASSERT_TRUE(copy.has_value());
                for (const auto& e : *copy)
                    ASSERT_NE(e, nullptr);
            }
        }
    });
    // The last batch may have been stored after the harvesting thread's final round; without this
    // harvest its pending entries would count no clone and the list would not be empty.
    if (const auto clones = svc->_Harvest())
        harvested.fetch_add(static_cast<int>(clones->size()));
    ASSERT_TRUE(svc->_GetStoredFFEsList().has_value());
    EXPECT_TRUE(svc->_GetStoredFFEsList()->empty());
    int pendingMade = 0;
    for (const auto& e : made) {
        SCOPED_TRACE(e->isPendingResolution() ? "pending" : "resolved");
        // An upper bound, because a resolved entry without a link is not released by a harvest at
        // all, while a linked one must not be released twice.
        EXPECT_LE(e->forced.load(), 1);
        if (e->isPendingResolution()) {
            ++pendingMade;
            EXPECT_EQ(e->clones.load(), 1);  // harvested once, never pruned
            EXPECT_EQ(e->forced.load(), 0);
        } else {
            EXPECT_EQ(e->clones.load(), 0);
        }
    }
    // Compares the clones the harvests returned with the pending entries stored, so a clone made
    // but not returned shows up: 10 stored batches must give 20.
    EXPECT_EQ(harvested.load(), pendingMade);
    // Keeps the loop above from passing on nothing; the first hand-over meets an empty list, as no
    // other thread adds entries.
    EXPECT_GT(made.size(), 0u);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
