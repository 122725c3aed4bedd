// The message-id checks as C++ callers make them, on tagged ids: one table by kind of
// id and check, with the report each refusal makes; the cluster's own label list.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts.hpp"
#include "velmorrte/module_paths.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using namespace velmor;
using Reports = std::vector<std::string>;

enum class _ECheck { eCluster, eLabel, eSenderPeer, eReceiverPeer, eTask };

// A member of an integer enumeration of the application: its value is all a check reads.
_MsgID ForeignMember(long long v_) {
    // The value decides the outcome, while the names in the extra part only describe the member.
    // ForeignMember(50) therefore passes as a cluster although no cluster enumeration of the
    // framework declares it here.
    return _MsgID(_EMsgIDKind::eIntEnum, v_, std::make_shared<_MsgIDExtra>(_MsgIDExtra{"eMine", "<Mine.eMine>", {}, {}}));
}
_MsgID Other(const char* text_) {
    // The numeric value is a plain 0 and the content lives in the text. A check must refuse this
    // kind outright, even for "1002", whose digits would make a valid task id as an integer.
    return _MsgID(_EMsgIDKind::eOther, 0, std::make_shared<_MsgIDExtra>(_MsgIDExtra{text_, text_, {}, {}}));
}

struct CheckCase {
    const char* name;
    _ECheck check;
    _MsgID id;
    bool valid;
};

// Several rows come in pairs that differ in one respect. Integers 1 and 2 mark the lower bound for
// user clusters, eCDontCare passes as a cluster but not as a label, and the global broadcast may
// receive but not send. A list is refused as a cluster even when its only item is an integer.
const CheckCase kCheckCases[] = {
    {"ClusterOwnDontCare", _ECheck::eCluster, _EMessageCluster::eCDontCare, true},
    {"ClusterUserBound", _ECheck::eCluster, _MsgID::Int(2), true},
    {"ClusterBelowBound", _ECheck::eCluster, _MsgID::Int(1), false},
    {"ClusterPeerMemberByValue", _ECheck::eCluster, _EMessagePeer::ePFwHub, false},
    {"ClusterForeignMemberAbove", _ECheck::eCluster, ForeignMember(50), true},
    {"ClusterNone", _ECheck::eCluster, _MsgID(), false},
    {"ClusterText", _ECheck::eCluster, Other("x"), false},
    {"ClusterList", _ECheck::eCluster, _MsgIDList({_MsgID::Int(5)}), false},
    {"LabelOwnMember", _ECheck::eLabel, _EMessageLabel::eLTmrMgrBackLogAddTimer, true},
    {"LabelClusterMemberByValue", _ECheck::eLabel, _EMessageCluster::eCDontCare, false},
    {"SenderBroadcast", _ECheck::eSenderPeer, _EMessagePeer::ePGlobalBroadcast, false},
    {"ReceiverBroadcast", _ECheck::eReceiverPeer, _EMessagePeer::ePGlobalBroadcast, true},
    {"SenderHub", _ECheck::eSenderPeer, _EMessagePeer::ePFwHub, true},
    {"ReceiverAppTask", _ECheck::eReceiverPeer, _MsgID::Int(501003), true},
    {"ReceiverIntegerOfAPeer", _ECheck::eReceiverPeer, _MsgID::Int(-504), false},
    {"ReceiverEnclosedThread", _ECheck::eReceiverPeer, _MsgID::Int(101002), false},
    {"TaskForeignMember", _ECheck::eTask, ForeignMember(1002), true},
    {"TaskText", _ECheck::eTask, Other("1002"), false},
};

std::string Err(_EFwErrorCode code_) {
    return "ERR " + std::to_string(toSInt(code_));
}

class MsgIDChecks : public testing::TestWithParam<CheckCase> {
protected:
    // Runs once, ahead of the suite's first case, so every case finds the module already imported.
    static void SetUpTestSuite() { (void)nb::module_::import_(modpath::msgconsts); }
};

TEST_P(MsgIDChecks, JudgeByKindAndReportRefusals) {
    const CheckCase& c = GetParam();
    // The capture must exist before the check is called, or the report of a refusal would be
    // missed.
    test::ReportCapture capture;
    bool valid = false;
    // Stays empty for eTask: a refused task id gives false without any report.
    Reports refused;
    switch (c.check) {
    case _ECheck::eCluster:
        valid = _SubsysMsgUtil::IsValidClusterID(c.id);
        refused = {Err(_EFwErrorCode::UE_00137)};
        break;
    case _ECheck::eLabel:
        valid = _SubsysMsgUtil::IsValidLabelID(c.id);
        refused = {Err(_EFwErrorCode::UE_00138)};
        break;
    case _ECheck::eSenderPeer:
    case _ECheck::eReceiverPeer:
        // Sender and receiver share one check, and the last argument picks the role. For
        // ePGlobalBroadcast it turns the answer from true as receiver to false as sender.
        valid = _SubsysMsgUtil::IsValidPeerID(c.id, false, c.check == _ECheck::eSenderPeer);
        refused = {Err(_EFwErrorCode::UE_00139)};
        break;
    case _ECheck::eTask:
        valid = _SubsysMsgUtil::IsValidTaskID(c.id);
        break;
    }
    EXPECT_EQ(valid, c.valid);
    // Compares the full list, so a valid id must report nothing and a refused one exactly its own
    // code, once. ClusterBelowBound, for example, must leave the single entry for UE_00137.
    EXPECT_EQ(capture.Reports(), valid ? Reports{} : refused);
}
INSTANTIATE_TEST_SUITE_P(Table, MsgIDChecks, testing::ValuesIn(kCheckCases),
                         [](const testing::TestParamInfo<CheckCase>& p) { return std::string(p.param.name); });

// Equality as the host compares: two plain integers by value (the common case, in line),
// every other pair kind by kind; the integer kinds among themselves by value.
struct EqualityCase {
    const char* name;
    _MsgID lhs;
    _MsgID rhs;
    bool bEqual;
};
// Mixed integer kinds are tested in both orders, since the in-line path covers only two plain
// integers. Int(0) against the empty id shows that none is not the number zero. The two Other("x")
// ids own separate extra parts, so they are equal only if contents are compared, not pointers.
const EqualityCase kEqualityCases[] = {
    {"SameInt", _MsgID::Int(7), _MsgID::Int(7), true},
    {"OtherInt", _MsgID::Int(7), _MsgID::Int(8), false},
    {"IntAndMemberOfItsValue", _MsgID::Int(7), ForeignMember(7), true},
    {"MemberAndIntOfItsValue", ForeignMember(7), _MsgID::Int(7), true},
    {"IntAndMemberOfAnotherValue", _MsgID::Int(7), ForeignMember(8), false},
    {"IntAndNone", _MsgID::Int(0), _MsgID(), false},
    {"NoneAndNone", _MsgID(), _MsgID(), true},
    {"IntAndOther", _MsgID::Int(7), Other("x"), false},
    {"OtherAndOther", Other("x"), Other("x"), true},
    {"SameLists", _MsgIDList({_MsgID::Int(5)}), _MsgIDList({_MsgID::Int(5)}), true},
    {"IntAndList", _MsgID::Int(5), _MsgIDList({_MsgID::Int(5)}), false},
};
class MsgIDEquality : public testing::TestWithParam<EqualityCase> {};
TEST_P(MsgIDEquality, ComparesAsTheHostDoes) {
    const EqualityCase& c = GetParam();
    // The operator's result is compared with the flag, so that rows expecting inequality can use
    // the same line.
    EXPECT_EQ(c.lhs == c.rhs, c.bEqual);
}
INSTANTIATE_TEST_SUITE_P(Table, MsgIDEquality, testing::ValuesIn(kEqualityCases),
                         [](const testing::TestParamInfo<EqualityCase>& p) { return std::string(p.param.name); });

TEST(MessageCluster, KeepsALabelListOfItsOwn) {
    // The repeated 5 is intended: the list keeps duplicates, so it starts with two items.
    const _MsgID given = _MsgIDList({_MsgID::Int(5), _MsgID::Int(5)});
    _MessageCluster cluster(_EMessageCluster::eCFrameworkActivity, given);
    ASSERT_TRUE(cluster.isValid());
    EXPECT_TRUE(cluster.UpdateCluster(_MsgID::Int(6)));
    // The cluster grows from two labels to three while the given list stays at two, which proves
    // that they do not share storage.
    EXPECT_EQ(cluster.labels()->size(), 3U);
    EXPECT_EQ(given.items()->size(), 2U);
    EXPECT_EQ(cluster.clusterName(), "eCFrameworkActivity");
    // Cleaning up ends the cluster alone. The caller's list keeps its two items, and the cluster
    // then answers with the name "None" and no text.
    cluster.CleanUp();
    EXPECT_EQ(given.items()->size(), 2U);
    EXPECT_FALSE(cluster.isValid());
    EXPECT_EQ(cluster.clusterName(), "None");
    EXPECT_FALSE(cluster._ToText().has_value());
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
