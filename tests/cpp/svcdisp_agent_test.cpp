// The dispatcher's delivery to a receiver agent written in C++, registered from C++:
// what each answer of the agent's push makes of the delivery (taken, refused and kept in
// the back log, refused by an agent that stopped meanwhile, given up), what the agent is
// handed, how often it is asked whether it operates, and that an agent with no queue of
// its own is given up at once. A message built in C++ reaches such an agent without a
// face being made for it.
#include <nanobind/nanobind.h>
#include <nanobind/eval.h>
#include <nanobind/stl/string.h>

#include "emblem_table_mgr.hpp"
#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifroutebroker.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcdisp.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routecard.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routefilter_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using velmor::_DispPushArgs;
using velmor::_EDispPushEnd;
using Code = velmor::_EFwErrorCode;

constexpr long long kReceiver = 501201;
constexpr long long kSender = 501200;

// The dispatcher running on a stand-in task, and a message of the application kind
// (pickled whole by the host) addressed to kReceiver.
constexpr const char* kDispPeers = R"py(
import sys
import types
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.afwfacility import _AbsFwService
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svcdisp import _SvcDispatcher
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.routefilter import _DispatchFilter
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.fwenvelopehdr import _FwEnvelopeHeader as H
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.iffwenvelope import _IFwEnvelope
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.msgconsts import (_EMessageChannel as Ch, _EMessageCluster as Cl,
                                                            _EMessageLabel as L, _EMessageType as T)

class DrivingTask:
    isRunning = True
    ceaseTLBState = types.SimpleNamespace(_isNone=True)
    def __getattr__(self, name):
        return None

class AppMsg(_IFwEnvelope):
    def __init__(self, receiverID):
        super().__init__()
        self.hdr = H(bSkipCheck_=True, typeID_=T.eTIntraProcess, channelID_=Ch.eChInterTask, clusterID_=Cl.eCDontCare,
                     labelID_=L.eLDontCare, senderID_=501200, receiverID_=receiverID)
    isValid = property(lambda self: self.hdr.isValid)
    isFwMsg = property(lambda self: False)
    isVmoMsg = property(lambda self: True)
    isInternalMsg = property(lambda self: False)
    uniqueID = property(lambda self: 7)
    header = property(lambda self: self.hdr)
    payload = property(lambda self: None)
    def AttachPayload(self, payld_):
        return None

# The host's pickler finds a class by its module's name.
sys.modules["svcdisp_agent_peers"] = types.ModuleType("svcdisp_agent_peers")
sys.modules["svcdisp_agent_peers"].AppMsg, AppMsg.__module__ = AppMsg, "svcdisp_agent_peers"

published = (_AbsRunnable._AbsRunnable__FwDispRbl, _AbsRunnable._ARBackLogItem._FwDispInst)

def start():
    _AbsFwService._CFwsTable._InitTable()
    d = _SvcDispatcher._GetInstance(bCreate_=True)
    d._AbsRunnable__ft = DrivingTask()
    return d

def stop(d):
    d.CleanUp()
    _AbsFwService._CFwsTable._CleanUpTable()
    _AbsRunnable._AbsRunnable__FwDispRbl, _AbsRunnable._ARBackLogItem._FwDispInst = published
)py";

// A receiver of C++ that answers each push as told and records what it was handed.
class PushingAgent final : public velmor::_IDispAgent {
public:
    PushingAgent(_EDispPushEnd answer_, bool bStopsOnPush_) : answer_(answer_), bStopsOnPush_(bStopsOnPush_) {}

    [[nodiscard]] bool _isOperating() const override {
        ++operatingAsks_;
        return operating_.load();
    }
    [[nodiscard]] bool _isFwAgent() const override { return false; }
    [[nodiscard]] bool _isXTaskAgent() const override { return true; }
    [[nodiscard]] std::optional<long long> _agentTaskID() const override { return kReceiver; }
    [[nodiscard]] std::optional<std::string> _agentName() const override { return "pushing"; }

    // What a push was handed, read during the call: the arguments are borrowed for it.
    // The face only when the message is no application message read in C++, which an
    // agent of C++ needs no face of.
    struct Handed {
        PyObject* msg;
        const velmor::_XMsgCoreImpl* xmsg;
        bool bDumpIsBytes;
        bool bNoPayloadNorCallback;
    };

    [[nodiscard]] _EDispPushEnd _PushMessage(const _DispPushArgs& args_) const override {
        const velmor::_XMsgCoreImpl* xmsg = args_.msg.plain().xmsg().get();
        pushes_.push_back({xmsg != nullptr ? nullptr : args_.msg.face(), xmsg, PyBytes_Check(args_.msgDump) != 0,
                           args_.pldDump == Py_None && args_.callback == Py_None});
        if (bStopsOnPush_)
            operating_.store(false);
        return answer_;
    }

    [[nodiscard]] const std::vector<Handed>& pushes() const { return pushes_; }
    [[nodiscard]] int TakeOperatingAsks() const { return operatingAsks_.exchange(0); }

private:
    const _EDispPushEnd answer_;
    const bool bStopsOnPush_;
    mutable std::atomic<bool> operating_{true};
    mutable std::atomic<int> operatingAsks_{0};
    mutable std::vector<Handed> pushes_;  // one delivering thread in these tests
};

// An agent of C++ with no queue of its own: the interface's push.
class QueuelessAgent final : public velmor::_IDispAgent {
public:
    [[nodiscard]] bool _isOperating() const override { return true; }
    [[nodiscard]] bool _isFwAgent() const override { return false; }
    [[nodiscard]] bool _isXTaskAgent() const override { return true; }
    [[nodiscard]] std::optional<long long> _agentTaskID() const override { return kReceiver; }
    [[nodiscard]] std::optional<std::string> _agentName() const override { return "queueless"; }
};

// A receiver that stops operating only on an end it announces, counting the questions.
class AnnouncingAgent final : public velmor::_IDispAgent {
public:
    std::atomic<bool> operating{true};
    mutable std::atomic<int> asked{0};

    [[nodiscard]] bool _isOperating() const override {
        asked.fetch_add(1);
        return operating.load();
    }
    [[nodiscard]] bool _announcesItsEnd() const override { return true; }
    [[nodiscard]] bool _isFwAgent() const override { return false; }
    [[nodiscard]] bool _isXTaskAgent() const override { return true; }
    [[nodiscard]] std::optional<long long> _agentTaskID() const override { return kReceiver; }
    [[nodiscard]] std::optional<std::string> _agentName() const override { return "announcing"; }
};

class SvcDispAgent : public testing::Test {
protected:
    void SetUp() override {
        peers_ = velmor::test::RunPython(kDispPeers);
        face_ = peers_["start"]();
        disp_ = velmor::_FwObjectOf<velmor::_SvcDispatcher>(face_);
        ASSERT_NE(disp_, nullptr);
    }
    void TearDown() override { (void)peers_["stop"](face_); }

    [[nodiscard]] bool Register(const std::shared_ptr<velmor::_IDispAgent>& agent_) {
        const nb::object filter = peers_["_DispatchFilter"].attr("CreateDispatchFilter")();
        return disp_->_ChangeAgentDispatchFilter(face_, velmor::_DispatchFilterOf(filter), agent_, {}, true);
    }
    [[nodiscard]] nb::object Message() { return peers_["AppMsg"](kReceiver); }

    nb::dict peers_;
    nb::object face_;
    std::shared_ptr<velmor::_SvcDispatcher> disp_;
};

std::string Reported(Code code_) {
    return "ERR " + std::to_string(velmor::toSInt(code_));
}

struct PushCase {
    const char* name;
    _EDispPushEnd answer;
    bool bStopsOnPush;
    bool delivered;                               // the dispatcher's answer
    std::vector<long long> waiting;               // the receivers in the back log after it
    std::optional<long long> failedPushes;        // the retry map's count for the receiver
    std::vector<Code> reports;
    // Whether the agent operates, asked by the look-up and once before the push; again
    // only after a refusal, which may come from an agent that stopped since.
    int operatingAsks;
};
const PushCase kPushCases[] = {
    {"Taken", _EDispPushEnd::eOK, false, true, {}, std::nullopt, {}, 2},
    {"RefusedKeptInTheBackLog", _EDispPushEnd::eNOK, false, true, {kReceiver}, 1, {}, 3},
    {"RefusedByAnAgentThatStopped", _EDispPushEnd::eNOK, true, false, {}, 1, {Code::UE_00152}, 3},
    {"GivenUp", _EDispPushEnd::eAbort, false, false, {}, 1, {Code::UE_00152}, 2},
};
class SvcDispAgentPush : public SvcDispAgent, public testing::WithParamInterface<PushCase> {};

TEST_P(SvcDispAgentPush, AnswerDecidesTheDelivery) {
    const PushCase& c = GetParam();
    const auto agent = std::make_shared<PushingAgent>(c.answer, c.bStopsOnPush);
    ASSERT_TRUE(Register(agent));
    const nb::object msg = Message();
    (void)agent->TakeOperatingAsks();  // the registration's
    velmor::test::ReportCapture capture;
    EXPECT_EQ(disp_->_DispatchMessage(face_, msg), c.delivered);
    EXPECT_EQ(agent->TakeOperatingAsks(), c.operatingAsks);
    ASSERT_EQ(agent->pushes().size(), 1U);
    const PushingAgent::Handed& handed = agent->pushes().front();
    EXPECT_EQ(handed.msg, msg.ptr());
    EXPECT_TRUE(handed.bDumpIsBytes);
    EXPECT_TRUE(handed.bNoPayloadNorCallback);
    EXPECT_EQ(disp_->_pendingReceivers(), c.waiting);
    EXPECT_EQ(disp_->_failedPushes(kReceiver), c.failedPushes);
    std::vector<std::string> expected;
    for (const Code code : c.reports)
        expected.push_back(Reported(code));
    EXPECT_EQ(capture.Reports(), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SvcDispAgentPush, testing::ValuesIn(kPushCases),
                         [](const testing::TestParamInfo<PushCase>& p) { return std::string(p.param.name); });

TEST_F(SvcDispAgent, AMessageBuiltInCppReachesAnAgentOfCppWithoutAFace) {
    const auto agent = std::make_shared<PushingAgent>(_EDispPushEnd::eOK, false);
    ASSERT_TRUE(Register(agent));
    auto mgr = std::make_shared<velmor::test::EmblemTableMgr>();
    (void)mgr->Add({"Sender", kSender, true, true}, true);
    (void)mgr->Add({"Receiver", kReceiver, true, false});
    const velmor::test::PublishedMgr published(mgr);
    auto header = std::make_shared<velmor::_XMsgHeaderImpl>();
    header->_Construct(velmor::_MsgID::Int(9), velmor::_MsgID::Int(7), velmor::_MsgID::Int(kReceiver), velmor::_MsgID::Int(kSender),
                       false);
    auto msg = std::make_shared<velmor::_XMsgCoreImpl>();
    msg->_Construct(nb::int_(42), header, nb::none());
    ASSERT_TRUE(msg->isValid());
    const velmor::_MsgInTransit transit(msg);
    EXPECT_TRUE(disp_->_DispatchMessage(face_, transit));
    ASSERT_EQ(agent->pushes().size(), 1U);
    EXPECT_EQ(agent->pushes().front().xmsg, msg.get());
    EXPECT_FALSE(msg->_PyFaceLink().IsBound());  // a face made on the way would live as long as transit
    msg->CleanUp();
}

// A dump kept for several receivers becomes bytes of its own, whatever buffer it came as.
TEST_F(SvcDispAgent, ADumpOfAnotherBufferKindBecomesBytes) {
    for (const char* source : {"bytearray(b'dump')", "memoryview(b'dump')"}) {
        const nb::object dump = velmor::_DispPlainBytes(nb::eval(nb::str(source), peers_));
        ASSERT_TRUE(PyBytes_CheckExact(dump.ptr())) << source;
        EXPECT_EQ(nb::cast<std::string>(nb::str(dump.attr("decode")())), "dump") << source;
        EXPECT_EQ(Py_REFCNT(dump.ptr()), 1) << source;
    }
}

TEST_F(SvcDispAgent, AnAgentWithoutQueueIsGivenUp) {
    ASSERT_TRUE(Register(std::make_shared<QueuelessAgent>()));
    velmor::test::ReportCapture capture;
    EXPECT_FALSE(disp_->_DispatchMessage(face_, Message()));
    EXPECT_EQ(disp_->_failedPushes(kReceiver), 1);
    EXPECT_EQ(capture.Reports(), std::vector<std::string>{Reported(Code::UE_00152)});
}

// A registration after an end asks the agents named ended since (a runnable's clean-up
// names its agent), not every registered one, and drops the named agent's card: a
// task's start costs the same among any number of registered tasks.
TEST_F(SvcDispAgent, ARegistrationAsksOnlyTheAgentsNamedEnded) {
    constexpr int kAgents = 100;
    std::vector<std::shared_ptr<AnnouncingAgent>> agents;
    for (int i = 0; i < kAgents; ++i) {
        agents.push_back(std::make_shared<AnnouncingAgent>());
        ASSERT_TRUE(Register(agents.back()));
    }
    const auto asked = [&] {
        int sum = 0;
        for (const auto& agent : agents)
            sum += agent->asked.exchange(0);
        return sum;
    };
    agents[3]->operating = false;
    velmor::_DispAgentEnds::NoteEndOf(agents[3]->_agentIdentity());
    (void)asked();
    ASSERT_TRUE(Register(std::make_shared<AnnouncingAgent>()));
    EXPECT_EQ(asked(), 1);
    ASSERT_TRUE(Register(std::make_shared<AnnouncingAgent>()));
    EXPECT_EQ(agents[3]->asked.load(), 0) << "the ended agent's card stayed";
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
