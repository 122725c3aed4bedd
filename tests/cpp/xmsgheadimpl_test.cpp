// The API header and the API message as C++ callers build them, against a task manager
// that answers from a table of emblems: the header's id mapping and refusals as one
// table, its queries valid and invalid, equality, hash, copy and text; the message's
// payload rules, attachment and clean-up by payload kind, and both records' round trip.
#include <nanobind/nanobind.h>

#include <nanobind/stl/string.h>

#include "concurrency/route_fakes.hpp"
#include "emblem_table_mgr.hpp"
#include "embedded_python.hpp"
#include "header_ids_check.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgheadimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelopehdr_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routeregistry.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts_py.hpp"
#include "velmorrte/module_paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using namespace velmor;
using Reports = std::vector<std::string>;
using C = _EFwErrorCode;
using P = _EMessagePeer;

constexpr long long kSelf = 501003;     // the calling task
constexpr long long kPeer = 501004;     // external queue only
constexpr long long kUnknown = 501099;  // no task has it

// Expected reports are compared as strings with what the capture collected, so this prefix and the
// number from toSInt must match the capture's own text form exactly.
std::string Ftl(C code_) {
    return "FTL " + std::to_string(toSInt(code_));
}
std::string Err(C code_) {
    return "ERR " + std::to_string(toSInt(code_));
}

// The predefined ids carry a kind of their own besides the numbers 0, 1 and 2, which is why the
// mapping test compares kind() as well as the value. kLabel and kCluster are plain integers above
// that range.
const _MsgID kDontCare = _XmsgPredefinedMsgID(0, "DontCare");
const _MsgID kBroadcast = _XmsgPredefinedMsgID(1, "Broadcast");
const _MsgID kMinUser = _XmsgPredefinedMsgID(2, "MinUserDefinedID");
const _MsgID kLabel = _MsgID::Int(7);
const _MsgID kCluster = _MsgID::Int(9);

// Each call builds a new table, so no test sees another's entries. kUnknown must stay out of it:
// the row FrameworkHeaderRefuses depends on a receiver the manager cannot find.
std::shared_ptr<test::EmblemTableMgr> XheadMgr() {
    auto mgr = std::make_shared<test::EmblemTableMgr>();
    (void)mgr->Add({"Self", kSelf, true, true}, true);
    (void)mgr->Add({"Peer", kPeer, true, false});
    return mgr;
}

class XMsgModel : public testing::Test {
protected:
    // The modules are imported before a test touches a face or a cast, since nanobind can only
    // convert types whose module has registered them. Every suite derived from this fixture runs
    // this again; a repeated import just finds the loaded module.
    static void SetUpTestSuite() {
        (void)nb::module_::import_(modpath::xmsgcoreimpl);  // and every module it loads
        (void)nb::module_::import_(modpath::taskemblem);
    }
    // The setting is static and outlives a test, so it is set before each one instead of once.
    void SetUp() override { _FwSSCommon::_SetAnonymousAddressingEnabled(true); }

    // The defaults give a valid header from kSelf to kPeer. The helper does not check the result,
    // so tests that vary the ids check validity where it matters. Whoever calls it cleans the
    // header up, unless a message accepts it and cleans it up with itself.
    static std::shared_ptr<_XMsgHeaderImpl> Header(const _MsgID& cluster_ = kCluster, const _MsgID& label_ = kLabel,
                                                   const _MsgID& receiver_ = _MsgID::Int(kPeer), bool bInternal_ = false) {
        auto hdr = std::make_shared<_XMsgHeaderImpl>();
        hdr->_Construct(cluster_, label_, receiver_, _MsgID::Int(kSelf), bInternal_);
        return hdr;
    }

    // As a fixture member the manager is in place before SetUp and before any header is
    // constructed in the test body, and it goes away with the fixture after each test.
    test::PublishedMgr published_{XheadMgr()};
};

// ---- the header's mapping and refusals

struct XheadCase {
    const char* name;
    _MsgID cluster;
    _MsgID label;
    _MsgID receiver;
    _MsgID sender;
    // This list is both the expectation and the switch: a row with any entry takes the refusal
    // branch, and its remaining columns are never read, so they stay empty.
    Reports reports;              // empty: the header is valid
    _MsgID fwCluster;             // what the framework header holds (valid headers only)
    _MsgID fwLabel;
    _MsgID fwReceiver;
    _MsgID apiCluster;            // what the header answers
    _MsgID apiLabel;
};

// These are the framework's own enum members, not the API's predefined ids. kDontCare as a cluster
// is mapped to kAnyCluster, while kAnyCluster handed in by a caller is refused with VFE_00516.
const _MsgID kAnyCluster = _EMessageCluster::eCDontCare;
const _MsgID kAnyLabel = _EMessageLabel::eLDontCare;

// The rows also fix the order of the checks. SenderNoneBeforeFrameworkIDs breaks two rules, a
// missing sender and a framework cluster, yet expects VFE_00515 alone; two framework ids in one
// header likewise give a single VFE_00516. The table copies the id constants while it is
// initialized, so they must stay defined above it in this file.
const XheadCase kXheadCases[] = {
    {"DontCareClusterAndLabel", kDontCare, kDontCare, _MsgID::Int(kPeer), _MsgID::Int(kSelf), {}, kAnyCluster, kAnyLabel,
     _MsgID::Int(kPeer), kDontCare, kDontCare},
    {"ApplicationClusterAndLabel", kCluster, kLabel, _MsgID::Int(kPeer), _MsgID::Int(kSelf), {}, kCluster, kLabel,
     _MsgID::Int(kPeer), kCluster, kLabel},
    {"DontCareReceiver", kDontCare, kLabel, kDontCare, _MsgID::Int(kSelf), {}, kAnyCluster, kLabel, P::ePDontCare, kDontCare,
     kLabel},
    {"BroadcastReceiver", kDontCare, kLabel, kBroadcast, _MsgID::Int(kSelf), {}, kAnyCluster, kLabel, P::ePXTaskBroadcast,
     kDontCare, kLabel},
    {"PeerMemberAsSenderIsLeftToTheFrameworkHeader", kCluster, kLabel, _MsgID::Int(kPeer), P::ePDontCare, {}, kCluster, kLabel,
     _MsgID::Int(kPeer), kCluster, kLabel},
    {"SenderNone", kCluster, kLabel, _MsgID::Int(kPeer), _MsgID(), {Ftl(C::VFE_00515)}, {}, {}, {}, {}, {}},
    {"SenderText", kCluster, kLabel, _MsgID::Int(kPeer), _MsgID(_EMsgIDKind::eOther, 0), {Ftl(C::VFE_00515)}, {}, {}, {}, {}, {}},
    {"FrameworkCluster", kAnyCluster, kLabel, _MsgID::Int(kPeer), _MsgID::Int(kSelf), {Ftl(C::VFE_00516)}, {}, {}, {}, {}, {}},
    {"FrameworkLabel", kCluster, kAnyLabel, _MsgID::Int(kPeer), _MsgID::Int(kSelf), {Ftl(C::VFE_00516)}, {}, {}, {}, {}, {}},
    {"FrameworkReceiver", kCluster, kLabel, P::ePDontCare, _MsgID::Int(kSelf), {Ftl(C::VFE_00516)}, {}, {}, {}, {}, {}},
    {"FrameworkClusterAndReceiverReportedOnce", kAnyCluster, kLabel, P::ePXTaskBroadcast, _MsgID::Int(kSelf),
     {Ftl(C::VFE_00516)}, {}, {}, {}, {}, {}},
    {"SenderNoneBeforeFrameworkIDs", kAnyCluster, kLabel, _MsgID::Int(kPeer), _MsgID(), {Ftl(C::VFE_00515)}, {}, {}, {}, {}, {}},
    {"PredefinedReceiverAboveBroadcast", kCluster, kLabel, kMinUser, _MsgID::Int(kSelf), {Ftl(C::VFE_00517)}, {}, {}, {}, {}, {}},
    {"FrameworkHeaderRefuses", kCluster, kLabel, _MsgID::Int(kUnknown), _MsgID::Int(kSelf),
     {Ftl(C::VFE_00553), Err(C::UE_00135)}, {}, {}, {}, {}, {}},
};

class XheadMapping : public XMsgModel, public testing::WithParamInterface<XheadCase> {};

// One body serves both outcomes: it constructs from the row, compares the reports, then either
// confirms that a refused header is empty or follows the ids through the framework header and back
// to the API answers.
TEST_P(XheadMapping, MapsOrRefusesAndReportsOnce) {
    const XheadCase& c = GetParam();
    _XMsgHeaderImpl hdr;
    // The capture must exist before _Construct runs, because the reports are made during that
    // call.
    test::ReportCapture capture;
    hdr._Construct(c.cluster, c.label, c.receiver, c.sender, false);
    // The whole list is compared, so number and order count: FrameworkHeaderRefuses needs the
    // fatal VFE_00553 first and the error UE_00135 after it.
    EXPECT_EQ(capture.Reports(), c.reports);
    const bool valid = c.reports.empty();
    // A mismatch has to stop the test here, since the code below dereferences ids that only a
    // valid header has.
    ASSERT_EQ(hdr.isValid(), valid);
    if (!valid) {
        // A refused header has already cleaned itself up, so this branch returns without calling
        // CleanUp.
        EXPECT_TRUE(hdr._isCleanedUp());
        EXPECT_EQ(hdr.fwHeader(), nullptr);
        return;
    }
    // The test keeps its own reference to the framework header so that it can still be questioned
    // after the API header has let it go.
    const std::shared_ptr<_FwEnvelopeHeader> fw = hdr.fwHeader();
    // The last pair is deliberately uneven: the API header gives cluster and label back in API
    // terms but the receiver as the framework holds it. For BroadcastReceiver the cluster reads
    // kAnyCluster below and kDontCare above, while the receiver is ePXTaskBroadcast on both
    // levels.
    for (const auto& [got, want] : {std::pair{*fw->clusterID(), c.fwCluster}, std::pair{*fw->labelID(), c.fwLabel},
                                    std::pair{*fw->receiverID(), c.fwReceiver}, std::pair{*hdr.clusterID(), c.apiCluster},
                                    std::pair{*hdr.labelID(), c.apiLabel}, std::pair{*hdr.receiverID(), c.fwReceiver}}) {
        EXPECT_EQ(got, want);
        // Checked apart from equality, so that an id with the right value but the wrong kind is
        // still caught.
        EXPECT_EQ(got.kind(), want.kind());
    }
    EXPECT_EQ(hdr.typeID()->As<_EMessageType>(), _EMessageType::eTIntraProcess);
    EXPECT_EQ(hdr.channelID()->As<_EMessageChannel>(), _EMessageChannel::eChInterTask);
    // This holds for every valid row, including the one that passes ePDontCare as sender: there
    // the framework header ends up with the calling task's id.
    EXPECT_EQ(*hdr.senderID(), _MsgID::Int(kSelf));
    // The flag must follow the predefined id and not just its number, hence the kind in the
    // expected value.
    EXPECT_EQ(hdr.isDontCareCluster(), c.apiCluster == kDontCare && c.apiCluster.kind() == kDontCare.kind());
    EXPECT_EQ(hdr.isDontCareReceiver(), c.fwReceiver.As<_EMessagePeer>() == P::ePDontCare);
    const bool broadcast = c.fwReceiver.As<_EMessagePeer>() == P::ePXTaskBroadcast;
    EXPECT_EQ(hdr.isBroadcastMsg(), broadcast);
    EXPECT_EQ(hdr.isXTaskBroadcastMsg(), broadcast);
    EXPECT_FALSE(hdr.isGlobalBroadcastMsg() || hdr.isFwBroadcastMsg());
    test::ExpectIDsAsQueried(hdr);
    test::ExpectIDsAsQueried(*fw);
    // Cleaning the API header reaches through to the framework header it wraps, so neither of them
    // gives out ids afterwards.
    hdr.CleanUp();
    EXPECT_FALSE(hdr.ReadIDs() || fw->ReadIDs());
}
// The generator turns each row's name into part of the test name. GoogleTest requires these to be
// unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Table, XheadMapping, testing::ValuesIn(kXheadCases),
                         [](const testing::TestParamInfo<XheadCase>& p) { return std::string(p.param.name); });

TEST_F(XMsgModel, InternalFlagSelectsTheIntraTaskChannel) {
    // The message goes from the calling task to itself, and only the flag differs from the other
    // headers, which travel on the inter-task channel.
    const auto hdr = Header(kDontCare, kDontCare, _MsgID::Int(kSelf), true);
    ASSERT_TRUE(hdr->isValid());
    EXPECT_TRUE(hdr->isInternalMsg());
    EXPECT_EQ(hdr->channelID()->As<_EMessageChannel>(), _EMessageChannel::eChIntraTask);
    hdr->CleanUp();
}

TEST_F(XMsgModel, InvalidHeaderAnswersNeutrally) {
    const auto hdr = Header();
    hdr->CleanUp();
    EXPECT_FALSE(hdr->isValid() || hdr->isFwMsgHeader() || hdr->isInternalMsg() || hdr->isBroadcastMsg() ||
                 hdr->isGlobalBroadcastMsg() || hdr->isFwBroadcastMsg() || hdr->isXTaskBroadcastMsg() ||
                 hdr->isDontCareCluster() || hdr->isDontCareLabel() || hdr->isDontCareReceiver());
    // Of the yes-or-no questions in this test, this is the one still answered true: it tells which
    // sort of header this is, not whether it can be used.
    EXPECT_TRUE(hdr->isVmoMsgHeader());
    EXPECT_FALSE(hdr->typeID() || hdr->channelID() || hdr->clusterID() || hdr->labelID() || hdr->senderID() ||
                 hdr->receiverID());
    // The two text forms differ once the header is invalid: _ToText has no value, whereas ToString
    // falls back to an empty string.
    EXPECT_FALSE(hdr->_ToText().has_value());
    EXPECT_EQ(hdr->ToString(), "");
    EXPECT_EQ(hdr->Clone(), nullptr);
    // An invalid header is not even equal to itself, so code that searches or compares headers
    // cannot rely on identity implying equality.
    EXPECT_FALSE(hdr->Equals(*hdr));
    EXPECT_EQ(hdr->Hash(), 0);  // decided: an invalid header hashes to a number
}

TEST_F(XMsgModel, CloneIsEqualHashesEqualAndLivesApart) {
    const auto hdr = Header();
    const std::shared_ptr<_XMsgHeaderImpl> copy = hdr->Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Equals(*hdr) && hdr->Equals(*copy));
    EXPECT_EQ(copy->Hash(), hdr->Hash());  // mended: equal headers hash equal
    // The copy has a framework header of its own. If the two shared one, cleaning the copy below
    // would also invalidate the original.
    EXPECT_NE(copy->fwHeader(), hdr->fwHeader());
    copy->CleanUp();
    EXPECT_TRUE(hdr->isValid());
    EXPECT_FALSE(copy->Equals(*hdr));
    hdr->CleanUp();
}

TEST_F(XMsgModel, CopyPathTakesOnlyAValidHeaderAndReportsNothing) {
    // Opened before the first copy, the capture covers all three sources (null, cleaned up, valid)
    // as well as the helper headers built in between.
    test::ReportCapture capture;
    _XMsgHeaderImpl ofNothing;
    ofNothing._ConstructCopy(nullptr);
    const auto gone = Header();
    gone->CleanUp();
    _XMsgHeaderImpl ofInvalid;
    ofInvalid._ConstructCopy(gone.get());
    const auto source = Header();
    _XMsgHeaderImpl ofValid;
    ofValid._ConstructCopy(source.get());
    EXPECT_EQ(capture.Reports(), Reports{});
    EXPECT_FALSE(ofNothing.isValid() || ofInvalid.isValid());
    // A copy that gets nothing usable ends in the cleaned-up state, the same end state as a header
    // refused by _Construct.
    EXPECT_TRUE(ofNothing._isCleanedUp() && ofInvalid._isCleanedUp());
    EXPECT_TRUE(ofValid.Equals(*source));
    ofValid.CleanUp();
    source->CleanUp();
}

TEST_F(XMsgModel, CleanUpTwiceCleansTheFrameworkHeaderOnce) {
    const auto hdr = Header();
    const std::shared_ptr<_FwEnvelopeHeader> fw = hdr->fwHeader();
    hdr->CleanUp();
    EXPECT_TRUE(fw->_isCleanedUp());
    EXPECT_FALSE(fw->isValid());
    // The second call has no framework header left to clean and must simply pass.
    hdr->CleanUp();
    EXPECT_FALSE(hdr->isValid());
}

TEST_F(XMsgModel, TextFormsShowTheApiIdsAndTheFrameworkReceiver) {
    const auto hdr = Header(kDontCare, kLabel, kBroadcast);
    // With true the text is the bare list of values, without the XMsgHeader brackets; the
    // message's text form embeds this list. The receiver went in as kBroadcast and shows as
    // ePXTaskBroadcast, while the cluster keeps its API name.
    const std::string values = *hdr->_ToText(true);
    EXPECT_EQ(values, "cluster=DontCare, label=7, sender=501003, receiver=ePXTaskBroadcast, internal=False");
    EXPECT_EQ(*hdr->_ToText(), "XMsgHeader[" + values + "]");
    EXPECT_EQ(hdr->ToString(), *hdr->_ToText());
    hdr->CleanUp();
}

TEST_F(XMsgModel, HeaderFaceAnswersInApiTermsAndPicklesAsItsRecord) {
    const auto hdr = Header(kDontCare, kLabel, kDontCare);
    const nb::object face = _PyXMsgHeaderImplOf(hdr);
    const nb::handle api = _XmsgPredefinedIDClass();
    // Identity is tested, not equality: callers get the very member of the predefined class, never
    // a number that compares like it. The check is repeated on the unpickled copy because loading
    // must find that member again.
    EXPECT_TRUE(face.attr("clusterID").is(api.attr("DontCare")));
    EXPECT_TRUE(face.attr("receiverID").equal(nb::cast(P::ePDontCare)));
    const nb::module_ pickle = nb::module_::import_("pickle");
    const nb::object copy = pickle.attr("loads")(pickle.attr("dumps")(face));
    EXPECT_TRUE(copy.equal(face));
    EXPECT_EQ(nb::hash(copy), nb::hash(face));
    EXPECT_TRUE(copy.attr("clusterID").is(api.attr("DontCare")));
    (void)face.attr("CleanUp")();
    EXPECT_EQ(nb::cast<std::string>(nb::str(face)), "");  // decided: the object base's rule
    // The method is called directly because Python's boolean rich comparison takes an object as
    // equal to itself without asking it.
    EXPECT_TRUE(face.attr("__eq__")(face).is(nb::handle(Py_False)));
    // Pickling a cleaned-up header does not raise; it loads as an invalid one.
    EXPECT_TRUE(pickle.attr("loads")(pickle.attr("dumps")(face)).attr("isValid").is(nb::handle(Py_False)));
    (void)copy.attr("CleanUp")();
}

TEST_F(XMsgModel, HeaderFaceTakesTruthForTheChannelAndOnlyApiHeadersToCopy) {
    const nb::handle cls = _XMsgHeaderImplClass();
    const nb::object dontCare = _XmsgPredefinedIDClass().attr("DontCare");
    // The flag is a non-empty string on purpose: the face goes by Python truth, so any truthy
    // value selects the intra-task channel.
    const nb::object internal = cls(dontCare, dontCare, kSelf, kSelf, nb::arg("bInternal_") = "x");
    EXPECT_TRUE(internal.attr("isInternalMsg").is(nb::handle(Py_True)));
    test::ReportCapture capture;
    // A framework header, even the one inside a valid API header, is no source for a copy. Like
    // the plain text below, it yields an invalid object, with neither an exception nor a report.
    const nb::object ofFw = cls(nb::arg("cloneBy_") = _PyFwEnvelopeHeaderOf(_XMsgHeaderImplOf(internal)->fwHeader()));
    const nb::object ofText = cls(nb::arg("cloneBy_") = "header");
    const nb::object ofValid = cls(nb::arg("cloneBy_") = internal);
    EXPECT_EQ(capture.Reports(), Reports{});
    EXPECT_TRUE(ofFw.attr("isValid").is(nb::handle(Py_False)) && ofText.attr("isValid").is(nb::handle(Py_False)));
    EXPECT_TRUE(ofValid.equal(internal));
    (void)internal.attr("CleanUp")();
    (void)ofValid.attr("CleanUp")();
}

TEST_F(XMsgModel, DispatchRegistryReadsTheApiHeaderLikeAFrameworkOne) {
    _DispatchRegistry registry(true);
    // The two filters differ in the one id they set, so a header addressed to kPeer must match
    // exactly one of the two agents.
    for (const long long uid : {kSelf, kPeer})
        (void)registry._InsertDispatchFilter(_DispatchFilter::_CreateDefaultDispatchFilter({}, {}, {}, {}, {}, _MsgID::Int(uid)),
                                             std::make_shared<test::FakeAgent>(uid));
    const auto direct = Header(kDontCare, kLabel, _MsgID::Int(kPeer));
    EXPECT_EQ(registry._GetAllDispatchTargets(direct.get()).size(), 1U);
    direct->CleanUp();
    // The same header object finds no target once it is cleaned up, although both filters are
    // still registered.
    EXPECT_TRUE(registry._GetAllDispatchTargets(direct.get()).empty());
    registry.CleanUp();
}

// ---- the message

const char* const kXmsgPayloadDoubles = R"(
from velmorrte.api import IPayload, IXPayload

class Pld(IPayload):
    def __init__(self, d, valid=True, marshal=False):
        self.d, self.valid, self.marshal = d, valid, marshal
    isValidPayload = property(lambda s: s.valid)
    numParameters = property(lambda s: len(s.d or ()))
    isMarshalingRequired = property(lambda s: s.marshal)

class XPld(Pld, IXPayload):
    detached = 0
    def DetachContainer(self):
        self.detached += 1
        d, self.d = self.d, None
        return d
)";

class XMsgPayloads : public XMsgModel {
protected:
    // The script runs at the first call, when the interpreter is up, and all tests then share the
    // same classes. The dictionary is never deleted, so no Python object is released during static
    // destruction. The double stores d_ itself and not a copy, which the clean-up test relies on.
    static nb::object Make(const char* cls_, nb::object d_, bool bValid_ = true, bool bMarshal_ = false) {
        static nb::dict* ns = new nb::dict(test::RunPython(kXmsgPayloadDoubles));  // kept for the process
        return (*ns)[cls_](d_, bValid_, bMarshal_);
    }
    // Three entries make numParameters answer 3, the count the text form test expects. Each call
    // returns a new dictionary, so emptying one leaves the others alone.
    static nb::object Dict3() {
        nb::dict d;
        d["a"] = 1;
        d["b"] = "text";
        d["c"] = 3;
        return d;
    }
};

struct XcoreCtorCase {
    const char* name;
    bool bValidHeader;
    const char* payloadKind;  // nullptr: None; "Pld"/"XPld": a double; "dict": no payload object
    bool bValidPayload;
    bool expectValid;
};
// None means no payload and is accepted; a bare dictionary is something that is not a payload, and
// it makes the whole message invalid.
const XcoreCtorCase kXcoreCtorCases[] = {
    {"NoPayload", true, nullptr, true, true},
    {"ValidPayload", true, "Pld", true, true},
    {"ValidXPayload", true, "XPld", true, true},
    {"InvalidPayload", true, "Pld", false, false},
    {"DictIsNoPayload", true, "dict", true, false},
    {"InvalidHeader", false, nullptr, true, false},
};
class XcoreConstruction : public XMsgPayloads, public testing::WithParamInterface<XcoreCtorCase> {};

TEST_P(XcoreConstruction, TakesAValidHeaderAndPayloadOrNothing) {
    const XcoreCtorCase& c = GetParam();
    const auto hdr = Header();
    if (!c.bValidHeader)
        hdr->CleanUp();
    // bValidPayload reaches only the doubles; for None and for the dictionary the column has no
    // effect.
    const nb::object payload = c.payloadKind == nullptr                   ? nb::none()
                               : std::string(c.payloadKind) == "dict" ? Dict3()
                                                                        : Make(c.payloadKind, Dict3(), c.bValidPayload);
    test::ReportCapture capture;
    _XMsgCoreImpl msg;
    msg._Construct(nb::int_(5), hdr, payload);
    // The message refuses silently, also for a bad header or payload: the caller learns of it
    // through isValid alone.
    EXPECT_EQ(capture.Reports(), Reports{});
    EXPECT_EQ(msg.isValid(), c.expectValid);
    EXPECT_EQ(msg.xheader() != nullptr, c.expectValid);
    EXPECT_EQ(hdr->isValid(), c.bValidHeader);  // a refused message leaves the header with the caller
    if (c.expectValid) {
        EXPECT_TRUE(msg.isVmoMsg() && !msg.isFwMsg());
        EXPECT_EQ(msg.uniqueID(), 5);
        EXPECT_TRUE(msg.payloadObject().is(payload));
        msg.CleanUp();
        // An accepted header belongs to the message from then on, so cleaning the message ends the
        // header that the caller still points to.
        EXPECT_FALSE(hdr->isValid());
    } else {
        EXPECT_TRUE(msg._isCleanedUp() && msg.uid().is_none() && msg.payloadObject().is_none());
        EXPECT_FALSE(msg.isVmoMsg() || msg.isFwMsg() || msg.isInternalMsg() || msg.isBroadcastMsg());
        hdr->CleanUp();
    }
}
INSTANTIATE_TEST_SUITE_P(Table, XcoreConstruction, testing::ValuesIn(kXcoreCtorCases),
                         [](const testing::TestParamInfo<XcoreCtorCase>& p) { return std::string(p.param.name); });

// A message made over checked fields makes its header objects only when asked for: before
// and after, it answers as one built over the header those ids make.
struct XcoreOverCase {
    const char* name;
    _MsgID cluster;
    _MsgID label;
    _MsgID receiver;
    bool bInternal;
};
const XcoreOverCase kXcoreOverCases[] = {
    {"ToPeer", kCluster, kLabel, _MsgID::Int(kPeer), false},
    {"Broadcast", kDontCare, kLabel, kBroadcast, false},
    {"DontCareReceiver", kCluster, kLabel, kDontCare, false},
    {"Internal", kDontCare, kDontCare, _MsgID::Int(kSelf), true},
};
class XcoreOverFields : public XMsgPayloads, public testing::WithParamInterface<XcoreOverCase> {};

TEST_P(XcoreOverFields, AnswersAsTheMessageOverItsHeader) {
    const XcoreOverCase& c = GetParam();
    // These five answers are taken both before and after the header object exists, and they must
    // not change when it is made.
    const auto answers = [](const _XMsgCoreImpl& m_) {
        return std::vector<bool>{m_.isValid(), m_.isVmoMsg(), m_.isFwMsg(), m_.isInternalMsg(), m_.isBroadcastMsg()};
    };
    test::ReportCapture capture;
    _XMsgCoreImpl over;
    ASSERT_TRUE(over._ConstructOver(
        nb::int_(3), _XMsgHeaderImpl::_CheckedFields(c.cluster, c.label, c.receiver, _MsgID::Int(kSelf), c.bInternal), nb::none()));
    _XMsgCoreImpl built;
    ASSERT_TRUE(built._Construct(nb::int_(3), Header(c.cluster, c.label, c.receiver, c.bInternal), nb::none()));
    EXPECT_EQ(capture.Reports(), Reports{});
    EXPECT_EQ(answers(over), answers(built));
    // The receiver is read from the checked fields, because asking for xheader() at this point
    // would already make the header and end the state under test.
    EXPECT_EQ(_XMsgHeaderImpl::_IDsOf(*over._headerFields()).receiverID, *built.xheader()->ReadIDs()->receiverID);
    EXPECT_EQ(over._ToText(), built._ToText());  // makes the header
    ASSERT_NE(over.xheader(), nullptr);
    EXPECT_TRUE(over.xheader()->Equals(*built.xheader()));
    EXPECT_EQ(answers(over), answers(built));
    // Held beyond the clean-up to show that a header made on demand is cleaned with its message
    // just like one handed in.
    const std::shared_ptr<_XMsgHeaderImpl> hdr = over.xheader();
    over.CleanUp();
    EXPECT_FALSE(over.isValid() || hdr->isValid() || over.isVmoMsg());
    EXPECT_EQ(over.xheader(), nullptr);
    built.CleanUp();
}
INSTANTIATE_TEST_SUITE_P(Table, XcoreOverFields, testing::ValuesIn(kXcoreOverCases),
                         [](const testing::TestParamInfo<XcoreOverCase>& p) { return std::string(p.param.name); });

TEST_F(XMsgPayloads, OverFieldsRefusedTakesNothing) {
    _XMsgCoreImpl msg;
    // A null set of fields counts as a refusal: the call answers false and the message is left
    // cleaned up, without even its uid.
    EXPECT_FALSE(msg._ConstructOver(nb::int_(3), nullptr, nb::none()));
    EXPECT_TRUE(msg._isCleanedUp() && !msg.isValid() && !msg.isVmoMsg() && msg.uid().is_none());
    EXPECT_EQ(msg.xheader(), nullptr);
}

TEST_F(XMsgPayloads, UniqueIDIsStoredUnchangedAndTheFrameworkHeaderIsRefused) {
    // Neither 0 nor None is treated as a missing id. The later identity check shows that the
    // object itself is kept, not a converted number.
    for (const nb::object& uid : {nb::object(nb::int_(0)), nb::none()}) {
        _XMsgCoreImpl msg;
        msg._Construct(uid, Header(), nb::none());
        EXPECT_TRUE(msg.isValid());
        EXPECT_TRUE(msg.uid().is(uid));
        msg.CleanUp();
    }
    const auto hdr = Header();
    // The face wraps the framework header that hdr still uses, so hdr staying valid shows that the
    // refused message did not clean what it was given.
    const nb::object viaFace = _XMsgCoreImplClass()(1, _PyFwEnvelopeHeaderOf(hdr->fwHeader()));
    EXPECT_TRUE(viaFace.attr("isValid").is(nb::handle(Py_False)));
    EXPECT_TRUE(hdr->isValid());
    hdr->CleanUp();
}

TEST_F(XMsgPayloads, AttachPayloadKeepsOrReplacesAndAnswersThePrevious) {
    const nb::object first = Make("Pld", Dict3());
    const nb::object second = Make("XPld", Dict3());
    const nb::object invalid = Make("Pld", Dict3(), false);
    _XMsgCoreImpl msg;
    msg._Construct(nb::int_(1), Header(), first);
    // The answer is the payload held before the call, whether or not it was replaced. None and an
    // invalid payload both answer first and leave it attached; second also answers first, but
    // takes its place.
    EXPECT_TRUE(msg.AttachPayloadObject(nb::none()).is(first));
    EXPECT_TRUE(msg.payloadObject().is(first));
    EXPECT_TRUE(msg.AttachPayloadObject(invalid).is(first));
    EXPECT_TRUE(msg.payloadObject().is(first));
    EXPECT_TRUE(msg.AttachPayloadObject(second).is(first));
    EXPECT_TRUE(msg.payloadObject().is(second));
    first.attr("valid") = false;  // validity follows the header alone
    EXPECT_TRUE(msg.isValid());
    msg.CleanUp();
    // A cleaned-up message takes no payload, not even as a first one, and has no previous one to
    // answer.
    EXPECT_TRUE(msg.AttachPayloadObject(first).is_none());
    EXPECT_TRUE(msg.payloadObject().is_none());
}

struct XcoreCleanCase {
    const char* name;
    const char* payloadKind;
    bool bMarshal;
    int detached;          // DetachContainer calls
    bool dictEmptied;
};
// The container is detached and emptied only when both conditions hold, an XPld and marshaling
// required; with either one missing, the dictionary must survive for whoever else holds it.
const XcoreCleanCase kXcoreCleanCases[] = {
    {"MarshaledXPayloadIsEmptied", "XPld", true, 1, true},
    {"UnmarshaledXPayloadKeepsItsContainer", "XPld", false, 0, false},
    {"MarshaledPlainPayloadIsOnlyDropped", "Pld", true, 0, false},
    {"UnmarshaledPlainPayloadIsOnlyDropped", "Pld", false, 0, false},
};
class XcoreCleanUp : public XMsgPayloads, public testing::WithParamInterface<XcoreCleanCase> {};

TEST_P(XcoreCleanUp, TreatsThePayloadByItsKind) {
    const XcoreCleanCase& c = GetParam();
    // The test holds the same dictionary as the payload, so it can see whether the contents were
    // cleared or the reference was merely dropped.
    const nb::object d = Dict3();
    const nb::object payload = Make(c.payloadKind, d, true, c.bMarshal);
    _XMsgCoreImpl msg;
    msg._Construct(nb::int_(1), Header(), payload);
    msg.CleanUp();
    // The second call must do nothing: the expected count of 1 for the marshaled XPld would become
    // 2 if the container were detached again.
    msg.CleanUp();
    // Pld has no detached attribute, so the default of 0 stands for it.
    EXPECT_EQ(nb::cast<int>(nb::getattr(payload, "detached", nb::int_(0))), c.detached);
    EXPECT_EQ(nb::len(d) == 0, c.dictEmptied);
    EXPECT_TRUE(msg.payloadObject().is_none() && msg.uid().is_none() && msg.xheader() == nullptr);
}
INSTANTIATE_TEST_SUITE_P(Table, XcoreCleanUp, testing::ValuesIn(kXcoreCleanCases),
                         [](const testing::TestParamInfo<XcoreCleanCase>& p) { return std::string(p.param.name); });

TEST_F(XMsgPayloads, TextFormCountsParametersAndCloneAnswersNone) {
    auto msg = std::make_shared<_XMsgCoreImpl>();
    msg->_Construct(nb::int_(42), Header(), nb::none());
    const std::string values = *msg->xheader()->_ToText(true);
    EXPECT_EQ(msg->_ToText(), "XMessage[uid=42, " + values + ", params=0]");
    EXPECT_TRUE(msg->AttachPayloadObject(Make("Pld", Dict3())).is_none());
    // The count is taken from the payload when the text is made: 0 without one, 3 after attaching
    // the dictionary of three entries.
    EXPECT_EQ(msg->_ToText(), "XMessage[uid=42, " + values + ", params=3]");
    const nb::object face = _PyXMsgCoreImplOf(msg);
    EXPECT_TRUE(face.attr("Clone")().is_none());
    (void)face.attr("CleanUp")();
    EXPECT_EQ(nb::cast<std::string>(nb::str(face)), "");
}

TEST_F(XMsgPayloads, MessagePicklesAsOneRecord) {
    auto msg = std::make_shared<_XMsgCoreImpl>();
    msg->_Construct(nb::int_(77), Header(kDontCare, kLabel, kBroadcast), nb::none());
    const nb::object face = _PyXMsgCoreImplOf(msg);
    const nb::module_ pickle = nb::module_::import_("pickle");
    // Protocol -1 selects the highest one that Python supports, whereas the header test pickles
    // with the default.
    const nb::object copy = pickle.attr("loads")(pickle.attr("dumps")(face, -1));
    EXPECT_TRUE(copy.attr("isValid").is(nb::handle(Py_True)));
    EXPECT_EQ(nb::cast<long long>(copy.attr("uniqueID")), 77);
    EXPECT_TRUE(copy.attr("header").equal(face.attr("header")));
    EXPECT_TRUE(copy.attr("isBroadcastMsg").is(nb::handle(Py_True)));
    (void)copy.attr("CleanUp")();
    (void)face.attr("CleanUp")();
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
