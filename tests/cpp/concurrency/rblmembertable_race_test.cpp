// The runnable's lock-free table of enumeration members, filled by threads at once: each
// value answers the member its maker gives, whoever fills the slot, and a table with no
// free slot still answers through the maker. Members stand in as distinct addresses,
// never dereferenced: the table keeps them without touching the interpreter.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"

#include <gtest/gtest.h>

#include "run_together.hpp"

#include <array>
#include <atomic>

namespace {
namespace VELMOR_TEST_FILE {

using namespace velmor;

constexpr int kThreads = 8;
constexpr int kRounds = 200;
// More values than the table has slots, some colliding on their first slot.
constexpr long long kValues[] = {0, 1, 2, 3, 32, 64, 1LL << 20, -1, -33, 5, 37, 69, 101, 133, 165, 197,
                                 229, 261, 293, 325, 357, 389, 421, 453, 485, 517, 549, 581, 613, 645, 677, 709,
                                 741, 773, 805, 837};

std::array<char, std::size(kValues)> fakeMembers;

PyObject* MemberOf(long long value_) {
    for (std::size_t i = 0; i < std::size(kValues); ++i)
        if (kValues[i] == value_)
            return reinterpret_cast<PyObject*>(&fakeMembers[i]);
    return nullptr;
}

TEST(RblMemberTable, EveryThreadGetsEachValuesMember) {
    _RblMemberTable table;
    std::atomic<int> wrong{0};
    test::RunTogether(kThreads, [&](int i) {
        for (int round = 0; round < kRounds; ++round)
            for (std::size_t k = 0; k < std::size(kValues); ++k) {
                const long long value = kValues[(k + static_cast<std::size_t>(i)) % std::size(kValues)];
                const nanobind::handle got = table.Get(value, [value] { return nanobind::handle(MemberOf(value)); });
                if (got.ptr() != MemberOf(value))
                    ++wrong;
            }
    });
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
