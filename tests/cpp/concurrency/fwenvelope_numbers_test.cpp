// The message counter drawn from several threads at once: every draw is a number of
// its own, none is 0, and the sign follows the kind of message.
#include "run_together.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

constexpr int kThreads = 4;
constexpr int kDraws = 10000;

TEST(FwEnvelopeNumbers, ConcurrentDrawsAreDistinctAndNeverZero) {
    std::vector<std::vector<long long>> drawn(kThreads);
    velmor::test::RunTogether(kThreads, [&](int i) {
        drawn[i].reserve(kDraws);
        for (int n = 0; n < kDraws; ++n)
            drawn[i].push_back(velmor::_FwEnvelope::_GetNextUniqueNr(i % 2 == 0));
    });
    std::vector<long long> all;
    for (int i = 0; i < kThreads; ++i)
        for (const long long nr : drawn[i]) {
            EXPECT_EQ(nr < 0, i % 2 == 0);
            all.push_back(std::llabs(nr));
        }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_GT(all.front(), 0);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
