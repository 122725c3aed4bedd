// The message director against doubles: the API director's access point, the sending
// task's hand-over and the payload factory through the director's seams, application
// task objects with configurations in Python, and a task manager answering from emblems.
// One table walks the send-request processing (refusals with code and text, the quiet
// ones, the label and cluster admission with auto-creation on and off, the payload
// kinds); a second the hand-over outcomes; the rest the director's own paths.
#include <nanobind/nanobind.h>

#include <nanobind/eval.h>
#include <nanobind/stl/string.h>

#include "emblem_table_mgr.hpp"
#include "embedded_python.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgseams.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/msgclustermap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelope.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using namespace velmor;
using Reports = std::vector<std::string>;
using C = _EFwErrorCode;

// The Python world spells these ids out as literals, as do the table's expressions, so a change
// here has to be made there too.
constexpr long long kSelf = 501003;
constexpr long long kPeer = 501004;

// A report as its printed line shows it: the signed code.
std::string Err(C code_) {
    return std::to_string(toSInt(code_));
}

// The lines printed while it lives, texts included: the reports' own capture keeps
// only their codes.
class XdirLines {
public:
    // The current stream is saved before the swap. Whatever a test prints while preparing must
    // come before this object is built, or it would count among the reports.
    XdirLines() : saved_(Sys().attr("stdout")), buffer_(nb::module_::import_("io").attr("StringIO")()) {
        Sys().attr("stdout") = buffer_;
    }
    // Runs on an early return from a failed ASSERT as well, so a failing test does not leave the
    // next one printing into a dead buffer.
    ~XdirLines() { Sys().attr("stdout") = saved_; }
    // A copy would put the saved stream back a second time, possibly while the other object still
    // captures.
    XdirLines(const XdirLines&) = delete;
    XdirLines& operator=(const XdirLines&) = delete;

    // Reads the whole buffer on each call and does not empty it, so a later call returns the
    // earlier lines again plus the new ones. Only lines that begin with a bracket count: from
    // "[a\nb\n" the result is "[a", and the continuation "b" is dropped.
    [[nodiscard]] Reports Reports_() const {
        Reports lines;
        const std::string all = nb::cast<std::string>(buffer_.attr("getvalue")());
        std::size_t pos = 0;
        while (pos < all.size()) {
            const std::size_t end = all.find('\n', pos);
            const std::string line = all.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            if (!line.empty() && line.front() == '[')
                lines.push_back(line);
            // A last line without a newline has no end position; moving to the buffer's size then
            // ends the loop instead of wrapping around.
            pos = end == std::string::npos ? all.size() : end + 1;
        }
        return lines;
    }

private:
    static nb::module_ Sys() { return nb::module_::import_("sys"); }
    nb::object saved_;
    nb::object buffer_;
};

// The doubles and what they answer; w is the state the seams read.
const char* const kXdirWorld = R"(
from velmorrte.api import IPayload, IXPayload, IRCTask, EXmsgPredefinedID as E
from velmorrte._zoln._rfw.fwssys.assys.ifs.ifxtasks import _IXTask
from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.routeregistry import _MsgClusterMap

class Cfg:
    def __init__(self, xq=True, iq=True):
        self.isExternalQueueEnabled, self.isInternalQueueEnabled = xq, iq

class XT(_IXTask):
    def __init__(self, uid, xq=True, iq=True, running=True):
        self.uid, self.cfg, self.running = uid, Cfg(xq, iq), running
        self.stopping = self.canceling = self.detached = False
        self.error = None
    taskUID = property(lambda s: s.uid)
    taskConfig = property(lambda s: s.cfg)
    isRunning = property(lambda s: s.running)
    isStopping = property(lambda s: s.stopping)
    isCanceling = property(lambda s: s.canceling)
    isDetachedFromFW = property(lambda s: s.detached)
    currentError = property(lambda s: s.error)

class RC(IRCTask):
    taskUID = property(lambda s: 501004)

class XPayload(IXPayload):
    # As the runtime's payload object: a copy of the dictionary, marshaled.
    def __init__(self, cont, drop=0):
        self.c = dict(list(cont.items())[drop:])
        self.detached = 0
    isValidPayload = property(lambda s: s.c is not None)
    numParameters = property(lambda s: len(s.c or ()))
    isMarshalingRequired = property(lambda s: True)
    def DetachContainer(self):
        self.detached += 1
        c, self.c = self.c, None
        return c

def lacking_first(cont):
    return dict(list(cont.items())[1:])

class Pld(IPayload):
    def __init__(self, valid=True, custom=False, n=1):
        self.valid, self.custom, self.n = valid, custom, n
    isValidPayload = property(lambda s: s.valid)
    numParameters = property(lambda s: s.n)
    isCustomMarshalingRequired = property(lambda s: s.custom)

class XPld(Pld, IXPayload):
    def DetachContainer(self):
        return None

def fresh():
    snd = XT(501003)
    w.clear()
    w.update(directed=True, errorFree=True, cur=snd, answer=True, hmcp="whole", sent=[], made=[],
             tasks={t.uid: t for t in (snd, XT(501004), XT(501005, running=False), XT(501006, xq=False))})
    return snd

w = {}
)";

// All snippets run in this one namespace. A name that one of them sets, such as snd or m, is there
// for the next and stays until it is overwritten, also across tests.
nb::dict& XdirNs() {
    static nb::dict* ns = new nb::dict(test::RunPython(kXdirWorld));  // kept for the process
    return *ns;
}
// Looked up anew on each call, and fresh() refills the same dictionary in place, so the seams and
// the tests see one state.
nb::dict XdirWorld() {
    return nb::borrow<nb::dict>(XdirNs()["w"]);
}
// Evaluates one expression. A Python exception leaves as a C++ exception and fails the test that
// asked.
nb::object XdirEval(const std::string& expr_) {
    return nb::eval(nb::str(expr_.c_str()), XdirNs());
}
// Cases without preparation pass an empty string, which is skipped.
void XdirExec(const std::string& stmt_) {
    if (!stmt_.empty())
        nb::exec(nb::str(stmt_.c_str()), XdirNs());
}

// 0: no shutdown; 1: under way; 2: starts after the first question.
std::atomic<int> xdirShutdownMode{0};
// Counts how often the run state was asked. The request test sets it back to 0 before each send,
// because mode 2 depends on which question is the first.
std::atomic<int> xdirShutdownAsked{0};
class XdirRunState : public _HCSLZ {
public:
    // fetch_add returns the count before the increment. In mode 2 the first question therefore
    // sees 0 and answers false, the second sees 1 and answers true: a send gets past the gate at
    // its start and meets the shutdown later, when it finds its receiver not running.
    [[nodiscard]] bool _HMLZAC() const override {
        const int asked = xdirShutdownAsked.fetch_add(1);
        const int mode = xdirShutdownMode.load();
        return mode == 1 || (mode == 2 && asked > 0);
    }
};

// The lambdas read w when they are called, not when they are installed. One installation per suite
// is enough, and a case's preparation still changes the answers.
void XdirInstallSeams() {
    _SetXMsgApiPoint({.isFwApiDirected = [] { return nb::cast<bool>(XdirWorld()["directed"]); },
                      .isLcErrorFree = [] { return nb::cast<bool>(XdirWorld()["errorFree"]); },
                      .getCurXTask = [] { return nb::object(XdirWorld()["cur"]); },
                      .getXTask = [](nb::handle uid_) -> nb::object {
                          // dict.get answers None for an unknown id, which is how the director
                          // learns that there is no such task; indexing would raise KeyError
                          // instead.
                          return nb::borrow<nb::dict>(XdirWorld()["tasks"]).attr("get")(uid_);
                      }});
    _SetXMsgHooks({.appTaskSendXMsg = [](nb::handle tx_, const _MsgInTransit& msg_, const _XMsgSenderTaken&) -> nb::object {
                       const nb::dict w = XdirWorld();
                       const nb::object xmsg_ = nb::borrow(msg_.Face());
                       // Validity and receiver are read now, during the hand-over, because the
                       // director cleans the message up once this returns. The tuple is sender,
                       // message, validity, receiver id, and the tests index it in that order.
                       nb::borrow<nb::list>(w["sent"]).append(
                           nb::make_tuple(tx_, xmsg_, xmsg_.attr("isValid"), xmsg_.attr("header").attr("receiverID")));
                       return w["answer"];
                   },
                   .makePayload = [](nb::handle cont_) -> nb::object {
                       // Stands in for the factory that makes a Python payload object. The object
                       // is also kept in w['made'], so a test can check afterwards whether its
                       // container was detached.
                       const nb::dict w = XdirWorld();
                       const std::string how = nb::cast<std::string>(w["hmcp"]);
                       if (how == "none")
                           return nb::none();
                       // "partial" drops the first entry: {'a': 1, 'b': 2} becomes a payload with
                       // one parameter, fewer than the dictionary has, and the director is
                       // expected to refuse it.
                       const nb::object made = XdirNs()["XPayload"](cont_, how == "partial" ? 1 : 0);
                       nb::borrow<nb::list>(w["made"]).append(made);
                       return made;
                   },
                   // As the runtime's factory reads a dictionary in place; "in-place-short":
                   // a container that lost an entry on the way.
                   .makeUnfacedPayload = [](nb::handle cont_) -> std::shared_ptr<_FwCargo> {
                       // Asked about the same dictionary as makePayload, but answers with a
                       // container that has no Python object. _Borrow wraps the application's own
                       // dictionary, while "in-place-short" wraps a shortened copy and leaves the
                       // original alone.
                       const std::string how = nb::cast<std::string>(XdirWorld()["hmcp"]);
                       if (how == "in-place")
                           return _FwCargo::_Borrow(nb::borrow<nb::dict>(cont_));
                       if (how == "in-place-short")
                           return _FwCargo::_Adopt(nb::borrow<nb::dict>(XdirNs()["lacking_first"](cont_)), false);
                       // With "whole", "none" or "partial" there is no such container, and the
                       // director turns to makePayload for the payload object.
                       return nullptr;
                   }});
}

// The defaults are the settings a case runs under unless it says otherwise, so a row names only
// the switches it changes. Changing a default here changes what many rows test.
struct XdirSwitches {
    bool anonymous = false;
    bool selfExternal = false;
    bool senderXQMandatory = false;
    bool autoCreate = true;
    bool internalQueues = true;
    bool customSerDes = true;
};

// Base of all suites below. The switches, the run state, the seams and the log settings are
// process-wide, so whatever a test may alter is set in SetUp and put back in TearDown.
class XMsgDirector : public testing::Test {
protected:
    static void SetUpTestSuite() {
        (void)nb::module_::import_(modpath::xmsgdirectorimpl);  // and every module it loads
        (void)nb::module_::import_(modpath::taskemblem);
        // Saved before the double is installed; the other way round, the teardown would put the
        // double back.
        savedRunState_ = _FwSSCommon::_HMDivCF();
        _FwSSCommon::_HMDivCG(std::make_shared<XdirRunState>());
        XdirInstallSeams();
    }
    static void TearDownTestSuite() {
        _SetXMsgApiPoint({});
        _SetXMsgHooks({});
        // Where no run state was set before, a plain one is installed instead of a null pointer.
        _FwSSCommon::_HMDivCG(savedRunState_ ? savedRunState_ : std::make_shared<_HCSLZ>());
    }
    // One variable serves the suites derived from this fixture too. They run one after another,
    // and each saves and restores for itself.
    static inline std::shared_ptr<_HCSLZ> savedRunState_;
    void SetUp() override {
        // Warnings print only outside release mode.
        velmor::_LogConfig(false, _ELogLevel::eTrace, _ELogLevel::eTrace);
        // Builds new task objects and refills w. The name snd is bound to the same object as
        // w['cur'], so a preparation that changes snd changes the sender the director sees.
        XdirExec("snd = fresh()");
        Apply({});
    }
    // Undoes what a case or its preparation may have switched. Without it a main task or a
    // shutdown mode set by one row would decide the outcome of the next.
    void TearDown() override {
        _LogConfig config;
        config._RestoreDefault();
        Apply({});
        xdirShutdownMode = 0;
        _FwSSCommon::_SetSubsysMsgDisabled(false);
        XdirExec("_FwSSCommon._SetMainXTask(None)");
    }
    // Sets all six switches, not just those that differ, so the result does not depend on what an
    // earlier test left. Apply({}) is therefore a full reset to the defaults.
    static void Apply(const XdirSwitches& s_) {
        _FwSSCommon::_SetAnonymousAddressingEnabled(s_.anonymous);
        _FwSSCommon::_SetSelfExternalMessagingEnabled(s_.selfExternal);
        _FwSSCommon::_SetSenderExternalQueueSupportMandatory(s_.senderXQMandatory);
        _FwSSCommon::_SetAutoCreateClusterEnabled(s_.autoCreate);
        _FwSSCommon::_SetInternalQueueSupportEnabled(s_.internalQueues);
        _FwSSCommon::_SetCustomPayloadSerDesEnabled(s_.customSerDes);
    }
    // Only the sender and the peer have an entry here. The tasks 501005 and 501006 exist solely as
    // Python objects in w.
    static std::shared_ptr<test::EmblemTableMgr> Mgr() {
        auto mgr = std::make_shared<test::EmblemTableMgr>();
        (void)mgr->Add({"Self", kSelf, true, true}, true);
        (void)mgr->Add({"Peer", kPeer, true, false});
        return mgr;
    }
    // Each expected report: a code line exactly, any other text as a part of its line.
    static void ExpectReports(const Reports& got_, const Reports& want_) {
        // ASSERT returns from this helper only, and the calling test goes on. It still has to come
        // first: with fewer lines than expected, the loop would read past the end of got_.
        ASSERT_EQ(got_.size(), want_.size()) << testing::PrintToString(got_);
        for (std::size_t i = 0; i < want_.size(); ++i)
            EXPECT_NE(got_[i].find(want_[i]), std::string::npos) << got_[i] << " lacks " << want_[i];
    }

    // Built with the fixture object, before SetUp, and destroyed after TearDown. As gtest creates
    // a new fixture object for each test, no test sees entries that another one changed.
    test::PublishedMgr published_{Mgr()};
};

// ---- the send-request processing

struct XdirRequestCase {
    // The receiver, label, cluster and payload are held as source text, because the table is
    // initialized before the interpreter can be relied on and the expressions need the objects
    // that fresh() makes for each test.
    const char* name;
    const char* rcv;      // Python expressions over the world
    const char* lbl;
    const char* clr;
    const char* payload;
    bool bInternal;
    bool bBroadcast;
    // Empty means that nothing may be printed, which is checked just as strictly as a report.
    Reports reports;      // in order
    const char* check;    // None: refused; else a Python condition over the message m
    // The last three fields have defaults, so a row can stop after its check.
    XdirSwitches switches = {};
    // Runs after the switches are set and before the four expressions are evaluated, so those
    // already see its changes.
    const char* prep = "";
    // Takes the values of xdirShutdownMode.
    int shutdown = 0;
};

const char* const kDC = "E.DontCare";
// An ordinary label that passes as a user id, unlike the 1 that the R14 and R15 rows use to be
// refused.
const char* const kL = "7";
const char* const kR14 = "refused: invalid broadcast label or cluster";

// Type and value are judged apart. The receiver 501004.0 equals the peer's id but is refused as a
// float, while False counts as the integer 0 and means the sender itself. A predefined label is
// judged by its number: E.MainTask passes as 3, E.Broadcast is refused. The fixture does not clear
// the cluster map, so rows that ask about membership use cluster numbers of their own, 4711 and
// 4712; a shared one could already hold the label.
const XdirRequestCase kXdirRequestCases[] = {
    // the framework gate and the internal-queue switch: quiet
    {"NotDirected", "501004", kL, kDC, "None", false, false, {}, nullptr, {}, "w['directed'] = False"},
    {"LifecycleNotErrorFree", "501004", kL, kDC, "None", false, false, {}, nullptr, {}, "w['errorFree'] = False"},
    {"ShutdownUnderWay", "501004", kL, kDC, "None", false, false, {}, nullptr, {}, "", 1},
    {"InternalWhileSwitchedOff", "0", kL, kDC, "None", true, false, {}, nullptr, {.internalQueues = false}},
    // the sender
    {"R1NoApplicationTask", "501004", kL, kDC, "None", false, false, {"Message request ignored: the calling thread"}, nullptr,
     {}, "w['cur'] = None"},
    {"R2SenderExternalQueueMandatory", "501004", kL, kDC, "None", false, false, {Err(C::UE_00236)}, nullptr,
     {.senderXQMandatory = true}, "snd.cfg.isExternalQueueEnabled = False"},
    {"SenderWithoutExternalQueueMaySend", "501004", kL, kDC, "None", false, false, {}, "m.header.receiverID == 501004", {},
     "snd.cfg.isExternalQueueEnabled = False"},
    // anonymous addressing
    {"R3AnonymousSwitchedOff", kDC, kL, kDC, "None", false, false, {Err(C::UE_00195)}, nullptr},
    {"R4AnonymousWithoutLabelOrCluster", kDC, kDC, kDC, "None", false, false, {Err(C::UE_00196)}, nullptr,
     {.anonymous = true}},
    {"AnonymousReachesTheDontCarePeer", kDC, kL, kDC, "None", false, false, {},
     "m.header.isDontCareReceiver and m.header.receiverID.name == 'ePDontCare'", {.anonymous = true}},
    // enumeration receivers and the receiver's kind
    {"R5NoMainTask", "E.MainTask", kL, kDC, "None", false, false, {Err(C::UE_00197)}, nullptr},
    {"MainTaskAddressesItsId", "E.MainTask", kL, kDC, "None", false, false, {}, "m.header.receiverID == 501004", {},
     "_FwSSCommon._SetMainXTask(w['tasks'][501004])"},
    {"R6DetachedTaskObject", "w['tasks'][501004]", kL, kDC, "None", false, false, {Err(C::UE_00198)}, nullptr, {},
     "w['tasks'][501004].detached = True"},
    {"R6TaskObjectWithoutUID", "XT(None)", kL, kDC, "None", false, false, {Err(C::UE_00198)}, nullptr},
    {"R7ReceiverText", "'peer'", kL, kDC, "None", false, false, {"of type str"}, nullptr},
    {"R7ReceiverFloat", "501004.0", kL, kDC, "None", false, false, {Err(C::UE_00199)}, nullptr},
    {"TaskObjectAddressesItsId", "w['tasks'][501004]", kL, kDC, "None", false, false, {}, "m.header.receiverID == 501004"},
    // self-addressing and the channel
    {"R8SelfWhileSwitchedOff", "0", kL, kDC, "None", false, false, {Err(C::UE_00200)}, nullptr},
    {"SelfWhenSwitchedOn", "0", kL, kDC, "None", false, false, {}, "m.header.receiverID == 501003", {.selfExternal = true}},
    {"SelfByAnotherIntegerType", "False", kL, kDC, "None", false, false, {}, "m.header.receiverID == 501003",
     {.selfExternal = true}},
    {"R8SelfByAnotherIntegerType", "False", kL, kDC, "None", false, false, {Err(C::UE_00200)}, nullptr},
    {"R9InternalWithoutInternalQueue", "0", kL, kDC, "None", true, false, {Err(C::UE_00201)}, nullptr, {},
     "snd.cfg.isInternalQueueEnabled = False"},
    {"InternalGoesToTheSender", "501004", kL, kDC, "None", true, false, {},
     "m.header.receiverID == 501003 and m.header.isInternalMsg"},
    {"InternalStillChecksTheReceiversKind", "'peer'", kL, kDC, "None", true, false, {Err(C::UE_00199)}, nullptr},
    // the receiving task
    {"R10FrameworkTaskId", "1002", kL, kDC, "None", false, false, {Err(C::UE_00202)}, nullptr},
    {"R11NoSuchTask", "501099", kL, kDC, "None", false, false, {"refused: no task with id 501099"}, nullptr},
    {"R12NotRunning", "501005", kL, kDC, "None", false, false, {Err(C::UE_00205)}, nullptr},
    {"NotRunningDuringShutdownIsQuiet", "501005", kL, kDC, "None", false, false, {}, nullptr, {}, "", 2},
    {"StoppingStillReceives", "501004", kL, kDC, "None", false, false, {}, "m.isValid", {},
     "t = w['tasks'][501004]; t.running = False; t.stopping = True"},
    {"CancelingStillReceives", "501004", kL, kDC, "None", false, false, {}, "m.isValid", {},
     "t = w['tasks'][501004]; t.running = False; t.canceling = True"},
    {"R13ReceiverWithoutExternalQueue", "501006", kL, kDC, "None", false, false, {Err(C::UE_00206)}, nullptr},
    // label and cluster
    {"R14BroadcastWithoutLabel", "0", kDC, kDC, "None", false, true, {Err(C::UE_00207)}, nullptr},
    {"R14BroadcastLabelBelowUserIds", "0", "1", kDC, "None", false, true, {kR14}, nullptr},
    {"BroadcastWithLabel", "0", kL, kDC, "None", false, true, {},
     "m.header.receiverID.name == 'ePXTaskBroadcast' and m.header.isXTaskBroadcastMsg"},
    {"R15LabelBelowUserIds", "501004", "1", kDC, "None", false, false, {Err(C::UE_00208)}, nullptr},
    {"R15LabelText", "501004", "'x'", kDC, "None", false, false, {Err(C::UE_00208)}, nullptr},
    {"R15LabelFloat", "501004", "7.5", kDC, "None", false, false, {Err(C::UE_00208)}, nullptr},
    {"R15ClusterBelowUserIds", "501004", kL, "1", "None", false, false, {Err(C::UE_00208)}, nullptr},
    {"R15PredefinedLabelJudgedByValue", "501004", "E.Broadcast", kDC, "None", false, false, {Err(C::UE_00208)}, nullptr},
    {"PredefinedLabelAboveUserIdsPasses", "501004", "E.MainTask", kDC, "None", false, false, {}, "m.header.labelID == 3"},
    {"DontCareLabelWithCluster", "501004", kDC, "9", "None", false, false, {}, "m.header.isDontCareLabel"},
    {"PairNotHeldWithoutAutoCreation", "501004", "7", "4711", "None", false, false, {},
     "not _MsgClusterMap.IsClusterMember(4711, 7)", {.autoCreate = false}},
    {"PairCreatedWithAutoCreation", "501004", "7", "4712", "None", false, false, {},
     "_MsgClusterMap.IsClusterMember(4712, 7)"},
    // the payload
    {"R16InvalidXPayload", "501004", kL, kDC, "XPld(valid=False)", false, false, {Err(C::UE_00157)}, nullptr},
    {"R17XPayloadWithoutParameters", "501004", kL, kDC, "XPld(n=0)", false, false, {"the payload is empty"},
     "m.payload is None"},
    {"R17EmptyDict", "501004", kL, kDC, "{}", false, false, {"the payload is empty"}, "m.payload is None"},
    {"DictBecomesAPayloadObject", "501004", kL, kDC, "{'a': 1, 'b': 2}", false, false, {},
     "m.payload is w['made'][0] and m.payload.numParameters == 2"},
    {"R18NoPayloadObject", "501004", kL, kDC, "{'a': 1}", false, false, {Err(C::UE_00158)}, nullptr, {}, "w['hmcp'] = 'none'"},
    {"R18IncompletePayloadObjectLetsTheDictGo", "501004", kL, kDC, "{'a': 1, 'b': 2}", false, false, {Err(C::UE_00158)},
     nullptr, {}, "w['hmcp'] = 'partial'"},
    {"PlainPayloadPasses", "501004", kL, kDC, "Pld()", false, false, {}, "isinstance(m.payload, Pld)"},
    {"R19CustomMarshalingSwitchedOff", "501004", kL, kDC, "Pld(custom=True)", false, false, {Err(C::UE_00156)}, nullptr,
     {.customSerDes = false}},
    {"R20PayloadList", "501004", kL, kDC, "[1, 2]", false, false, {"got an object of type list"}, nullptr},
    {"R20PayloadText", "501004", kL, kDC, "'abc'", false, false, {Err(C::UE_00155)}, nullptr},
    // header and message: the constructors report, the processing stays quiet
    {"HeaderRefusesASenderOfNoInteger", "501004", kL, kDC, "None", false, false, {Err(C::VFE_00515)},
     nullptr, {}, "snd.uid = 'me'"},
    {"InvalidPayloadObjectRefusedByTheMessage", "501004", kL, kDC, "Pld(valid=False)", false, false, {}, nullptr},
};

// XMsgDirector already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class XdirRequest : public XMsgDirector, public testing::WithParamInterface<XdirRequestCase> {};

// Calls the processing step directly, without a hand-over, and judges three things: the printed
// reports, whether a message was built, and what that message says.
TEST_P(XdirRequest, BuildsTheMessageOrRefusesAsTheTableSays) {
    const XdirRequestCase& c = GetParam();
    Apply(c.switches);
    XdirExec(c.prep);
    xdirShutdownMode = c.shutdown;
    // Reset as late as possible: a count left from an earlier test would make mode 2 report the
    // shutdown at the very first question.
    xdirShutdownAsked = 0;
    const nb::object rcv = XdirEval(c.rcv);
    const nb::object lbl = XdirEval(c.lbl);
    const nb::object clr = XdirEval(c.clr);
    const nb::object payload = XdirEval(c.payload);
    // Starts after the preparation and the expressions, so only what the processing prints is
    // compared.
    XdirLines capture;
    _XMsgDirectorImpl::_BuiltXMsg built;
    _XMsgDirectorImpl::_ProcSendRequest(
        {.lblID = lbl, .clrID = clr, .rcvID = rcv, .payload = payload, .bInternal = c.bInternal, .bBroadcast = c.bBroadcast}, built);
    ExpectReports(capture.Reports_(), c.reports);
    // Stops the test on a mismatch, since the lines below use the message and the condition
    // without asking again whether they are null.
    ASSERT_EQ(built.msg != nullptr, c.check != nullptr);
    if (!built.msg) {
        EXPECT_TRUE(built.sender.is_none());
        // Nothing built here keeps the application's dictionary.
        if (PyDict_Check(payload.ptr())) {
            // A payload object made on the way must have been detached when the send is refused.
            // Where none was made the list is empty and all() is true; after "partial" it holds
            // one object, whose c has to be None.
            EXPECT_TRUE(XdirEval("all(p.c is None for p in w['made'])").is(nb::handle(Py_True)));
        }
        return;
    }
    EXPECT_TRUE(built.sender.is(XdirWorld()["cur"]));
    // Puts the message's Python face into the shared namespace under the name the conditions use.
    XdirNs()["m"] = _PyXMsgCoreImplOf(built.msg);
    EXPECT_TRUE(XdirEval(c.check).is(nb::handle(Py_True))) << c.check;
    EXPECT_TRUE(XdirEval("m.header.senderID == 501003 and m.uniqueID > 0").is(nb::handle(Py_True)));
    // Nothing was handed over, so the test still has the message and has to clean it up itself.
    built.msg->CleanUp();
}
INSTANTIATE_TEST_SUITE_P(Table, XdirRequest, testing::ValuesIn(kXdirRequestCases),
                         [](const testing::TestParamInfo<XdirRequestCase>& p) { return std::string(p.param.name); });

// The unique number is taken before the message's validity is known, and a refusal does not give
// it back.
TEST_F(XMsgDirector, ANumberIsDrawnBeforeTheMessageProvesValid) {
    const long long before = _FwEnvelope::_GetNextUniqueNr();
    const nb::object bad = XdirEval("Pld(valid=False)");
    const nb::int_ peer(kPeer);
    const nb::int_ label(7);
    const nb::object dc = XdirEval(kDC);
    _XMsgDirectorImpl::_BuiltXMsg built;
    _XMsgDirectorImpl::_ProcSendRequest({.lblID = label, .clrID = dc, .rcvID = peer, .payload = bad}, built);
    EXPECT_EQ(built.msg, nullptr);
    // With 10 drawn first, the refused message takes 11 and this call gets 12. A result of before
    // + 1 would mean that no number was drawn for the refused message.
    EXPECT_EQ(_FwEnvelope::_GetNextUniqueNr(), before + 2);  // kept: the refused message left a gap
}

// A label and cluster the cluster map holds already are admitted while another thread holds
// the class lock, which orders creations only: the send does not wait for that holder.
constexpr auto kHoldLimit = std::chrono::seconds(2);  // only a send that waits for the holder reaches it
// A second thread takes the class lock and keeps it while this thread sends. The time the send
// took tells whether it waited for that lock.
TEST_F(XMsgDirector, AHeldPairIsAdmittedWhileAnotherThreadHoldsTheClassLock) {
    // The pair has to be in the map before the send. Otherwise the send would have to create it,
    // which does need the class lock.
    ASSERT_NE(_MsgClusterMap::UpdateCluster(_MsgID::Int(4713), _MsgID::Int(7)), nullptr);
    std::promise<void> held;
    std::promise<void> release;
    // The future is moved into the thread, while held is captured by reference and stays valid
    // because the thread is joined before the test ends.
    std::thread holder([&held, gone = release.get_future()] {
        // Held until the release or for two seconds at most. The limit turns a send that waits for
        // the lock into a slow, failing test instead of one that hangs.
        const std::lock_guard lock(_XMsgDirectorClassLock());
        held.set_value();
        (void)gone.wait_for(kHoldLimit);
    });
    // Without this wait the send could run before the holder has the lock, and the test would pass
    // without testing anything.
    held.get_future().wait();
    const nb::int_ peer(kPeer);
    const nb::int_ label(7);
    const nb::int_ cluster(4713);
    const auto start = std::chrono::steady_clock::now();
    _XMsgDirectorImpl::_BuiltXMsg built;
    _XMsgDirectorImpl::_ProcSendRequest({.lblID = label, .clrID = cluster, .rcvID = peer, .payload = nb::none()}, built);
    const auto took = std::chrono::steady_clock::now() - start;
    // Release and join come before the first ASSERT that follows, because an early return with the
    // thread still joinable would end the process.
    release.set_value();
    {
        const _DetachScope detached;  // the holder needs no interpreter, but joining may wait
        holder.join();
    }
    ASSERT_NE(built.msg, nullptr);
    built.msg->CleanUp();
    // A send that waits for the holder takes about two seconds, one that does not takes far less.
    // The bound of one second leaves room for a slow machine and still tells them apart.
    EXPECT_LT(took, kHoldLimit / 2);
}

// ---- a dictionary payload: the message holds one form of it

struct XdirDictCase {
    const char* name;
    const char* hmcp;  // how the payload factory answers
    const char* prep;
    Reports reports;
    bool built;
    Py_ssize_t heldRefs;  // references to the application's dictionary the built message keeps
};
// The container from _Borrow holds the one reference the first row allows. The other rows are
// refused, and what was made for the message must have let go by then: the "whole" payload through
// DetachContainer, the container by being dropped.
const XdirDictCase kXdirDictCases[] = {
    {"ReadInPlaceByItsContainerAlone", "in-place", "", {}, true, 1},
    {"HeaderRefusalLetsTheContainerGo", "in-place", "snd.uid = 'me'", {Err(C::VFE_00515)}, false, 0},
    {"ContainerLackingAnEntryIsRefused", "in-place-short", "", {Err(C::UE_00158)}, false, 0},
    {"HeaderRefusalDetachesTheMadePayload", "whole", "snd.uid = 'me'", {Err(C::VFE_00515)}, false, 0},
};
class XdirDict : public XMsgDirector, public testing::WithParamInterface<XdirDictCase> {};

TEST_P(XdirDict, TheMessageNeverKeepsTheDictionaryBesideItsContainer) {
    const XdirDictCase& c = GetParam();
    XdirExec(std::string("w['hmcp'] = '") + c.hmcp + "'");
    XdirExec(c.prep);
    const nb::dict app = nb::borrow<nb::dict>(XdirEval("{'a': 1, 'b': 2}"));
    // The baseline before the send. Later counts are compared with it, so the references the test
    // itself holds do not matter.
    const Py_ssize_t refs = Py_REFCNT(app.ptr());
    const nb::int_ peer(kPeer);
    const nb::int_ label(7);
    const nb::object dc = XdirEval(kDC);
    XdirLines capture;
    _XMsgDirectorImpl::_BuiltXMsg built;
    _XMsgDirectorImpl::_ProcSendRequest({.lblID = label, .clrID = dc, .rcvID = peer, .payload = app}, built);
    ExpectReports(capture.Reports_(), c.reports);
    ASSERT_EQ(built.msg != nullptr, c.built);
    // Measured while the built message is still alive. A count of 2 in the first row would mean
    // that the message keeps the dictionary itself next to the container that reads it.
    EXPECT_EQ(Py_REFCNT(app.ptr()) - refs, c.heldRefs);
    // Says something for the "whole" row only; the in-place rows make no payload object, and all()
    // over an empty list is true.
    EXPECT_TRUE(XdirEval("all(p.c is None for p in w['made'])").is(nb::handle(Py_True)));
    if (built.msg)
        built.msg->CleanUp();
    // The built message object still exists here, so it is CleanUp that has to release the
    // dictionary, not the destructor.
    EXPECT_EQ(Py_REFCNT(app.ptr()), refs);
    EXPECT_TRUE(app.equal(XdirEval("{'a': 1, 'b': 2}")));  // the application's, as it gave it
}
INSTANTIATE_TEST_SUITE_P(Table, XdirDict, testing::ValuesIn(kXdirDictCases),
                         [](const testing::TestParamInfo<XdirDictCase>& p) { return std::string(p.param.name); });

// ---- the director

struct XdirHandOverCase {
    const char* name;
    const char* prep;
    bool bBroadcast;
    bool sent;
    Reports reports;
};
// The answer of the hand-over decides: True gives the message's id, None gives 0 without a report,
// False gives 0 with a report. That report is left out when the sender already has a current error
// or is no longer running, as the last two rows show.
const XdirHandOverCase kXdirHandOverCases[] = {
    {"Taken", "", false, true, {}},
    {"GaveUpQuietly", "w['answer'] = None", false, false, {}},
    {"RefusedWhileRunningWithoutError", "w['answer'] = False", false, false, {Err(C::UE_00192)}},
    {"BroadcastRefused", "w['answer'] = False", true, false, {"Broadcasting the message failed: XMsgHeader["}},
    {"RefusedWithACurrentError", "w['answer'] = False; snd.error = 'e'", false, false, {}},
    {"RefusedWhileNotRunning", "w['answer'] = False; snd.running = False", false, false, {}},
};
class XdirHandOver : public XMsgDirector, public testing::WithParamInterface<XdirHandOverCase> {};

// Goes through the public send and broadcast calls, so here the director does the cleaning up,
// whatever the hand-over answered.
TEST_P(XdirHandOver, AnswersTheIdOrZeroAndCleansTheMessageUp) {
    const XdirHandOverCase& c = GetParam();
    XdirExec(c.prep);
    const nb::dict app = nb::borrow<nb::dict>(XdirEval("{'a': 1, 'b': 'text', 'c': [1, 2, 3]}"));
    const nb::int_ label(7);
    const nb::object dc = XdirEval(kDC);
    XdirLines capture;
    const long long uid = c.bBroadcast ? _XMsgDirectorImpl::_BroadcastXMsg(label, dc, app)
                                       : _XMsgDirectorImpl::_SendXMsg(nb::int_(kPeer), label, dc, app);
    ExpectReports(capture.Reports_(), c.reports);
    const nb::list sent = nb::borrow<nb::list>(XdirWorld()["sent"]);
    // Has to hold before the entry is indexed below. It also shows that a refused hand-over is not
    // tried again.
    ASSERT_EQ(nb::len(sent), 1U);
    EXPECT_TRUE(sent[0][0].is(XdirWorld()["cur"]));
    EXPECT_TRUE(sent[0][2].is(nb::handle(Py_True)));          // valid when handed over
    // Asks the message now, while element 2 kept the answer from the time of the hand-over. The
    // list still holds the Python face, so it can be asked after the cleanup.
    EXPECT_TRUE(sent[0][1].attr("isValid").is(nb::handle(Py_False)));  // cleaned up afterwards
    EXPECT_EQ(uid > 0, c.sent);
    if (!c.sent) {
        // The comparison above would accept a negative id for a message not sent; this pins it to
        // exactly 0.
        EXPECT_EQ(uid, 0);
    }
    EXPECT_EQ(nb::len(app), 3U);  // a send never empties the application's dictionary
    // Exactly once, on success and on refusal alike: 0 would mean the copy was kept, 2 that it was
    // detached twice.
    EXPECT_TRUE(XdirEval("w['made'][0].detached == 1").is(nb::handle(Py_True)));  // the marshaled copy let go
}
INSTANTIATE_TEST_SUITE_P(Table, XdirHandOver, testing::ValuesIn(kXdirHandOverCases),
                         [](const testing::TestParamInfo<XdirHandOverCase>& p) { return std::string(p.param.name); });

// Each entry point prints one warning and returns 0 before anything reaches the hand-over.
TEST_F(XMsgDirector, MessagingSwitchedOffWarnsOnceAndBuildsNothing) {
    _FwSSCommon::_SetSubsysMsgDisabled(true);
    const nb::object broadcast = XdirEval("E.Broadcast");
    const nb::int_ label(7);
    const nb::object dc = XdirEval(kDC);
    XdirLines capture;
    EXPECT_EQ(_XMsgDirectorImpl::_SendXMsg(broadcast, label, dc, nb::none()), 0);
    EXPECT_EQ(capture.Reports_().size(), 1U);
    EXPECT_EQ(_XMsgDirectorImpl::_BroadcastXMsg(label, dc, nb::none()), 0);
    // The capture is cumulative, so two lines in all means one from the send and one from the
    // broadcast.
    EXPECT_EQ(capture.Reports_().size(), 2U);
    EXPECT_EQ(nb::len(nb::handle(XdirWorld()["sent"])), 0U);
}

// The receiver is recognized by its type: the enumeration member selects the broadcast, and an
// object with a taskUID stands for that id, here 501004.
TEST_F(XMsgDirector, SendToBroadcastIsABroadcastAndTaskObjectsGiveTheirUID) {
    const nb::int_ label(7);
    const nb::object dc = XdirEval(kDC);
    EXPECT_GT(_XMsgDirectorImpl::_SendXMsg(XdirEval("E.Broadcast"), label, dc, nb::none()), 0);
    EXPECT_GT(_XMsgDirectorImpl::_SendXMsg(XdirEval("RC()"), label, dc, nb::none()), 0);
    EXPECT_EQ(_XMsgDirectorImpl::_SendXMsg(nb::int_(1), label, dc, nb::none()), 0);  // the plain value is no broadcast
    // Two entries from three calls: the refused send to the number 1 did not reach the hand-over.
    ASSERT_EQ(nb::len(nb::handle(XdirWorld()["sent"])), 2U);
    // Element 3 is the receiver id noted during the hand-over; the messages themselves have been
    // cleaned up by now.
    EXPECT_TRUE(XdirEval("w['sent'][0][3].name == 'ePXTaskBroadcast' and w['sent'][1][3] == 501004").is(nb::handle(Py_True)));
}

// Calls the bound methods from Python and leaves out arguments: r1 has neither cluster nor
// payload, r2 names its payload by keyword, and r3 gives the receiver alone.
TEST_F(XMsgDirector, PythonFaceTakesTheDefaultsOfTheLoad) {
    // A second handle to the same dictionary, not a copy, so the names that the snippet below
    // assigns can be read through it.
    const nb::dict ns = XdirNs();
    XdirExec("from velmorrte._zoln._rfw.fwssys.fwmsg.apiimpl.xmsgdirectorimpl import _XMsgDirectorImpl as D\n"
             "r1 = D._SendXMsg(501004, 7)\nr2 = D._BroadcastXMsg(7, payload_={'k': 1})\nr3 = D._SendXMsg('x')");
    EXPECT_GT(nb::cast<long long>(ns["r1"]), 0);
    // Ids rise from one message to the next, so the later broadcast has the larger one.
    EXPECT_GT(nb::cast<long long>(ns["r2"]), nb::cast<long long>(ns["r1"]));
    // A receiver of the wrong type is answered with 0, not with a Python exception, which would
    // have ended the snippet before r3 was set.
    EXPECT_EQ(nb::cast<long long>(ns["r3"]), 0);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
