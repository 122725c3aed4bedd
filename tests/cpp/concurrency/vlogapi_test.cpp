// The plain logging state when the first lines of the process come from many threads
// at once: one state is made and installed, and every line is counted on it; the
// first fatal line is recorded once; the logging deputy's injection may drop the state
// while lines are counted.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EDepInjCmd;
using velmor::_ELogType;
using velmor::_VLoggingImpl;

constexpr int kThreads = 8;
constexpr int kLines = 500;

class VLoggingImpl : public testing::Test {
protected:
    void SetUp() override { _VLoggingImpl::_DepInjection(_EDepInjCmd::eDeInject, false); }
    void TearDown() override { _VLoggingImpl::_DepInjection(_EDepInjCmd::eDeInject, false); }
};

TEST_F(VLoggingImpl, FirstLinesFromManyThreadsCountOnOneState) {
    std::vector<std::shared_ptr<_VLoggingImpl>> seen(kThreads);
    velmor::test::RunTogether(kThreads, [&](int i) {
        seen[static_cast<std::size_t>(i)] = _VLoggingImpl::_GetInstance();
        for (int n = 0; n < kLines; ++n) {
            const std::shared_ptr<_VLoggingImpl> state = _VLoggingImpl::_GetInstance();
            state->_UpdateCounter(n % 2 == 0 ? _ELogType::ERR : _ELogType::FTL);
            state->_SetFirstFatalError(i, "line of thread " + std::to_string(i));
        }
    });
    const std::shared_ptr<_VLoggingImpl> state = _VLoggingImpl::_GetInstance(false);
    ASSERT_NE(state, nullptr);
    for (const std::shared_ptr<_VLoggingImpl>& s : seen)
        EXPECT_EQ(s, state);
    EXPECT_EQ(state->_total(), kThreads * kLines);
    EXPECT_EQ(state->_counter()->at(60), kThreads * kLines / 2);
    EXPECT_EQ(state->_counter()->at(70), kThreads * kLines / 2);
    const std::shared_ptr<velmor::_VFatalError> first = state->firstFatalError();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->errorMessage(), "line of thread " + std::to_string(*first->uniqueID().integer()));
}

TEST_F(VLoggingImpl, InjectionDropsTheStateWhileLinesAreCounted) {
    std::set<const _VLoggingImpl*> states;
    std::vector<std::vector<std::shared_ptr<_VLoggingImpl>>> kept(kThreads);
    velmor::test::RunTogether(kThreads, [&](int i) {
        for (int n = 0; n < kLines; ++n) {
            if (i == 0 && n % 50 == 0) {
                _VLoggingImpl::_DepInjection(_EDepInjCmd::eReInject, false);
                continue;
            }
            std::shared_ptr<_VLoggingImpl> state = _VLoggingImpl::_GetInstance();
            state->_UpdateCounter(_ELogType::ERR);  // a dropped state counts nothing more
            (void)state->_ClearLogHistory();
            kept[static_cast<std::size_t>(i)].push_back(std::move(state));
        }
    });
    // Every state but the installed one was dropped, and so cleaned up, by an injection.
    const std::shared_ptr<_VLoggingImpl> installed = _VLoggingImpl::_GetInstance(false);
    for (const auto& perThread : kept)
        for (const std::shared_ptr<_VLoggingImpl>& state : perThread)
            states.insert(state.get());
    EXPECT_GT(states.size(), 1u);
    for (const auto& perThread : kept)
        for (const std::shared_ptr<_VLoggingImpl>& state : perThread)
            EXPECT_EQ(state->_counter().has_value(), state == installed);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
