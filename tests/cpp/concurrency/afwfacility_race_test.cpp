// The service table and the run gates under threads that never touch the interpreter:
// queries and gate commands race registrations and clears, and a gate's clean-up races
// the operations already past its released test.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/afwfacility.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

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

// A step of two writes under the held mutex, engaging then stepping a fresh gate: the
// engaged, unstepped count lives only between the two writes. A reader that queries
// the gate without its mutex and is held up between reading the count and finding the
// mutex free must never answer with that middle. The hold-up is made by a signal whose
// handler stalls the reader at a random point of its query, long enough for the writer
// to end its step and give the mutex back; over many signals some land in that gap.
constexpr int kReaders = 4;
constexpr int kSteppedGates = 50000;
constexpr auto kStall = std::chrono::microseconds(5);         // several steps' length
constexpr auto kFreeBetweenSteps = std::chrono::microseconds(5);  // the stalled reader finds the mutex free
constexpr auto kNudgeEvery = std::chrono::microseconds(2);
constexpr int kStallSignal = SIGUSR2;

void SpinFor(std::chrono::microseconds span_) {
    const auto until = std::chrono::steady_clock::now() + span_;
    while (std::chrono::steady_clock::now() < until) {
    }
}

void StallReader(int) {
    SpinFor(kStall);
}

TEST(AfwFacilityRace, SettledReadNeverTakesTheMiddleOfAStep) {
    struct sigaction stall{}, before{};
    stall.sa_handler = StallReader;
    ASSERT_EQ(sigaction(kStallSignal, &stall, &before), 0);
    const auto mtx = _Mutex::Create();
    std::vector<std::shared_ptr<_HCDRS>> gates;
    for (int i = 0; i < kSteppedGates; ++i)
        gates.push_back(std::make_shared<_HCDRS>(mtx));
    std::atomic<int> current{0};
    std::atomic<bool> done{false};
    std::atomic<int> middles{0};
    std::vector<pthread_t> readers(kReaders);
    std::atomic<int> readersKnown{0};
    velmor::test::RunTogether(kReaders + 2, [&](int t_) {
        if (t_ == 0) {
            for (int i = 0; i < kSteppedGates; ++i) {
                current.store(i);
                {
                    velmor::_MutexScope held(*mtx);
                    gates[static_cast<std::size_t>(i)]->_HMDrsBB(false);
                    gates[static_cast<std::size_t>(i)]->_HMDrsBA();
                }
                SpinFor(kFreeBetweenSteps);
            }
            done.store(true);
            return;
        }
        if (t_ == 1) {
            while (readersKnown.load() < kReaders)
                std::this_thread::yield();
            for (int n = 0; !done.load(); ++n) {
                (void)pthread_kill(readers[static_cast<std::size_t>(n % kReaders)], kStallSignal);
                SpinFor(kNudgeEvery);
            }
            return;
        }
        readers[static_cast<std::size_t>(t_ - 2)] = pthread_self();
        readersKnown.fetch_add(1);
        while (!done.load())
            if (gates[static_cast<std::size_t>(current.load())]->hpDrsAC())
                middles.fetch_add(1);
    });
    ASSERT_EQ(sigaction(kStallSignal, &before, nullptr), 0);
    EXPECT_EQ(middles.load(), 0);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
