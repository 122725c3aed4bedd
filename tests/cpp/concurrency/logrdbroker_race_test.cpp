// The broker when many threads log at once without an interpreter: racing first calls
// get one broker, and every line reaches the attached service once, each thread's in
// its order, also while a line re-enters the broker from inside the service's intake.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logrdbroker.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_LogPacket;
using velmor::_LogRDBroker;

constexpr int kThreads = 8;
constexpr int kLines = 400;

// A service that records each line's text; a line starting with "echo" is logged back
// through the broker from inside the intake, as an output that logs would.
class RecordingService final : public velmor::_ILogRDService {
public:
    void _AddLR(const std::shared_ptr<_LogPacket>& logRec_) override {
        const std::string text = logRec_->_recToStr().value_or("");
        if (text.starts_with("echo "))
            _LogRDBroker::_GetInstance()->_PutLR(velmor::_LogValue(text.substr(5)));
        std::lock_guard lock(mtx);
        lines.push_back(text);
    }
    void _FlushBacklog(const velmor::_LogPacketList& backlog_, bool) override {
        for (const auto& rec : backlog_)
            _AddLR(rec);
    }
    std::mutex mtx;
    std::vector<std::string> lines;
};

TEST(LogRDBrokerRace, RacingFirstCallsGetOneValidBroker) {
    if (const auto old = _LogRDBroker::_GetInstance())
        old->_CleanUp();
    std::vector<std::shared_ptr<_LogRDBroker>> got(kThreads);
    velmor::test::RunTogether(kThreads, [&](int i) { got[static_cast<std::size_t>(i)] = _LogRDBroker::_GetInstance(); });
    for (const auto& broker : got)
        EXPECT_EQ(broker, got[0]);
    EXPECT_TRUE(got[0]->_isValid());
}

TEST(LogRDBrokerRace, EveryLineOnceInEachThreadsOrder) {
    if (const auto old = _LogRDBroker::_GetInstance())
        old->_CleanUp();
    const auto broker = _LogRDBroker::_GetInstance();
    const auto svc = std::make_shared<RecordingService>();
    broker->_AActivate();
    velmor::test::RunTogether(kThreads, [&](int t) {
        for (int i = 0; i < kLines; ++i) {
            const std::string line = std::to_string(t) + ":" + std::to_string(i);
            broker->_PutLR(velmor::_LogValue(i % 10 == 0 ? "echo " + line : line));
            if (t == 0 && i == kLines / 2)
                broker->_ADeactivate(false, false, svc);  // hand-over while others log
        }
    });
    // Each thread's lines in order; an echoed line's plain copy is logged from inside
    // the intake, so only the lines of the other nine in ten are ordered here.
    std::map<int, int> last;
    for (const std::string& text : svc->lines) {
        if (text.starts_with("echo "))
            continue;
        const int t = std::stoi(text.substr(0, text.find(':')));
        const int i = std::stoi(text.substr(text.find(':') + 1));
        if (i % 10 == 0)
            continue;
        EXPECT_GT(i, last.contains(t) ? last[t] : -1) << text;
        last[t] = i;
    }
    EXPECT_EQ(svc->lines.size(), static_cast<std::size_t>(kThreads * kLines + kThreads * kLines / 10));
    broker->_CleanUp();
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
