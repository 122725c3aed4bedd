// The service table and the run gates under threads that never touch the interpreter:
// queries and gate commands race registrations and clears, and a gate's clean-up races
// the operations already past its released test.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/afwfacility.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_CFwsTable;
using velmor::_EFwsID;
using velmor::_HCDRS;
using velmor::_Mutex;

constexpr int kRounds = 2000;
// How long a query must still wait while another thread holds the gate's mutex.
constexpr auto kHeldStepSpan = std::chrono::milliseconds(50);

class StubService final : public velmor::_IFwsMember {
public:
    StubService() : gate_(std::make_shared<_HCDRS>(_Mutex::Create())) {}
    [[nodiscard]] std::shared_ptr<_HCDRS> _fwsGate() const noexcept override { return gate_; }

private:
    std::shared_ptr<_HCDRS> gate_;
};

// Each registering thread owns one id, so no registration is refused.
constexpr _EFwsID kOwnIDs[] = {_EFwsID::eSvcLogRD, _EFwsID::eFwsTmrMgr};

TEST(AfwFacilityRace, QueriesAndGateCommandsRaceRegistrations) {
    _CFwsTable::_InitTable();
    std::vector<std::shared_ptr<StubService>> services = {std::make_shared<StubService>(), std::make_shared<StubService>()};
    std::atomic<int> oversized{0};
    velmor::test::RunTogether(4, [&](int i_) {
        for (int r = 0; r < kRounds; ++r) {
            if (i_ < 2) {
                _CFwsTable::_SetFwsInst(kOwnIDs[i_], services[static_cast<std::size_t>(i_)]);
                _CFwsTable::_SetFwsInst(kOwnIDs[i_], nullptr);
            } else if (i_ == 2) {
                _CFwsTable::_HMDrsBB(r % 2 == 1);
            } else {
                if (_CFwsTable::_GetSize() > 2 || _CFwsTable::_HMDivCC().size() > 2)
                    oversized.fetch_add(1);
                (void)_CFwsTable::_IsActiveFws(_EFwsID::eSvcLogRD);
            }
        }
    });
    EXPECT_EQ(oversized.load(), 0);
    EXPECT_EQ(_CFwsTable::_GetSize(), 0);
    EXPECT_EQ(_CFwsTable::_GetSize(false), 5);
    _CFwsTable::_CleanUpTable();
}

TEST(AfwFacilityRace, CleanUpRacingStepsLeavesAReleasedGate) {
    for (int round = 0; round < 200; ++round) {
        const auto gate = std::make_shared<_HCDRS>(_Mutex::Create());
        gate->_HMDrsBB(false);
        velmor::test::RunTogether(3, [&](int i_) {
            if (i_ == 0) {
                gate->_CleanUp();
                return;
            }
            for (int r = 0; r < 50; ++r) {
                gate->_HMDrsBA();
                (void)gate->hpDrsAA();
                (void)gate->hpDrsAB();
            }
        });
        EXPECT_FALSE(gate->hpDrsAA());
        EXPECT_TRUE(gate->hpDrsAB());
        EXPECT_FALSE(gate->hpDrsAC());
    }
}

// A query reads the gate without its mutex only while nobody holds it: a step of several
// writes under the held mutex is seen whole, never between its writes.
TEST(AfwFacilityRace, QueryWaitsForAStepUnderTheHeldMutex) {
    const auto mtx = _Mutex::Create();
    const auto gate = std::make_shared<_HCDRS>(mtx);
    ASSERT_TRUE(mtx->Take());
    gate->_HMDrsBB(false);  // counting, not stepped: what only the half-made step shows
    std::atomic<bool> answered{false};
    bool freshlyEngaged = true;
    std::thread reader([&] {
        freshlyEngaged = gate->hpDrsAC();
        answered.store(true);
    });
    std::this_thread::sleep_for(kHeldStepSpan);
    EXPECT_FALSE(answered.load());
    gate->_HMDrsBA();
    ASSERT_TRUE(mtx->Give());
    reader.join();
    EXPECT_FALSE(freshlyEngaged);
    EXPECT_TRUE(gate->hpDrsAA());  // free again: read without the mutex
    EXPECT_FALSE(gate->hpDrsAC() || gate->hpDrsAB());
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
