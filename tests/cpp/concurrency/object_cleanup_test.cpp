// The clean-up of one framework object asked for by many threads at once: the hook
// runs once, whichever thread wins.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EAOHook;

// Counts its clean-up hook's runs.
class _Counted : public velmor::_AbsSlotsObject {
public:
    bool _HasHook(_EAOHook hook_) const noexcept override { return hook_ == _EAOHook::eCleanUp; }
    void _CleanUp() override { runs.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int> runs{0};
};

TEST(AbsSlotsObject, CleanUpFromManyThreadsRunsTheHookOnce) {
    constexpr int kThreads = 8;
    constexpr int kObjects = 200;
    std::vector<std::unique_ptr<_Counted>> objects;
    for (int i = 0; i < kObjects; ++i)
        objects.push_back(std::make_unique<_Counted>());
    velmor::test::RunTogether(kThreads, [&](int) {
        for (auto& obj : objects)
            obj->CleanUp();
    });
    for (const auto& obj : objects)
        EXPECT_EQ(obj->runs.load(), 1);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
