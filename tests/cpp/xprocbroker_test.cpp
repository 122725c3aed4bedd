// The process agent's record rules over a fake link: which reports it accepts and what
// they overwrite, the terminal state kept without a report, a link without state,
// detach, clean-up and terminate with the release of a link dropped before its end,
// join and start through the link, the exit-code texts and the neutral answers of an
// agent that never took a link.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/api/xprocbroker.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsfault_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocessphase_py.hpp"
#include "velmorrte/_zolng/_rfwg/gbindaa_py.hpp"
#include "velmorrte/module_paths.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using namespace nb::literals;
using namespace velmor;
using S = _EPState;

// The report a fake link hands its agent when it evaluates an end.
struct Report {
    S tst;
    nb::object xc;
    nb::object sd;
};

// A link that answers as told and counts what the agent asks of it. Like the real one,
// it reports an end to its agent while it evaluates and is released after a terminal state.
class FakeLink final : public _IXPAgentLink {
public:
    _XProcessAgent* agent = nullptr;
    std::optional<S> state = S::ePInitialized;
    std::optional<Report> report;  // handed over at the next evaluation, once
    bool valid = true;
    bool joinAnswer = true;
    bool evaluatesDuringJoin = false;  // as the process manager's cycle may while a join waits
    long long uid = 2001;  // 0: not yet confirmed by the process manager
    int gets = 0, starts = 0, joins = 0, terminates = 0, detaches = 0, cleanUps = 0, fwEnds = 0;

    bool isValid() override { return valid; }
    nb::object _processName() override { return nb::str(state == S::ePInitialized ? "asked" : "started"); }
    nb::object _processAliasName() override { return nb::str("fake_1"); }
    nb::object _processPID() override { return state == S::ePInitialized ? nb::none() : nb::object(nb::int_(4242)); }
    nb::object _xprocessUID() override { return nb::int_(uid); }
    std::optional<S> _GetPState() override {
        ++gets;
        return Evaluate();
    }
    bool _StartProcess(nb::args, nb::kwargs) override {
        ++starts;
        if (state != S::ePInitialized)
            return false;
        state = S::ePRunning;
        return true;
    }
    bool _JoinProcess(nb::handle) override {
        ++joins;
        if (evaluatesDuringJoin)
            (void)Evaluate();
        return joinAnswer;
    }
    bool _TerminateProcess() override {
        ++terminates;
        if (state != S::ePRunning)
            return false;
        state = S::ePTermByCmd;
        report = Report{S::ePTermByCmd, nb::int_(-SIGTERM), nb::none()};
        (void)Evaluate();
        return true;
    }
    std::optional<S> _DetachFromFW() override {
        ++detaches;
        valid = false;
        return state;
    }
    // As the real link at the framework's end: a running child is terminated.
    void _SignalFwEnd(std::chrono::steady_clock::time_point) override {}
    std::optional<S> _EndWithFW() override {
        ++fwEnds;
        if (state == S::ePRunning) {
            state = S::ePTermByCmd;
            report = Report{S::ePTermByCmd, nb::int_(-SIGTERM), nb::none()};
        }
        const std::optional<S> res = Evaluate();
        valid = false;
        return res;
    }
    void CleanUp() override {
        ++cleanUps;
        valid = false;
    }

private:
    std::optional<S> Evaluate() {
        if (report && agent != nullptr) {
            const Report r = std::exchange(report, std::nullopt).value();
            agent->_OnPTerminated(r.tst, r.xc, r.sd);
        }
        if (state && _IsPTerminated(*state))
            valid = false;
        return state;
    }
};

// An agent holding a fake link, and the registry's process exceptions as a recorder.
class XProcAgentRecord : public testing::Test {
protected:
    static void SetUpTestSuite() {
        (void)nb::module_::import_(modpath::xprocbroker);
        if (ns_ != nullptr)
            return;  // each suite of the fixture sets up once
        ns_ = new nb::dict(test::RunPython(R"(
class ApiProcessException:
    def __init__(self, xcp):
        self.xcp = xcp
)"));
    }
    void SetUp() override {
        for (const char* slot : {"_CPTException", "_CPTWrappedException"})
            nb::setattr(_GImpDpyClass(), slot, (*ns_)["ApiProcessException"]);
        link->agent = agent.get();
        agent->_Adopt(link);
    }
    void TearDown() override {
        for (const char* slot : {"_CPTException", "_CPTWrappedException"})
            nb::setattr(_GImpDpyClass(), slot, nb::none());
    }

    // A report of the end, handed over at the link's next evaluation.
    void Ends(S tst_, nb::object xc_, nb::object sd_) {
        link->state = tst_;
        link->report = Report{tst_, std::move(xc_), std::move(sd_)};
    }
    static nb::object ExchangeException(int code_) {
        return _PxsTSExceptionClass()("msg_"_a = "child failed", "code_"_a = code_);
    }
    static nb::object Str(const char* text_) { return nb::str(text_); }
    [[nodiscard]] bool Start() { return agent->_Start(nb::borrow<nb::args>(nb::tuple()), nb::borrow<nb::kwargs>(nb::dict())); }

    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    std::shared_ptr<_XProcessAgent> agent = std::make_shared<_XProcessAgent>();
    static inline nb::dict* ns_ = nullptr;  // kept for the process: one interpreter
};

TEST_F(XProcAgentRecord, ReportWhileTheLinkIsHeldIsRecordedAndDropsTheLink) {
    Ends(S::ePDone, nb::int_(0), Str("data"));
    EXPECT_TRUE(agent->_isDone());
    EXPECT_FALSE(agent->_isAttachedToFW());
    EXPECT_TRUE(agent->_isStarted());
    EXPECT_TRUE(agent->_isTerminated());
    EXPECT_EQ(nb::cast<int>(agent->_xprocessExitCode()), 0);
    EXPECT_EQ(nb::cast<std::string>(agent->_xprocessSuppliedData()), "data");
    EXPECT_TRUE(agent->_xprocessException().is_none());
    EXPECT_EQ(link->gets, 1);  // answered from the record since
}

TEST_F(XProcAgentRecord, OrdinaryReportAfterTheFirstChangesNothing) {
    Ends(S::ePDone, nb::int_(0), Str("data"));
    ASSERT_TRUE(agent->_isDone());
    agent->_OnPTerminated(S::ePFailed, nb::int_(9), Str("late"));
    EXPECT_TRUE(agent->_isDone());
    EXPECT_EQ(nb::cast<int>(agent->_xprocessExitCode()), 0);
    EXPECT_EQ(nb::cast<std::string>(agent->_xprocessSuppliedData()), "data");
}

TEST_F(XProcAgentRecord, TerminationByCommandAfterTheDropOverwritesCodeAndStateAndKeepsTheData) {
    Ends(S::ePDone, nb::int_(0), Str("data"));
    ASSERT_TRUE(agent->_isDone());
    const nb::object xcp = ExchangeException(55);
    agent->_OnPTerminated(S::ePTermByCmd, nb::int_(-SIGTERM), xcp);
    EXPECT_TRUE(agent->_isTerminatedByCmd());
    EXPECT_FALSE(agent->_isDone());
    EXPECT_EQ(nb::cast<int>(agent->_xprocessExitCode()), -SIGTERM);
    EXPECT_EQ(nb::cast<std::string>(agent->_xprocessSuppliedData()), "data");
    EXPECT_TRUE(agent->_xprocessException().attr("xcp").is(xcp));
}

TEST_F(XProcAgentRecord, ExchangeExceptionBecomesTheApiExceptionAndLeavesNoData) {
    const nb::object xcp = ExchangeException(55);
    Ends(S::ePFailed, nb::int_(55), xcp);
    EXPECT_TRUE(agent->_isFailed());
    EXPECT_TRUE(agent->_xprocessSuppliedData().is_none());
    EXPECT_TRUE(agent->_xprocessException().attr("xcp").is(xcp));
}

TEST_F(XProcAgentRecord, StateThatIsNotTerminalIsNoReport) {
    link->state = S::ePRunning;
    agent->_OnPTerminated(S::ePRunning, nb::int_(0), Str("data"));
    EXPECT_TRUE(agent->_isAttachedToFW());
    EXPECT_FALSE(agent->_isTerminated());
    EXPECT_TRUE(agent->_isRunning());
    EXPECT_TRUE(agent->_xprocessExitCode().is_none());
}

TEST_F(XProcAgentRecord, TerminalStateWithoutReportIsKeptWhileTheLinkStays) {
    link->state = S::ePFailed;
    EXPECT_TRUE(agent->_isFailed());
    EXPECT_TRUE(agent->_isAttachedToFW());
    EXPECT_TRUE(agent->_xprocessExitCode().is_none());
    EXPECT_FALSE(agent->_isRunning());
    EXPECT_EQ(link->gets, 1);
    EXPECT_TRUE(agent->_Join(nb::none()));
    EXPECT_EQ(link->joins, 0);
}

// A held link answers no state while the lifecycle is outside its normal mode: its child
// may still run, so the agent claims no end; a link gone invalid has nothing to end.
TEST_F(XProcAgentRecord, LinkWithoutStateRecordsNothingAndIsAskedAgain) {
    link->state = std::nullopt;
    EXPECT_FALSE(agent->_isStarted());
    EXPECT_FALSE(agent->_isTerminated());
    for (bool (_XProcessAgent::*pred)() : {&_XProcessAgent::_isRunning, &_XProcessAgent::_isDone, &_XProcessAgent::_isFailed,
                                           &_XProcessAgent::_isTerminatedByCmd})
        EXPECT_FALSE(((*agent).*pred)());
    EXPECT_EQ(link->gets, 6);
    EXPECT_TRUE(agent->_isAttachedToFW());
    link->valid = false;
    EXPECT_TRUE(agent->_isTerminated());
}

// Detach by the link's last state and by what was recorded before.
struct DetachCase {
    const char* name;
    std::optional<S> lastState;
    bool bReportFirst;
    bool isDone, isStarted;
    int exitCode;
    int detaches;
};
const DetachCase kDetachCases[] = {
    {"WhileRunning", S::ePRunning, false, false, false, 51, 1},
    {"AfterAnUnseenEnd", S::ePDone, false, true, true, 51, 1},
    {"WithoutState", std::nullopt, false, false, false, 51, 1},
    {"AfterAReport", S::ePDone, true, true, true, 0, 0},
};

class XProcAgentDetach : public XProcAgentRecord, public testing::WithParamInterface<DetachCase> {};

TEST_P(XProcAgentDetach, RecordsWhatIsLeftOnce) {
    const DetachCase& c = GetParam();
    link->state = c.lastState;
    if (c.bReportFirst) {
        Ends(S::ePDone, nb::int_(0), Str("data"));
        ASSERT_TRUE(agent->_isDone());
    }
    agent->_DetachFromFW();
    agent->_DetachFromFW();
    EXPECT_EQ(link->detaches, c.detaches);
    EXPECT_FALSE(agent->_isAttachedToFW());
    EXPECT_TRUE(agent->_isTerminated());
    EXPECT_EQ(agent->_isStarted(), c.isStarted);
    EXPECT_EQ(agent->_isDone(), c.isDone);
    EXPECT_FALSE(agent->_isRunning());
    EXPECT_EQ(nb::cast<int>(agent->_xprocessExitCode()), c.exitCode);
    EXPECT_EQ(agent->_Join(nb::none()), c.isStarted);  // true only for a recorded end
}

INSTANTIATE_TEST_SUITE_P(Table, XProcAgentDetach, testing::ValuesIn(kDetachCases),
                         [](const testing::TestParamInfo<DetachCase>& p) { return std::string(p.param.name); });

// The framework's end by the link's state and by what was recorded before: a child
// still running is terminated and recorded so, one never started is detached.
struct FwEndCase {
    const char* name;
    S lastState;
    bool bReportPending;
    bool bReportFirst;
    bool isTermByCmd, isDone;
    int exitCode;
    int fwEnds, detaches;
};
const FwEndCase kFwEndCases[] = {
    {"WhileRunning", S::ePRunning, false, false, true, false, -SIGTERM, 1, 0},
    {"EndSeenAtTheLastLook", S::ePDone, true, false, false, true, 0, 1, 0},
    {"NeverStarted", S::ePInitialized, false, false, false, false, 51, 1, 1},
    {"AfterAReport", S::ePDone, false, true, false, true, 0, 0, 0},
};

class XProcAgentFwEnd : public XProcAgentRecord, public testing::WithParamInterface<FwEndCase> {};

TEST_P(XProcAgentFwEnd, RecordsTheEndItReachesOnce) {
    const FwEndCase& c = GetParam();
    if (c.bReportFirst) {
        Ends(S::ePDone, nb::int_(0), Str("data"));
        ASSERT_TRUE(agent->_isDone());
    }
    if (c.bReportPending)
        Ends(c.lastState, nb::int_(0), Str("data"));
    link->state = c.lastState;
    agent->_EndWithFW();
    agent->_EndWithFW();
    EXPECT_EQ(link->fwEnds, c.fwEnds);
    EXPECT_EQ(link->detaches, c.detaches);
    EXPECT_FALSE(agent->_isAttachedToFW());
    EXPECT_TRUE(agent->_isTerminated());
    EXPECT_EQ(agent->_isTerminatedByCmd(), c.isTermByCmd);
    EXPECT_EQ(agent->_isDone(), c.isDone);
    EXPECT_EQ(nb::cast<int>(agent->_xprocessExitCode()), c.exitCode);
}

INSTANTIATE_TEST_SUITE_P(Table, XProcAgentFwEnd, testing::ValuesIn(kFwEndCases),
                         [](const testing::TestParamInfo<FwEndCase>& p) { return std::string(p.param.name); });

TEST_F(XProcAgentRecord, CleanUpBeforeAnyReportReleasesTheLinkAndAnswersFromTheEmptyRecord) {
    link->state = S::ePRunning;
    agent->CleanUp();
    EXPECT_EQ(link->cleanUps, 1);
    EXPECT_FALSE(link->valid);
    EXPECT_FALSE(agent->_isRunning());
    EXPECT_FALSE(agent->_isStarted());
    EXPECT_TRUE(agent->_isTerminated());
    EXPECT_TRUE(agent->_xprocessExitCode().is_none());
    EXPECT_FALSE(agent->_isInvalid());  // clean-up leaves a valid agent valid
    EXPECT_FALSE(Start());
    EXPECT_EQ(link->starts, 0);
}

TEST_F(XProcAgentRecord, CleanUpAfterAReportKeepsTheRecordAndLeavesTheReleasedLinkAlone) {
    Ends(S::ePDone, nb::int_(0), Str("data"));
    ASSERT_TRUE(agent->_isDone());
    agent->CleanUp();
    EXPECT_EQ(link->cleanUps, 0);
    EXPECT_TRUE(agent->_isDone());
    EXPECT_EQ(nb::cast<std::string>(agent->_xprocessSuppliedData()), "data");
}

TEST_F(XProcAgentRecord, TerminateBeforeTheStartReleasesTheLinkAndIsSentOnce) {
    EXPECT_FALSE(agent->_Terminate());
    EXPECT_EQ(link->cleanUps, 1);
    EXPECT_FALSE(agent->_Terminate());
    EXPECT_EQ(link->terminates, 1);
    EXPECT_FALSE(Start());
    EXPECT_FALSE(agent->_Join(nb::int_(10)));
    EXPECT_FALSE(agent->_isAttachedToFW());
}

TEST_F(XProcAgentRecord, TerminateOfARunningChildRecordsTheReportThatFollowsTheDrop) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(agent->_Terminate());
    EXPECT_TRUE(agent->_isTerminatedByCmd());
    EXPECT_EQ(nb::cast<int>(agent->_xprocessExitCode()), -SIGTERM);
    EXPECT_EQ(link->cleanUps, 0);  // the link released itself after the end
    EXPECT_FALSE(agent->_Terminate());
    EXPECT_EQ(link->terminates, 1);
}

TEST_F(XProcAgentRecord, StartCopiesTheIdentityOnceAndJoinGoesThroughTheLink) {
    EXPECT_TRUE(agent->_xprocessPID().is_none());
    EXPECT_EQ(nb::cast<std::string>(agent->_xprocessName()), "asked");
    ASSERT_TRUE(Start());
    EXPECT_EQ(nb::cast<int>(agent->_xprocessPID()), 4242);
    EXPECT_EQ(nb::cast<std::string>(agent->_xprocessName()), "started");
    EXPECT_FALSE(Start());
    EXPECT_EQ(nb::cast<int>(agent->_xprocessPID()), 4242);
    link->joinAnswer = false;
    EXPECT_FALSE(agent->_Join(nb::float_(0.25)));
    EXPECT_EQ(link->joins, 1);
    const std::string text = nb::cast<std::string>(agent->_ToStringText());
    EXPECT_EQ(text, "XProcessAgent[uid=2001, alias=fake_1, name=started, pid=4242, exitCode=-, state=-]");
}

// The link lets go once the end is evaluated and then answers no: a join that began while
// the child ran still ends true, and a join that merely ran out does not.
TEST_F(XProcAgentRecord, JoinIsTrueForAnEndRecordedWhileItWaited) {
    ASSERT_TRUE(Start());
    link->joinAnswer = false;
    link->evaluatesDuringJoin = true;
    EXPECT_FALSE(agent->_Join(nb::float_(0.25)));  // still running
    Ends(S::ePDone, nb::int_(0), Str("data"));
    EXPECT_TRUE(agent->_Join(nb::float_(0.25)));
    EXPECT_TRUE(agent->_isDone());
}

TEST(XProcAgentText, UnconfirmedUidShowsAsNone) {
    (void)nb::module_::import_(modpath::xprocbroker);
    auto link = std::make_shared<FakeLink>();
    link->uid = 0;
    _XProcessAgent agent;
    agent._Adopt(link);
    EXPECT_FALSE(agent._isInvalid());
    EXPECT_EQ(nb::cast<std::string>(agent._ToStringText()),
              "XProcessAgent[uid=None, alias=fake_1, name=asked, pid=-, exitCode=-, state=-]");
}

// The exit code as text, whatever the end recorded it from.
struct ExitTextCase {
    const char* name;
    int code;
    const char* text;
};
const ExitTextCase kExitTextCases[] = {
    {"Success", 0, "0:Success"},
    {"PlainCode", 1, "1"},
    {"DetachedCode", 51, "51:DetachedFromFW"},
    {"TerminateSignal", -SIGTERM, "-15:SIGTERM"},
    {"KillSignal", -SIGKILL, "-9:SIGKILL"},
};

class XProcAgentExitText : public XProcAgentRecord, public testing::WithParamInterface<ExitTextCase> {};

TEST_P(XProcAgentExitText, FollowsTheExchangeIds) {
    const ExitTextCase& c = GetParam();
    EXPECT_EQ(nb::cast<std::string>(agent->_xprocessExitCodeAsStr()), "None");
    Ends(S::ePFailed, nb::int_(c.code), nb::none());
    ASSERT_TRUE(agent->_isFailed());
    EXPECT_EQ(nb::cast<std::string>(agent->_xprocessExitCodeAsStr()), c.text);
    EXPECT_NE(nb::cast<std::string>(agent->_ToStringText()).find(std::string("exitCode=") + c.text + ", state=PFailed(done=False)"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, XProcAgentExitText, testing::ValuesIn(kExitTextCases),
                         [](const testing::TestParamInfo<ExitTextCase>& p) { return std::string(p.param.name); });

TEST(XProcAgentInvalid, NeverAdoptedAnswersNeutrallyAndIgnoresReports) {
    (void)nb::module_::import_(modpath::xprocbroker);
    _XProcessAgent agent;
    agent._OnPTerminated(S::ePTermByCmd, nb::int_(0), nb::none());
    agent._DetachFromFW();
    EXPECT_TRUE(agent._isInvalid());
    EXPECT_FALSE(agent._isAttachedToFW() || agent._isStarted() || agent._isTerminated() || agent._isTerminatedByCmd());
    EXPECT_TRUE(agent._xprocessExitCode().is_none() && agent._xprocessExitCodeAsStr().is_none());
    EXPECT_FALSE(agent._Join(nb::none()) || agent._Terminate());
    EXPECT_EQ(nb::cast<std::string>(agent._ToStringText()),
              "XProcessAgent[uid=-, alias=-, name=-, pid=-, exitCode=-, state=-]");
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
