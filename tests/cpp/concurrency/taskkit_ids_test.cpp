// First id allocations from many threads at once: the allocation that creates a counter
// races the ones that find it being created, and every kind hands out each id once.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_CompoundTUID;
using velmor::_TaskIDDefines;
using velmor::_TaskKit;

constexpr int kThreads = 8;
constexpr int kPerThread = 500;

struct _Kind {
    const char* name;
    _CompoundTUID (*next)();
    long long first;
};

const _Kind kKinds[] = {
    {"framework", [] { return _TaskKit::GetNextTaskID(false); }, _TaskIDDefines::_CORETASK_ID_BASE + 1},
    {"auto-enclosed", [] { return _TaskKit::GetNextTaskID(false, false, true); }, _TaskIDDefines::_AENCL_TASK_ID_BASE + 1},
    {"application", [] { return _TaskKit::GetNextTaskID(true); }, _TaskIDDefines::_UTASK_ID_BASE + 1},
    {"process", [] { return _TaskKit::GetNextProcessID(); }, _TaskIDDefines::_PUID_BASE + 1},
};

TEST(TaskKitIdsConcurrency, RacingFirstAllocationsShareOneCounterPerKind) {
    // Each thread draws from every kind in turn, so the four lazy creations race too.
    std::vector<std::vector<_CompoundTUID>> drawn(std::size(kKinds) * kThreads);
    velmor::test::RunTogether(kThreads, [&](int t) {
        for (int n = 0; n < kPerThread; ++n)
            for (std::size_t k = 0; k < std::size(kKinds); ++k)
                drawn[k * kThreads + t].push_back(kKinds[k].next());
    });
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
        std::set<long long> ids;
        for (int t = 0; t < kThreads; ++t)
            for (const _CompoundTUID& tuid : drawn[k * kThreads + t])
                ids.insert(tuid.id);
        ASSERT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kPerThread)) << kKinds[k].name;
        EXPECT_EQ(*ids.begin(), kKinds[k].first) << kKinds[k].name;
        EXPECT_EQ(*ids.rbegin(), kKinds[k].first + kThreads * kPerThread - 1) << kKinds[k].name;
    }
}

TEST(TaskKitIdsConcurrency, RuntimeIdIsCachedPerThread) {
    std::vector<long long> first(kThreads), again(kThreads);
    velmor::test::RunTogether(kThreads, [&](int t) {
        first[t] = _TaskKit::GetCurPyThreadRuntimeID();
        again[t] = _TaskKit::GetCurPyThreadRuntimeID();
    });
    EXPECT_EQ(first, again);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(std::adjacent_find(first.begin(), first.end()), first.end());
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
