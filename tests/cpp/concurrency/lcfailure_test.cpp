// The lifecycle failure record when set-up failures and readers meet at once: of two
// first set-up failures exactly one is recorded and neither reports anything; readers
// see either no record or the whole one, and a whole error-free answer while histories
// are installed; of racing result reports one prints.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EFwErrorCode;
using velmor::_LcFailure;
using velmor::_LcXPhaseHistory;
using velmor::_VLoggingImpl;

constexpr int kRounds = 200;
constexpr int kThreads = 4;

class LcFailureRace : public testing::Test {
protected:
    void SetUp() override {
        _LcFailure::_ClearInstance();
        _VLoggingImpl::_DepInjection(velmor::_EDepInjCmd::eDeInject, false);
    }
    void TearDown() override { _LcFailure::_ClearInstance(); }
};

TEST_F(LcFailureRace, FirstSetupFailuresAtOnceRecordOneAndReportNothing) {
    _LcFailure::_SetLcXPhaseHistory(std::make_shared<_LcXPhaseHistory>(1));
    for (int round = 0; round < kRounds; ++round) {
        _LcFailure::_ClearInstance();
        velmor::test::RunTogether(kThreads, [](int i) {
            _LcFailure::CheckSetLcSetupFailure(-(100 + i), std::string("thread ") + std::to_string(i));
        });
        ASSERT_FALSE(_LcFailure::IsLcErrorFree());
        const std::string recorded = _LcFailure::AsStr();
        ASSERT_NE(recorded.find("thread "), std::string::npos) << recorded;
    }
    // A refused publication would have been a fatal report: none was made.
    EXPECT_EQ(_VLoggingImpl::_GetInstance()->firstFatalError(), nullptr);
}

TEST_F(LcFailureRace, ReadersSeeNoRecordOrAWholeOne) {
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    velmor::test::RunTogether(2, [&](int i) {
        if (i == 0) {
            for (int round = 0; round < kRounds; ++round) {
                _LcFailure::CheckSetLcSetupFailure(_EFwErrorCode::FE_LCSF_039, std::string("why"));
                _LcFailure::_ClearInstance();
            }
            done = true;
            return;
        }
        while (!done) {
            const std::string text = _LcFailure::AsStr();
            if (!text.empty() && text.find("why") == std::string::npos)
                ++torn;
        }
    });
    EXPECT_EQ(torn.load(), 0);
}

// The error-free answer is read without the lock while histories are installed: each
// reader gets a whole answer from a history that is still there.
TEST_F(LcFailureRace, ErrorFreeReadersMeetNewHistories) {
    _LcFailure::_SetLcXPhaseHistory(std::make_shared<_LcXPhaseHistory>(1));
    std::atomic<bool> done{false};
    std::atomic<int> notFree{0};
    velmor::test::RunTogether(kThreads, [&](int i) {
        if (i == 0) {
            for (int round = 0; round < kRounds; ++round)
                _LcFailure::_SetLcXPhaseHistory(std::make_shared<_LcXPhaseHistory>(1));
            done = true;
            return;
        }
        while (!done)
            if (!_LcFailure::IsLcErrorFree())
                ++notFree;
    });
    EXPECT_EQ(notFree.load(), 0);
}

// The report is printed once per process: this is the only test here that prints it.
TEST_F(LcFailureRace, RacingResultReportsPrintOnce) {
    testing::internal::CaptureStdout();
    velmor::test::RunTogether(kThreads, [](int) { _LcFailure::_PrintLcResult(); });
    const std::string out = testing::internal::GetCapturedStdout();
    std::size_t reports = 0;
    for (std::size_t at = out.find("Lifecycle result"); at != std::string::npos; at = out.find("Lifecycle result", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << out;
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
