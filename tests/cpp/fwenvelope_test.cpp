// The framework header and message as C++ callers build them, against a task manager
// that answers from a table of emblems: each check of the header's construction with its
// reports, as one table; equality, hash and clone; the numbering, the payload holds and
// the dump round trip of framework messages.
#include <nanobind/nanobind.h>

#include "emblem_table_mgr.hpp"
#include "embedded_python.hpp"
#include "header_ids_check.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelope_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelopehdr_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelopehdr.hpp"
#include "velmorrte/module_paths.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using namespace velmor;
using Reports = std::vector<std::string>;
using E = _EMsgHeaderCtorErrorID;
using C = _EFwErrorCode;

constexpr long long kSelf = 1002;     // the calling task: both queues
constexpr long long kPeer = 1003;     // external queue only
constexpr long long kNoQueue = 1004;  // no queue at all
constexpr long long kHub = 1005;      // the framework main, named by ePFwHub
constexpr long long kUnknown = 1099;  // a well-formed UID no task has
constexpr long long kUserLabel = 7;
constexpr long long kUserCluster = 9;

// Builds the text a captured report has, a level word and the signed number of the code, so that
// the tables below can name codes instead of numbers.
std::string Ftl(C code_) {
    return "FTL " + std::to_string(toSInt(code_));
}
std::string Err(C code_) {
    return "ERR " + std::to_string(toSInt(code_));
}

// The two flags in a row are the external and the internal queue, in that order, and the extra
// true makes Self the current task. Passing false for bSelfIQ_ takes away the one internal queue
// in the table, which the case of an internal message without such a queue needs.
std::shared_ptr<test::EmblemTableMgr> MakeMgr(bool bSelfIQ_ = true) {
    auto mgr = std::make_shared<test::EmblemTableMgr>();
    (void)mgr->Add({"Self", kSelf, true, bSelfIQ_}, true);
    (void)mgr->Add({"Peer", kPeer, true, false});
    (void)mgr->Add({"NoQueue", kNoQueue, false, false});
    (void)mgr->Add({"Hub", kHub, true, false});
    // The hub is the one peer given a task here. Another peer such as ePTmrMgr finds no emblem,
    // and the cases with an unknown peer rely on that.
    mgr->AddPeer(static_cast<long long>(_EMessagePeer::ePFwHub), kHub);
    return mgr;
}

// Base of the suites below. It loads the Python modules once per suite and puts the messaging
// switches back after each test.
class MessageModel : public testing::Test {
protected:
    static void SetUpTestSuite() {
        (void)nb::module_::import_(modpath::fwenvelope);  // and every module it loads
        (void)nb::module_::import_(modpath::taskemblem);
    }
    // The switches are static and outlive a test. Resetting them here, rather than at the end of a
    // test body, also covers tests that leave early through a failed ASSERT or a return.
    void TearDown() override {
        _FwSSCommon::_SetAnonymousAddressingEnabled(true);
        _FwSSCommon::_SetSenderExternalQueueSupportMandatory(false);
        _FwSSCommon::_SetSubsysMsgDisabled(false);
    }
};

// One row gives the six arguments of _Construct in the order it takes them, then the outcome. The
// last three members are conditions set up beforehand; their defaults let most rows leave them
// out.
struct HeaderCase {
    const char* name;
    _MsgID type;
    _MsgID channel;
    _MsgID cluster;
    _MsgID label;
    _MsgID sender;
    _MsgID receiver;
    E err;
    Reports reports;
    _MsgID resolvedSender;    // valid headers only
    _MsgID resolvedReceiver;
    // Expected broadcast bit: 1 for global, 2 for framework and 4 for cross-task broadcasts, 0 for
    // a message that is none of these.
    int mask;
    bool bAnonymous = true;
    bool bSenderXQMandatory = false;
    bool bSelfIQ = true;
};

using P = _EMessagePeer;
// Objects at namespace level in one file are initialised in the order they are written, so these
// ids must stay above the tables that copy them.
const _MsgID kIntra = _EMessageType::eTIntraProcess;
const _MsgID kInter = _EMessageChannel::eChInterTask;
const _MsgID kIntraTask = _EMessageChannel::eChIntraTask;
const _MsgID kAnyCluster = _EMessageCluster::eCDontCare;
const _MsgID kAnyLabel = _EMessageLabel::eLDontCare;
const _MsgID kLabel = _MsgID::Int(kUserLabel);

// A failing row lists its reports in the order they are raised. An id refused for its form gives
// three: the id's own code, VFE_00542 and a closing one. A later check gives two, its own code and
// UE_00135. For example, cluster -5 gives UE_00137, VFE_00542, UE_00135, while an unknown receiver
// gives VFE_00553, UE_00135. Some rows come in pairs that differ in a single condition, such as
// the sender without an external queue, which passes until that queue is made mandatory.
const HeaderCase kHeaderCases[] = {
    {"DirectToATask", kIntra, kInter, _MsgID::Int(kUserCluster), kLabel, _MsgID::Int(kSelf), _MsgID::Int(kPeer), E::eNone, {},
     _MsgID::Int(kSelf), _MsgID::Int(kPeer), 0},
    {"SenderDontCareIsTheCallingTask", kIntra, kInter, kAnyCluster, kAnyLabel, P::ePDontCare, _MsgID::Int(kPeer), E::eNone,
     {}, _MsgID::Int(kSelf), _MsgID::Int(kPeer), 0},
    {"HubPeerResolvesToItsTask", kIntra, kInter, kAnyCluster, kAnyLabel, P::ePDontCare, P::ePFwHub, E::eNone, {},
     _MsgID::Int(kSelf), _MsgID::Int(kHub), 0},
    {"Anonymous", kIntra, kInter, kAnyCluster, kAnyLabel, P::ePDontCare, P::ePDontCare, E::eNone, {}, _MsgID::Int(kSelf),
     P::ePDontCare, 0},
    {"AnonymousSwitchedOff", kIntra, kInter, kAnyCluster, kAnyLabel, P::ePDontCare, P::ePDontCare,
     E::eReceiverMissingForDirectAddressing, {Ftl(C::VFE_00550), Err(C::UE_00135)}, {}, {}, 0, false},
    {"GlobalBroadcast", kIntra, kInter, kAnyCluster, kLabel, P::ePDontCare, P::ePGlobalBroadcast, E::eNone, {},
     _MsgID::Int(kSelf), P::ePGlobalBroadcast, 1},
    {"FwBroadcast", kIntra, kInter, kAnyCluster, kLabel, P::ePDontCare, P::ePFwBroadcast, E::eNone, {}, _MsgID::Int(kSelf),
     P::ePFwBroadcast, 2},
    {"XTaskBroadcast", kIntra, kInter, kAnyCluster, kLabel, P::ePDontCare, P::ePXTaskBroadcast, E::eNone, {},
     _MsgID::Int(kSelf), P::ePXTaskBroadcast, 4},
    {"BroadcastNeedsALabel", kIntra, kInter, kAnyCluster, kAnyLabel, P::ePDontCare, P::ePXTaskBroadcast,
     E::eMissingSpecificLabelForUnspecifiedReceiver, {Ftl(C::VFE_00551), Err(C::UE_00135)}, {}, {}, 0},
    {"BroadcastAsSender", kIntra, kInter, kAnyCluster, kLabel, P::ePXTaskBroadcast, _MsgID::Int(kPeer), E::eInvalidMsgID,
     {Err(C::UE_00139), Ftl(C::VFE_00542), Err(C::UE_00135)}, {}, {}, 0},
    {"BadType", _EMessageType::eTDontCare, kInter, kAnyCluster, kAnyLabel, P::ePDontCare, _MsgID::Int(kPeer), E::eBadMsgType,
     {Err(C::UE_00002), Ftl(C::VFE_00542), Ftl(C::FE_00050)}, {}, {}, 0},
    {"BadChannel", kIntra, _EMessageChannel::eChNetwork, kAnyCluster, kAnyLabel, P::ePDontCare, _MsgID::Int(kPeer),
     E::eBadMsgChannel, {Err(C::UE_00003), Ftl(C::VFE_00542), Ftl(C::FE_00050)}, {}, {}, 0},
    {"BadCluster", kIntra, kInter, _MsgID::Int(-5), kAnyLabel, P::ePDontCare, _MsgID::Int(kPeer), E::eInvalidMsgID,
     {Err(C::UE_00137), Ftl(C::VFE_00542), Err(C::UE_00135)}, {}, {}, 0},
    {"InternalBetweenDifferentPeers", kIntra, kIntraTask, kAnyCluster, kAnyLabel, _MsgID::Int(kSelf), P::ePDontCare,
     E::eDifferentPeersForInternalMsg, {Ftl(C::VFE_00544), Err(C::UE_00135)}, {}, {}, 0},
    {"InternalToItself", kIntra, kIntraTask, kAnyCluster, kAnyLabel, P::ePDontCare, P::ePDontCare, E::eNone, {},
     _MsgID::Int(kSelf), _MsgID::Int(kSelf), 0},
    {"InternalWithoutInternalQueue", kIntra, kIntraTask, kAnyCluster, kAnyLabel, P::ePDontCare, P::ePDontCare,
     E::eSenderMissingIntQueueSupport, {Ftl(C::VFE_00548), Err(C::UE_00135)}, {}, {}, 0, true, false, false},
    {"UnknownSender", kIntra, kInter, kAnyCluster, kAnyLabel, _MsgID::Int(kUnknown), _MsgID::Int(kPeer),
     E::eFetchingSenderTaskEmblem, {Ftl(C::VFE_00547), Err(C::UE_00135)}, {}, {}, 0},
    {"UnknownPeerSender", kIntra, kInter, kAnyCluster, kAnyLabel, P::ePTmrMgr, _MsgID::Int(kPeer),
     E::eFetchingSenderTaskEmblem, {Ftl(C::VFE_00546), Err(C::UE_00135)}, {}, {}, 0},
    {"UnknownReceiver", kIntra, kInter, kAnyCluster, kAnyLabel, P::ePDontCare, _MsgID::Int(kUnknown),
     E::eFetchingReceiverTaskEmblem, {Ftl(C::VFE_00553), Err(C::UE_00135)}, {}, {}, 0},
    {"UnknownPeerReceiver", kIntra, kInter, kAnyCluster, kAnyLabel, P::ePDontCare, P::ePTmrMgr,
     E::eFetchingReceiverTaskEmblem, {Ftl(C::VFE_00552), Err(C::UE_00135)}, {}, {}, 0},
    {"ReceiverWithoutExternalQueue", kIntra, kInter, kAnyCluster, kAnyLabel, P::ePDontCare, _MsgID::Int(kNoQueue),
     E::eReceiverMissingExtQueueSupport, {Ftl(C::VFE_00554), Err(C::UE_00135)}, {}, {}, 0},
    {"SenderWithoutExternalQueuePasses", kIntra, kInter, kAnyCluster, kAnyLabel, _MsgID::Int(kNoQueue), _MsgID::Int(kPeer),
     E::eNone, {}, _MsgID::Int(kNoQueue), _MsgID::Int(kPeer), 0},
    {"SenderExternalQueueMandatory", kIntra, kInter, kAnyCluster, kAnyLabel, _MsgID::Int(kNoQueue), _MsgID::Int(kPeer),
     E::eSenderMissingExtQueueSupport, {Ftl(C::VFE_00549), Err(C::UE_00135)}, {}, {}, 0, true, true},
};

class HeaderChecks : public MessageModel, public testing::WithParamInterface<HeaderCase> {};

// Runs one row through a fresh header. The switches and the manager have to be in place before
// _Construct, which reads both while it resolves and checks the ids.
TEST_P(HeaderChecks, SettleOnTheFirstFailureAndReportIt) {
    const HeaderCase& c = GetParam();
    _FwSSCommon::_SetAnonymousAddressingEnabled(c.bAnonymous);
    _FwSSCommon::_SetSenderExternalQueueSupportMandatory(c.bSenderXQMandatory);
    // Publishes the manager for the length of the test, with or without the internal queue of the
    // calling task.
    test::PublishedMgr published(MakeMgr(c.bSelfIQ));
    _FwEnvelopeHeader hdr;
    test::ReportCapture capture;
    EXPECT_EQ(hdr._Construct(c.type, c.channel, c.cluster, c.label, c.sender, c.receiver), c.err);
    EXPECT_EQ(capture.Reports(), c.reports);
    EXPECT_EQ(hdr.isValid(), c.err == E::eNone);
    // A refused header has already cleaned itself up, so its ids are gone and the checks further
    // down, which dereference them, must not be reached.
    if (c.err != E::eNone) {
        EXPECT_TRUE(hdr._isCleanedUp());
        EXPECT_FALSE(hdr.senderID().has_value());
        return;
    }
    EXPECT_EQ(*hdr.senderID(), c.resolvedSender);
    // The kind is compared besides the value because resolving can change it: ePFwHub as receiver
    // must have become the integer 1005, whereas the receiver of an anonymous message must still
    // be the peer ePDontCare.
    EXPECT_EQ(hdr.senderID()->kind(), c.resolvedSender.kind());
    EXPECT_EQ(*hdr.receiverID(), c.resolvedReceiver);
    EXPECT_EQ(hdr.receiverID()->kind(), c.resolvedReceiver.kind());
    EXPECT_EQ(*hdr.flagMask(), c.mask);
    EXPECT_EQ(hdr.isBroadcastMsg(), c.mask != 0);
    EXPECT_EQ(hdr.isInternalMsg(), c.channel == kIntraTask);
    test::ExpectIDsAsQueried(hdr);
    hdr.CleanUp();
    // After the clean-up the ids can no longer be read, not even as a group.
    EXPECT_FALSE(hdr.ReadIDs().has_value());
}
INSTANTIATE_TEST_SUITE_P(Table, HeaderChecks, testing::ValuesIn(kHeaderCases),
                         [](const testing::TestParamInfo<HeaderCase>& p) { return std::string(p.param.name); });

// The emblems a send already found stand in for the manager's look-ups only while valid
// and holding the UID asked for; a peer's id still goes to the manager, and a found
// emblem passes the same queue checks.
struct FoundCase {
    // The two counters tell which way the manager was asked: curAsks for the current task's
    // emblem, uidAsks for a look-up by id.
    const char* name;
    _MsgID sender;
    _MsgID receiver;
    long long foundSender;    // 0: none found
    long long foundReceiver;  // 0: none found
    bool bFoundInvalid;       // the found emblems cleaned up since
    E err;
    int curAsks;
    int uidAsks;
};

// With nothing found, sender 1002 is answered by the current task's emblem and receiver 1003 by a
// look-up, hence 1 and 1. A found emblem for 1005 does not serve receiver 1003, so one look-up
// remains. It does not serve the peer ePFwHub either, although that peer resolves to 1005.
const FoundCase kFoundCases[] = {
    {"BothFoundAskNothing", _MsgID::Int(kSelf), _MsgID::Int(kPeer), kSelf, kPeer, false, E::eNone, 0, 0},
    {"DontCareSenderIsTheFoundOne", P::ePDontCare, _MsgID::Int(kPeer), kSelf, kPeer, false, E::eNone, 0, 0},
    {"NoneFoundAsksBoth", _MsgID::Int(kSelf), _MsgID::Int(kPeer), 0, 0, false, E::eNone, 1, 1},
    {"ReceiverOfAnotherUIDIsAsked", _MsgID::Int(kSelf), _MsgID::Int(kPeer), kSelf, kHub, false, E::eNone, 0, 1},
    {"PeerReceiverGoesToTheManager", _MsgID::Int(kSelf), P::ePFwHub, kSelf, kHub, false, E::eNone, 0, 1},
    {"CleanedUpEmblemsAreAskedAgain", _MsgID::Int(kSelf), _MsgID::Int(kPeer), kSelf, kPeer, true, E::eNone, 1, 1},
    {"FoundReceiverWithoutQueueIsRefused", _MsgID::Int(kSelf), _MsgID::Int(kNoQueue), kSelf, kNoQueue, false,
     E::eReceiverMissingExtQueueSupport, 0, 0},
};

class FoundEmblems : public MessageModel, public testing::WithParamInterface<FoundCase> {};

TEST_P(FoundEmblems, StandInForTheLookUpsOfTheSameTasks) {
    const FoundCase& c = GetParam();
    auto mgr = MakeMgr();
    test::PublishedMgr published(mgr);
    // Copies of the table's emblems, so cleaning them up leaves the manager's answers valid.
    const auto found = [](long long uid_) {
        // Zero yields no emblem. Otherwise the queues follow the manager's table: an external one
        // for everyone but kNoQueue, an internal one for kSelf alone, so a found emblem passes or
        // fails the queue checks as the manager's own would.
        return uid_ == 0 ? nullptr : test::MakeEmblem({"Found", uid_, uid_ != kNoQueue, uid_ == kSelf});
    };
    const _FoundEmblems given{found(c.foundSender), found(c.foundReceiver)};
    // Both emblems are dereferenced, so a row that sets bFoundInvalid must name a sender and a
    // receiver other than 0.
    if (c.bFoundInvalid) {
        given.sender->CleanUp();
        given.receiver->CleanUp();
    }
    _FwEnvelopeHeader hdr;
    test::ReportCapture capture;
    // The false keeps the checks switched on; the found emblems are passed by pointer and stay
    // owned by this test.
    EXPECT_EQ(hdr._Construct(kIntra, kInter, kAnyCluster, kAnyLabel, c.sender, c.receiver, false, &given), c.err);
    EXPECT_EQ(mgr->curAsks.load(), c.curAsks);
    EXPECT_EQ(mgr->uidAsks.load(), c.uidAsks);
    // The table has one refused row, and its reports are written out here. A further row refused
    // for another reason would need reports of its own in the table.
    if (c.err != E::eNone) {
        EXPECT_EQ(capture.Reports(), (Reports{Ftl(C::VFE_00554), Err(C::UE_00135)}));
        return;
    }
    // The one peer used as a receiver in this table is ePFwHub, so a peer is expected to become
    // 1005 and an integer to stay as it is.
    const long long receiver = c.receiver.As<_EMessagePeer>() ? kHub : c.receiver.value();
    EXPECT_EQ(*hdr.senderID(), _MsgID::Int(kSelf));
    EXPECT_EQ(*hdr.receiverID(), _MsgID::Int(receiver));
    hdr.CleanUp();
}
INSTANTIATE_TEST_SUITE_P(Table, FoundEmblems, testing::ValuesIn(kFoundCases),
                         [](const testing::TestParamInfo<FoundCase>& p) { return std::string(p.param.name); });

// The ids a send's request admitted, with the emblems it found, give the fields, the
// refusal and the reports the full checks give for the same ids; the manager is asked only
// where a found emblem does not stand for its id.
struct AdmittedCase {
    // Unlike in the table before, an emblem is built for both ids in each row, so 0 has no special
    // meaning here.
    const char* name;
    long long sender;
    long long receiver;
    long long foundSender;  // the uid of the emblem found for each
    long long foundReceiver;
    bool bFoundInvalid;
    bool bSenderXQMandatory;
    int asks;               // the manager's look-ups, current task's and by uid
};

// The last number counts look-ups of both sorts together. Two cleaned-up emblems cost 2. A found
// receiver 1005 for the wanted 1003 costs 1, as does a found 1003 for the unknown 1099, which the
// manager then cannot supply either.
const AdmittedCase kAdmittedCases[] = {
    {"BothFoundAskNothing", kSelf, kPeer, kSelf, kPeer, false, false, 0},
    {"ReceiverWithoutQueueIsRefused", kSelf, kNoQueue, kSelf, kNoQueue, false, false, 0},
    {"SenderWithoutQueueWhereMandatory", kNoQueue, kPeer, kNoQueue, kPeer, false, true, 0},
    {"SenderWithoutQueuePasses", kNoQueue, kPeer, kNoQueue, kPeer, false, false, 0},
    {"CleanedUpEmblemsAreAskedAgain", kSelf, kPeer, kSelf, kPeer, true, false, 2},
    {"ReceiverOfAnotherUIDIsAsked", kSelf, kPeer, kSelf, kHub, false, false, 1},
    {"SenderOfAnotherUIDIsAsked", kSelf, kPeer, kPeer, kPeer, false, false, 1},
    {"UnknownReceiverIsRefused", kSelf, kUnknown, kSelf, kPeer, false, false, 1},
};

class AdmittedFields : public MessageModel, public testing::WithParamInterface<AdmittedCase> {};

// Expected values are not written down but taken from _CheckedFields: it runs first with the same
// ids and emblems, and _AdmittedFields must then match it in fields, refusal and reports. A change
// to the checks of one path therefore has to be made in the other too.
TEST_P(AdmittedFields, AreTheFullChecksFields) {
    const AdmittedCase& c = GetParam();
    _FwSSCommon::_SetSenderExternalQueueSupportMandatory(c.bSenderXQMandatory);
    auto mgr = MakeMgr();
    test::PublishedMgr published(mgr);
    const auto found = [](long long uid_) { return test::MakeEmblem({"Found", uid_, uid_ != kNoQueue, uid_ == kSelf}); };
    const _FoundEmblems given{found(c.foundSender), found(c.foundReceiver)};
    if (c.bFoundInvalid) {
        given.sender->CleanUp();
        given.receiver->CleanUp();
    }
    // The ids are plain integers here, so a peer cannot be expressed; cluster and label are
    // specific in all rows.
    const _AdmittedIDs ids{.cluster = kUserCluster, .label = kUserLabel, .sender = c.sender, .receiver = c.receiver};
    std::shared_ptr<const _FwEnvelopeHeaderFields> full;
    Reports fullReports;
    {
        // The inner scope ends this capture before the next one begins, so the reports of the two
        // runs stay apart.
        test::ReportCapture capture;
        (void)_FwEnvelopeHeader::_CheckedFields(kIntra, kInter, _MsgID::Int(kUserCluster), kLabel, _MsgID::Int(c.sender),
                                                _MsgID::Int(c.receiver), &given, full);
        fullReports = capture.Reports();
    }
    // The full checks have already moved the counters, so the look-ups of the second run are
    // measured as a difference from this point.
    const int asksBefore = mgr->curAsks.load() + mgr->uidAsks.load();
    test::ReportCapture capture;
    const std::shared_ptr<const _FwEnvelopeHeaderFields> admitted = _FwEnvelopeHeader::_AdmittedFields(ids, given);
    EXPECT_EQ(capture.Reports(), fullReports);
    EXPECT_EQ(mgr->curAsks.load() + mgr->uidAsks.load() - asksBefore, c.asks);
    // Stops here if one path refuses and the other does not. Past the next check both pointers are
    // set and can be dereferenced.
    ASSERT_EQ(admitted != nullptr, full != nullptr);
    if (!full)
        return;
    using F = _FwEnvelopeHeaderFields;
    // Walks over the six id fields by pointer to member, comparing value and kind. A new id field
    // has to be added to this list, or a difference in it would go unnoticed; the mask bm is no
    // _MsgID and is compared on its own.
    for (_MsgID F::*field : {&F::c, &F::l, &F::s, &F::t, &F::ch, &F::r}) {
        EXPECT_EQ((*admitted).*field, (*full).*field);
        EXPECT_EQ(((*admitted).*field).kind(), ((*full).*field).kind());
    }
    EXPECT_EQ(admitted->bm, full->bm);
}
INSTANTIATE_TEST_SUITE_P(Table, AdmittedFields, testing::ValuesIn(kAdmittedCases),
                         [](const testing::TestParamInfo<AdmittedCase>& p) { return std::string(p.param.name); });

// Takes away the context in two steps: first no manager is published at all, then one is published
// that has no current emblem. Each gives its own error, and the single capture over both shows
// that neither is reported.
TEST_F(MessageModel, WithoutTaskContextAHeaderIsInvalidWithoutAReport) {
    test::ReportCapture capture;
    _FwEnvelopeHeader noManager;
    EXPECT_EQ(noManager._Construct(kIntra, kInter, kAnyCluster, kAnyLabel, P::ePDontCare, _MsgID::Int(kPeer)),
              E::eFetchingTaskDirector);
    auto mgr = MakeMgr();
    mgr->cur = nullptr;
    test::PublishedMgr published(mgr);
    _FwEnvelopeHeader noEmblem;
    EXPECT_EQ(noEmblem._Construct(kIntra, kInter, kAnyCluster, kAnyLabel, P::ePDontCare, _MsgID::Int(kPeer)),
              E::eFetchingCurTaskEmblem);
    EXPECT_EQ(capture.Reports(), Reports{});
    EXPECT_FALSE(noManager.isValid() || noEmblem.isValid());
}

// The final true skips the checks. Type eTDontCare would otherwise be refused, as would a
// broadcast without a label, and no manager is published to resolve the sender. The flags are not
// derived either, so the header does not count as a broadcast although its receiver is a broadcast
// peer.
TEST_F(MessageModel, SkippedChecksKeepTheArgumentsWithoutFlags) {
    _FwEnvelopeHeader hdr;
    EXPECT_EQ(hdr._Construct(_EMessageType::eTDontCare, kInter, kAnyCluster, kAnyLabel, P::ePDontCare,
                             P::ePXTaskBroadcast, true),
              E::eNone);
    EXPECT_TRUE(hdr.isValid());
    EXPECT_FALSE(hdr.isBroadcastMsg());
    EXPECT_EQ(hdr.receiverID()->As<_EMessagePeer>(), P::ePXTaskBroadcast);
    hdr.CleanUp();
}

// One header leaves the sender open and the other names 1002. They are equal because the open
// sender is resolved to the calling task before the fields are stored.
TEST_F(MessageModel, EqualityHashAndClone) {
    test::PublishedMgr published(MakeMgr());
    _FwEnvelopeHeader a;
    _FwEnvelopeHeader b;
    (void)a._Construct(kIntra, kInter, _MsgID::Int(kUserCluster), kLabel, P::ePDontCare, _MsgID::Int(kPeer));
    (void)b._Construct(kIntra, kInter, _MsgID::Int(kUserCluster), kLabel, _MsgID::Int(kSelf), _MsgID::Int(kPeer));
    EXPECT_TRUE(a.Equals(b));
    EXPECT_EQ(a.Hash(), b.Hash());
    const std::shared_ptr<_FwEnvelopeHeader> clone = a.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->Equals(a));
    // The clone has a state of its own, so cleaning it up must leave its source valid.
    clone->CleanUp();
    EXPECT_TRUE(a.isValid());
    b.CleanUp();
    // A cleaned-up header equals nothing, not even itself, so code that searches for a header by
    // equality will not find it any more.
    EXPECT_FALSE(b.Equals(b));
    EXPECT_FALSE(a.Equals(b));
    EXPECT_EQ(b.Hash(), 0);  // mended: an invalid header hashes, it does not fail
    EXPECT_EQ(b.Clone(), nullptr);
    a.CleanUp();
}

TEST_F(MessageModel, HashIsTheHostsIntegerHashOfTheFieldsSum) {
    _FwEnvelopeHeader hdr;
    (void)hdr._Construct(kIntra, kInter, _MsgID::Int(kUserCluster), kLabel, _MsgID::Int(kSelf), _MsgID::Int(kPeer), true);
    // The terms come to 1718. As the hash rests on a plain sum, headers with sender and receiver
    // swapped hash alike, so an equal hash does not mean equal headers.
    const long long sum = 0 + (-101) + kUserCluster + kUserLabel + kSelf + (-202) + kPeer;
    EXPECT_EQ(hdr.Hash(), _PyIntHash(sum));
    hdr.CleanUp();
}

// A message carries its number negated, and a direct draw uses up a number from the same counter.
// If the first message has -5, the draw gives 6 and the next message gets -7.
TEST_F(MessageModel, NumbersCountUpAcrossKindsAndNeverGiveZero) {
    test::PublishedMgr published(MakeMgr());
    const std::shared_ptr<_FwEnvelope> first = _FwEnvelope::CreateMessage(P::ePDontCare, _MsgID::Int(kPeer));
    ASSERT_NE(first, nullptr);
    const long long base = -*first->uniqueID();
    EXPECT_GT(base, 0);
    EXPECT_EQ(_FwEnvelope::_GetNextUniqueNr(), base + 1);
    const std::shared_ptr<_FwEnvelope> third = _FwEnvelope::CreateMessage(P::ePDontCare, _MsgID::Int(kPeer));
    EXPECT_EQ(*third->uniqueID(), -(base + 2));
    first->CleanUp();
    third->CleanUp();
    EXPECT_EQ(*third->uniqueID(), -(base + 2));  // kept after the clean-up
}

// Two creations fail between two draws, and the second draw must still be the direct successor of
// the first. The reports come from the unknown receiver alone; with messaging switched off,
// creation returns null silently.
TEST_F(MessageModel, RefusedOrSwitchedOffCreationDrawsNoNumber) {
    test::PublishedMgr published(MakeMgr());
    test::ReportCapture capture;
    const long long before = _FwEnvelope::_GetNextUniqueNr();
    EXPECT_EQ(_FwEnvelope::CreateMessage(P::ePDontCare, _MsgID::Int(kUnknown)), nullptr);
    _FwSSCommon::_SetSubsysMsgDisabled(true);
    EXPECT_EQ(_FwEnvelope::CreateMessage(P::ePDontCare, _MsgID::Int(kPeer)), nullptr);
    EXPECT_EQ(_FwEnvelope::_GetNextUniqueNr(), before + 1);
    EXPECT_EQ(capture.Reports(), (Reports{Ftl(C::VFE_00553), Err(C::UE_00135)}));
}

TEST_F(MessageModel, APayloadSharedByReferenceIsCleanedUpByItsLastHolder) {
    test::PublishedMgr published(MakeMgr());
    nb::dict contents;
    contents["a"] = 1;
    auto shared = std::make_shared<_FwCargo>(contents, true);
    const std::shared_ptr<_FwEnvelope> sender = _FwEnvelope::CreateMessage(P::ePDontCare, _MsgID::Int(kPeer));
    // Builds a second message from the stored fields and number of the first, without a new number
    // and, through the null, without a payload. This gives the shared container two holders.
    const std::shared_ptr<_FwEnvelope> copy = _FwEnvelope::_Restore(
        _FwEnvelopeHeader::_Restore(*sender->fwHeader()->Fields()), *sender->uniqueID(), nullptr);
    // AttachPayload returns the payload it replaces, so null here means that the message had none
    // before.
    EXPECT_EQ(sender->AttachPayload(shared), nullptr);
    EXPECT_EQ(copy->AttachPayload(shared), nullptr);
    copy->CleanUp();
    EXPECT_TRUE(shared->isValidPayload());  // mended: still usable for the other holder
    EXPECT_EQ(shared->numParameters(), 1);
    // With the other holder gone, this clean-up drops the last hold, and now the container itself
    // is cleaned up.
    sender->CleanUp();
    EXPECT_FALSE(shared->isValidPayload());
}

// What a borrowed container does to the caller's dictionary: each operation, whether it
// hands out (or changes) a copy rather than the caller's own, and what the caller's holds after.
struct _BorrowedCase {
    const char* name;
    std::function<nb::object(_FwCargo&)> op;  // the dictionary it hands out, or None
    bool bCopied;                              // the container moved to a copy of its own
};

// The container copies late: reading works on the caller's own dictionary, and a copy is made once
// the contents are handed out for use or changed. Adding "b", for example, leaves the caller with
// the one entry "a".
TEST_F(MessageModel, ABorrowedContainerNeverHandsOutOrChangesTheCallersDictionary) {
    const std::vector<_BorrowedCase> cases = {
        {"read in place", [](_FwCargo& c) { return c.ContentsToRead(); }, false},
        {"parameters read", [](_FwCargo& c) { (void)c.GetParameter(nb::str("a")); return nb::object(nb::none()); }, false},
        {"container", [](_FwCargo& c) { return c.container(); }, true},
        {"parameter added", [](_FwCargo& c) { (void)c.AddParameter(nb::str("b"), nb::int_(2)); return c.container(); }, true},
        {"detached", [](_FwCargo& c) { return c.DetachContainer(); }, true},
        {"cleaned up", [](_FwCargo& c) { c.CleanUp(); return nb::object(nb::none()); }, false},
    };
    for (const _BorrowedCase& c : cases) {
        // A new dictionary for each case, so that an operation which did alter it would fail its
        // own case and not the following ones.
        nb::dict mine;
        mine["a"] = 1;
        const std::shared_ptr<_FwCargo> cargo = _FwCargo::_Borrow(mine);
        const nb::object out = c.op(*cargo);
        EXPECT_EQ(nb::len(mine), 1U) << c.name;  // neither changed nor cleared
        if (c.bCopied) {
            EXPECT_FALSE(out.is(mine)) << c.name;
            // The copy must also be what the container goes on reading from; handing out a copy
            // while still holding the caller's dictionary would not be enough.
            EXPECT_FALSE(cargo->ContentsToRead().is(mine)) << c.name;
        } else if (!out.is_none()) {
            // Operations that hand out nothing return None and have no identity to compare.
            EXPECT_TRUE(out.is(mine)) << c.name;
        }
    }
}

TEST_F(MessageModel, AReplacedPayloadGoesToTheCallerUncleaned) {
    test::PublishedMgr published(MakeMgr());
    auto first = std::make_shared<_FwCargo>(nb::none(), false);
    auto second = std::make_shared<_FwCargo>(nb::none(), false);
    const std::shared_ptr<_FwEnvelope> msg = _FwEnvelope::CreateMessage(P::ePDontCare, _MsgID::Int(kPeer));
    (void)msg->AttachPayload(first);
    // Attaching null neither removes nor replaces anything: it returns the current payload, and
    // the next call gets first back once more, which it could not if the message had let go of it.
    EXPECT_EQ(msg->AttachPayload(nullptr), first);
    EXPECT_EQ(msg->AttachPayload(second), first);
    EXPECT_TRUE(first->isValidPayload());
    // The clean-up reaches second, which the message holds at this point; first was given back
    // earlier, and its clean-up is left to the caller.
    msg->CleanUp();
    EXPECT_FALSE(second->isValidPayload());
    EXPECT_EQ(msg->payload(), nullptr);
}

// With just a don't-care sender given, the receiver, label and cluster default to don't-care as
// well, which makes the message anonymous. That is why the same call fails at the end, once
// anonymous addressing is switched off.
TEST_F(MessageModel, TheFactoryFixesChannelAndTypeAndDefaultsTheRest) {
    test::PublishedMgr published(MakeMgr());
    const std::shared_ptr<_FwEnvelope> msg = _FwEnvelope::CreateMessage(P::ePDontCare);
    ASSERT_NE(msg, nullptr);
    const _FwEnvelopeHeader& hdr = *msg->fwHeader();
    EXPECT_EQ(hdr.channelID()->As<_EMessageChannel>(), _EMessageChannel::eChInterTask);
    EXPECT_EQ(hdr.typeID()->As<_EMessageType>(), _EMessageType::eTIntraProcess);
    EXPECT_EQ(hdr.receiverID()->As<_EMessagePeer>(), P::ePDontCare);
    EXPECT_TRUE(hdr.isDontCareLabel() && hdr.isDontCareCluster() && hdr.isDontCareReceiver());
    EXPECT_TRUE(msg->isFwMsg() && !msg->isVmoMsg() && !msg->isInternalMsg() && !msg->isBroadcastMsg());
    // The text must end in "params=0]": those 9 characters have to start at the size of the text
    // minus 9, and nothing may follow them.
    EXPECT_EQ(msg->_ToText().find("params=0"), msg->_ToText().size() - std::string("params=0]").size());
    msg->CleanUp();
    _FwSSCommon::_SetAnonymousAddressingEnabled(false);
    test::ReportCapture capture;
    EXPECT_EQ(_FwEnvelope::CreateMessage(P::ePDontCare), nullptr);
}

// Goes the whole way from message to Python object, to bytes, to a new Python object and back to a
// message, then checks that both ends agree in content but share no state.
TEST_F(MessageModel, TheDumpRestoresAnIndependentCopy) {
    test::PublishedMgr published(MakeMgr());
    // The label is passed before the cluster here, the reverse of the order _Construct takes them
    // in.
    const std::shared_ptr<_FwEnvelope> msg =
        _FwEnvelope::CreateMessage(P::ePDontCare, _MsgID::Int(kPeer), _MsgID::Int(kUserLabel), _MsgID::Int(kUserCluster));
    nb::dict contents;
    contents["a"] = 1;
    // A tuple is included because Python does not count it equal to a list, so a dump that changed
    // the type of the nested value would fail the comparison below.
    contents["c"] = nb::make_tuple(1, 2);
    (void)msg->AttachPayload(std::make_shared<_FwCargo>(contents, false));
    const nb::object face = _PyFwEnvelopeOf(msg);
    test::ReportCapture capture;
    const nb::object dump = _SerializeFwMsg(face);
    ASSERT_TRUE(nb::isinstance<nb::bytes>(dump));
    const nb::object restored = _DeserializeFwMsg(dump);
    const std::shared_ptr<_FwEnvelope> copy = _FwEnvelopeOf(restored);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, msg);
    // The restored message keeps the number it was dumped with, so two live messages can carry the
    // same number.
    EXPECT_EQ(copy->uniqueID(), msg->uniqueID());
    EXPECT_TRUE(copy->fwHeader()->Equals(*msg->fwHeader()));
    EXPECT_TRUE(copy->payload()->container().equal(contents));
    EXPECT_NE(copy->payload(), msg->payload());
    copy->CleanUp();
    EXPECT_TRUE(msg->isValid() && msg->payload()->isValidPayload());
    EXPECT_EQ(capture.Reports(), Reports{});
    msg->CleanUp();
    // A cleaned-up message cannot be dumped: the result is None and one report. The list was still
    // empty just before, so this report belongs to this call.
    EXPECT_TRUE(_SerializeFwMsg(face).is_none());
    EXPECT_EQ(capture.Reports(), Reports{Ftl(C::VFE_00532)});
}

TEST_F(MessageModel, AttachingWhatIsNoValidContainerIsReported) {
    test::PublishedMgr published(MakeMgr());
    const std::shared_ptr<_FwEnvelope> msg = _FwEnvelope::CreateMessage(P::ePDontCare, _MsgID::Int(kPeer));
    const nb::object face = _PyFwEnvelopeOf(msg);
    const nb::object cargo = _FwCargoClass()();
    EXPECT_TRUE(face.attr("AttachPayload")(cargo).is_none());
    EXPECT_TRUE(face.attr("AttachPayload")(nb::none()).is(cargo));
    // The value 5 is no dictionary, so this makes a container that is not valid. It is built
    // before the capture starts, which keeps anything its construction reports out of the list
    // below.
    const nb::object invalid = _FwCargoClass()(5);
    test::ReportCapture capture;
    // A refused attachment returns the payload already held, just as attaching None does, so the
    // return value alone does not tell the caller that it failed.
    EXPECT_TRUE(face.attr("AttachPayload")(invalid).is(cargo));
    try {
        (void)face.attr("AttachPayload")(nb::str("text"));
    } catch (const nb::python_error&) {  // the bad-use report may raise its log exception
    }
    EXPECT_EQ(capture.Reports(), (Reports{Err(C::UE_00134), Ftl(C::FE_00462)}));
    // Neither the invalid container nor the string has displaced the first payload.
    EXPECT_TRUE(face.attr("payload").is(cargo));
    msg->CleanUp();
}

// Asked before publishing, the accessor gives None, so Python code has to test for that before
// using the manager.
TEST_F(MessageModel, TheHostReachesThePublishedManagerThroughTheAccessor) {
    const nb::object accessor = nb::module_::import_(modpath::taskdirector).attr("_TaskDirector");
    EXPECT_TRUE(accessor().is_none());
    test::PublishedMgr published(MakeMgr());
    const nb::object mgr = accessor();
    ASSERT_FALSE(mgr.is_none());
    EXPECT_TRUE(accessor().is(mgr));  // one face while it lives
    EXPECT_EQ(nb::cast<long long>(mgr.attr("GetCurTaskEmblem")().attr("dtaskUID")), kSelf);
    EXPECT_EQ(nb::cast<long long>(mgr.attr("GetTaskEmblem")(kPeer, false).attr("dtaskUID")), kPeer);
    // A string, the integer 2 to the power of 80, which does not fit 64 bits, and an id without a
    // task are each answered with None rather than an exception.
    EXPECT_TRUE(mgr.attr("GetTaskEmblem")("x").is_none());
    EXPECT_TRUE(mgr.attr("GetTaskEmblem")(nb::int_(1) << nb::int_(80)).is_none());
    EXPECT_TRUE(mgr.attr("GetTaskEmblem")(kUnknown).is_none());
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
