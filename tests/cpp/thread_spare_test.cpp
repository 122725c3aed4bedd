/*
 * Checks that a memory block released on a thread is reused for a later record of another type,
 * and which _SpareBlocks object a thread sees as current.
 */
#include "velmorrte/support/thread_spare.hpp"

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_SpareBlockAlloc;
using velmor::_SpareBlocks;

// Two records of different kinds that travel together, as a message's parts do.
struct Fields {
    std::array<long long, 20> ids{};
};
struct Record {
    void* parts[4] = {};
};

TEST(SpareBlocks, ABlockLetGoServesTheNextRecordOfAnyKind) {
    _SpareBlocks blocks;
    // The allocators below are default-constructed and get no reference to blocks, so the thread's
    // current object is their link to it.
    ASSERT_EQ(_SpareBlocks::Current(), &blocks);
    _SpareBlockAlloc<Fields> fieldsAlloc;
    _SpareBlockAlloc<Record> recordAlloc;
    Fields* f = fieldsAlloc.allocate(1);
    void* const block = f;
    fieldsAlloc.deallocate(f, 1);
    Record* r = recordAlloc.allocate(1);
    // Fields is larger than Record, yet the same address must come back.
    EXPECT_EQ(static_cast<void*>(r), block);
    recordAlloc.deallocate(r, 1);
}

TEST(SpareBlocks, TheFirstToStandStaysTheThreadsUntilItGoes) {
    {
        _SpareBlocks outer;
        {
            _SpareBlocks inner;
            EXPECT_EQ(_SpareBlocks::Current(), &outer);
        }
        EXPECT_EQ(_SpareBlocks::Current(), &outer);
        // Starts out non-null, so the nullptr checked below can only have been written by the
        // other thread.
        _SpareBlocks* seenElsewhere = &outer;
        std::thread([&seenElsewhere] { seenElsewhere = _SpareBlocks::Current(); }).join();
        EXPECT_EQ(seenElsewhere, nullptr);
    }
    EXPECT_EQ(_SpareBlocks::Current(), nullptr);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
