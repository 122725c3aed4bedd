// The cluster map and a dispatch registry under concurrent use, without the interpreter.
#include "route_fakes.hpp"
#include "run_together.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/msgclustermap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routeregistry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using namespace velmor;
using velmor::test::FakeAgent;
using velmor::test::FakeHeader;

constexpr int kThreads = 6;
constexpr int kRounds = 50;
constexpr long long kFirstUserID = 1000;  // above the API's lowest user-defined id
constexpr long long kFirstAppTask = 501003;

class RouteRace : public testing::Test {
protected:
    void SetUp() override { _MsgClusterMap::_DepInjection(_EDepInjCmd::eDeInject); }
    void TearDown() override { _MsgClusterMap::_DepInjection(_EDepInjCmd::eDeInject); }
};

TEST_F(RouteRace, ClusterCreatesExtensionsAndWalksLoseNothing) {
    const _MsgID cluster = _MsgID::Int(kFirstUserID);
    std::atomic<int> failures{0};
    velmor::test::RunTogether(kThreads, [&](int n) {
        for (int i = 0; i < kRounds; ++i) {
            const _MsgID label = _MsgID::Int(kFirstUserID + 100 + n * kRounds + i);
            if (!_MsgClusterMap::UpdateCluster(cluster, label))
                ++failures;
            if (_MsgClusterMap::GetAllClusters(label).size() != 1)
                ++failures;
            if (!_MsgClusterMap::IsClusterMember(cluster, label))
                ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    const auto stored = _MsgClusterMap::GetCluster(cluster);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->labels()->size(), static_cast<std::size_t>(kThreads * kRounds));
}

TEST_F(RouteRace, DeInjectionRacingCreatesNeverBreaksAWalk) {
    velmor::test::RunTogether(kThreads, [&](int n) {
        for (int i = 0; i < kRounds; ++i) {
            if (n == 0) {
                _MsgClusterMap::_DepInjection(_EDepInjCmd::eDeInject);
                continue;
            }
            const _MsgID cluster = _MsgID::Int(kFirstUserID + n);
            (void)_MsgClusterMap::UpdateCluster(cluster, _MsgID::Int(kFirstUserID + 100 + i));
            (void)_MsgClusterMap::GetAllClusters(_MsgID::Int(kFirstUserID + 100 + i));
        }
    });
}

// A send's application pair is answered without the map's lock: every pair a thread
// added stays held while other threads' additions grow the index, a cluster cleaned up
// by its holder holds none, and a de-injection drops them all.
TEST_F(RouteRace, AppPairsHoldWhileOtherThreadsGrowTheIndex) {
    constexpr int kLabels = 40;  // past the index's first array, several times over
    std::atomic<int> failures{0};
    velmor::test::RunTogether(kThreads, [&](int n) {
        const long long cluster = kFirstUserID + n;
        for (int i = 0; i < kLabels; ++i) {
            const long long label = kFirstUserID + 100 + i;
            if (_MsgClusterMap::IsAppClusterMember(cluster, label))
                ++failures;
            if (!_MsgClusterMap::UpdateCluster(_MsgID::Int(cluster), _MsgID::Int(label)))
                ++failures;
            for (int j = 0; j <= i; ++j)
                if (!_MsgClusterMap::IsAppClusterMember(cluster, kFirstUserID + 100 + j))
                    ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    const long long label = kFirstUserID + 100;
    EXPECT_FALSE(_MsgClusterMap::IsAppClusterMember(kFirstUserID + kThreads, label));
    _MsgClusterMap::GetCluster(_MsgID::Int(kFirstUserID))->CleanUp();
    EXPECT_FALSE(_MsgClusterMap::IsAppClusterMember(kFirstUserID, label));
    EXPECT_TRUE(_MsgClusterMap::IsAppClusterMember(kFirstUserID + 1, label));
    _MsgClusterMap::_DepInjection(_EDepInjCmd::eDeInject);
    EXPECT_FALSE(_MsgClusterMap::IsAppClusterMember(kFirstUserID + 1, label));
    ASSERT_NE(_MsgClusterMap::UpdateCluster(_MsgID::Int(kFirstUserID + 1), _MsgID::Int(label + 1)), nullptr);
    EXPECT_FALSE(_MsgClusterMap::IsAppClusterMember(kFirstUserID + 1, label));
    EXPECT_TRUE(_MsgClusterMap::IsAppClusterMember(kFirstUserID + 1, label + 1));
}

TEST_F(RouteRace, RegistrationsLookupsAndDropsAgree) {
    auto registry = std::make_shared<_DispatchRegistry>(true);
    std::vector<std::shared_ptr<FakeAgent>> agents;
    for (int n = 0; n < kThreads; ++n)
        agents.push_back(std::make_shared<FakeAgent>(kFirstAppTask + n));
    const FakeHeader header({});
    std::atomic<int> failures{0};
    velmor::test::RunTogether(kThreads, [&](int n) {
        for (int i = 0; i < kRounds; ++i) {
            auto filter = _DispatchFilter::CreateDispatchFilter({}, {}, _MsgID::Int(kFirstUserID + i));
            if (!registry->_InsertDispatchFilter(filter, agents[n]))
                ++failures;
            const auto targets = registry->_GetAllDispatchTargets(&header);
            if (std::count_if(targets.begin(), targets.end(), [&](const auto& t) { return t->_dispatchAgent() == agents[n]; }) > 1)
                ++failures;
            registry->_DropInvalidTargets();
        }
        for (int i = 0; i < kRounds; i += 2)
            if (!registry->_EraseDispatchFilter(_DispatchFilter::CreateDispatchFilter({}, {}, _MsgID::Int(kFirstUserID + i)),
                                                agents[n]))
                ++failures;
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(registry->_regSize(), static_cast<std::size_t>(kThreads * kRounds / 2));
    agents[0]->operating = false;
    registry->_DropInvalidTargets();
    EXPECT_EQ(registry->_regSize(), static_cast<std::size_t>((kThreads - 1) * kRounds / 2));
    registry->CleanUp();
}

// A registry of kAgents agents that announce their end and one that does not.
class RouteDrops : public RouteRace {
protected:
    static constexpr int kAgents = 200;

    void SetUp() override {
        RouteRace::SetUp();
        for (int n = 0; n < kAgents; ++n) {
            announcing.push_back(std::make_shared<FakeAgent>(kFirstAppTask + n, false, true));
            ASSERT_TRUE(registry->_InsertDispatchFilter(_DispatchFilter::CreateDispatchFilter(), announcing.back()));
        }
        ASSERT_TRUE(registry->_InsertDispatchFilter(_DispatchFilter::CreateDispatchFilter(), silent));
    }
    void TearDown() override {
        registry->CleanUp();
        RouteRace::TearDown();
    }

    // The queries the announcing agents answered since the last call.
    int AskedOfAnnouncing() {
        int sum = 0;
        for (const auto& a : announcing)
            sum += a->asked.exchange(0);
        return sum;
    }

    std::shared_ptr<_DispatchRegistry> registry = std::make_shared<_DispatchRegistry>(true);
    std::vector<std::shared_ptr<FakeAgent>> announcing;
    std::shared_ptr<FakeAgent> silent = std::make_shared<FakeAgent>(kFirstAppTask + kAgents);
};

// A drop asks the agents that announce their end only after an end was announced since
// the last drop; the others it asks every time. Either way an ended agent's cards go.
TEST_F(RouteDrops, DropsAskAnnouncingAgentsOnlyAfterAnAnnouncedEnd) {
    (void)AskedOfAnnouncing();  // the registrations' own checks
    registry->_DropInvalidTargets();  // the first drop asks every agent
    EXPECT_EQ(AskedOfAnnouncing(), kAgents);
    silent->asked = 0;
    for (int i = 0; i < 3; ++i)
        registry->_DropInvalidTargets();
    EXPECT_EQ(AskedOfAnnouncing(), 0);
    EXPECT_EQ(silent->asked.load(), 3);
    silent->End();
    registry->_DropInvalidTargets();
    EXPECT_EQ(AskedOfAnnouncing(), 0);
    EXPECT_EQ(registry->_regSize(), static_cast<std::size_t>(kAgents));
    announcing[7]->End();
    registry->_DropInvalidTargets();
    EXPECT_EQ(registry->_regSize(), static_cast<std::size_t>(kAgents - 1));
}

// The registration's drop asks only the agents named ended since its last time and the
// agents that cannot announce, whatever the size of the registry; an agent that only
// stopped waits for the full drop. When more ends were named than are kept, it asks
// every agent once.
TEST_F(RouteDrops, RegistrationDropAsksOnlyTheAgentsNamedEnded) {
    constexpr int kManyEnds = 5000;  // above the names kept
    registry->_DropEndedTargets();  // past the names earlier tests left
    (void)AskedOfAnnouncing();
    silent->asked = 0;

    registry->_DropEndedTargets();
    EXPECT_EQ(AskedOfAnnouncing(), 0);
    EXPECT_EQ(silent->asked.exchange(0), 1);

    announcing[7]->EndNamed();
    registry->_DropEndedTargets();
    EXPECT_EQ(AskedOfAnnouncing(), 1);
    EXPECT_EQ(registry->_regSize(), static_cast<std::size_t>(kAgents));

    announcing[8]->End();
    registry->_DropEndedTargets();
    EXPECT_EQ(AskedOfAnnouncing(), 0);
    EXPECT_EQ(registry->_regSize(), static_cast<std::size_t>(kAgents));
    registry->_DropInvalidTargets();
    EXPECT_EQ(registry->_regSize(), static_cast<std::size_t>(kAgents - 1));
    (void)AskedOfAnnouncing();

    const int unregistered = 0;
    for (int i = 0; i < kManyEnds; ++i)
        _DispAgentEnds::NoteEndOf(&unregistered);
    registry->_DropEndedTargets();
    EXPECT_EQ(AskedOfAnnouncing(), kAgents - 2);
}

// Ends announced while other threads drop: a drop after the last end leaves no ended
// agent's card, whatever sweep each end met.
TEST_F(RouteRace, AnnouncedEndsRacingDropsLeaveNoEndedCard) {
    constexpr int kAgentsPerThread = 40;
    auto registry = std::make_shared<_DispatchRegistry>(true);
    std::vector<std::shared_ptr<FakeAgent>> agents;
    for (int n = 0; n < kThreads * kAgentsPerThread; ++n) {
        agents.push_back(std::make_shared<FakeAgent>(kFirstAppTask + n, false, true));
        ASSERT_TRUE(registry->_InsertDispatchFilter(_DispatchFilter::CreateDispatchFilter(), agents.back()));
    }
    velmor::test::RunTogether(kThreads, [&](int t) {
        for (int i = 0; i < kAgentsPerThread; ++i) {
            if (t % 2 == 0)
                agents[static_cast<std::size_t>(t * kAgentsPerThread + i)]->End();
            registry->_DropInvalidTargets();
        }
    });
    registry->_DropInvalidTargets();
    EXPECT_EQ(registry->_regSize(), static_cast<std::size_t>((kThreads / 2) * kAgentsPerThread));
    registry->CleanUp();
}

// Filters that name their task's id go into the registry's receiver index: a header to
// one task finds exactly that task's registrations and those taking any receiver, in
// registration order, while other threads register and erase theirs.
TEST_F(RouteRace, AddressedLookupsFindTheirOwnRegistrationsOnly) {
    auto registry = std::make_shared<_DispatchRegistry>(true);
    auto anyone = std::make_shared<FakeAgent>(kFirstAppTask + kThreads);
    ASSERT_TRUE(registry->_InsertDispatchFilter(_DispatchFilter::CreateDispatchFilter(), anyone));
    std::vector<std::shared_ptr<FakeAgent>> agents;
    for (int n = 0; n < kThreads; ++n)
        agents.push_back(std::make_shared<FakeAgent>(kFirstAppTask + n));
    std::atomic<int> failures{0};
    velmor::test::RunTogether(kThreads, [&](int n) {
        const _MsgID own = _MsgID::Int(kFirstAppTask + n);
        FakeHeader::Ids ids;
        ids.receiverID = own;
        const FakeHeader header(ids);
        const auto filterFor = [&own](int i_) { return _DispatchFilter::CreateDispatchFilter({}, {}, _MsgID::Int(kFirstUserID + i_), {}, {}, own); };
        for (int i = 0; i < kRounds; ++i) {
            if (!registry->_InsertDispatchFilter(filterFor(i), agents[n]))
                ++failures;
            const auto targets = registry->_GetAllDispatchTargets(&header);
            // The registration taking any receiver came first; then this task's agent, once.
            if (targets.size() != 2 || targets[0]->_dispatchAgent() != anyone || targets[1]->_dispatchAgent() != agents[n])
                ++failures;
            if (i % 2 == 0 && !registry->_EraseDispatchFilter(filterFor(i), agents[n]))
                ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(registry->_regSize(), static_cast<std::size_t>(1 + kThreads * kRounds / 2));
    registry->CleanUp();
}

TEST_F(RouteRace, CleanUpOverlappingCallsAnswersNeutrally) {
    auto registry = std::make_shared<_DispatchRegistry>(true);
    auto agent = std::make_shared<FakeAgent>(kFirstAppTask);
    const FakeHeader header({});
    velmor::test::RunTogether(kThreads, [&](int n) {
        for (int i = 0; i < kRounds; ++i) {
            if (n == 0 && i == kRounds / 2)
                registry->CleanUp();
            (void)registry->_InsertDispatchFilter(_DispatchFilter::CreateDispatchFilter({}, {}, _MsgID::Int(kFirstUserID + i)), agent);
            (void)registry->_GetAllDispatchTargets(&header);
            (void)registry->_regSize();
        }
    });
    EXPECT_EQ(registry->_regSize(), 0U);
    EXPECT_FALSE(registry->_InsertDispatchFilter(_DispatchFilter::CreateDispatchFilter(), agent));
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
