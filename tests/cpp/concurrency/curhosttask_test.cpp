// The calling thread's host task: a thread sees only the task it set itself, and a scope
// that ends gives back the one outside it (none at the outermost).
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/curhosttask.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_AbsCoreTask;
using velmor::_CurHostTaskOfThread;
using velmor::_CurHostTaskScope;

// Only the tasks' addresses are kept: stand-ins, aligned as any object, that are never read.
struct alignas(64) _StandIn {
    std::array<std::byte, 64> bytes;
};
std::array<_StandIn, 8> standIns;
_AbsCoreTask& StandIn(int i_) { return *reinterpret_cast<_AbsCoreTask*>(&standIns[static_cast<std::size_t>(i_)]); }

constexpr int kThreads = 4;
constexpr int kRounds = 2000;

TEST(CurHostTask, EachThreadSeesOnlyItsOwn) {
    velmor::test::RunTogether(kThreads, [](int i_) {
        EXPECT_EQ(_CurHostTaskOfThread(), nullptr);
        for (int round = 0; round < kRounds; ++round) {
            const _CurHostTaskScope scope(StandIn(i_), 100 + i_);
            const velmor::_CurHostTask* cur = _CurHostTaskOfThread();
            ASSERT_NE(cur, nullptr);
            EXPECT_EQ(cur->task, &StandIn(i_));
            EXPECT_EQ(cur->threadUID, 100 + i_);
        }
        EXPECT_EQ(_CurHostTaskOfThread(), nullptr);
    });
}

TEST(CurHostTask, EndedScopeGivesBackTheOuterOne) {
    {
        const _CurHostTaskScope outer(StandIn(0), 7);
        {
            const _CurHostTaskScope inner(StandIn(1), 8);
            EXPECT_EQ(_CurHostTaskOfThread()->task, &StandIn(1));
        }
        ASSERT_NE(_CurHostTaskOfThread(), nullptr);
        EXPECT_EQ(_CurHostTaskOfThread()->task, &StandIn(0));
        EXPECT_EQ(_CurHostTaskOfThread()->threadUID, 7);
    }
    EXPECT_EQ(_CurHostTaskOfThread(), nullptr);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
