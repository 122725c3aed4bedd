// The registry's answer by the receiver's key for the walk of one plain send, beside its
// whole answer: the walk takes the one target alone exactly where the whole answer would
// leave that target's validity to its serve, and asks the whole answer everywhere else.
#include "route_fakes.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/msgclustermap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routeregistry.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using namespace velmor;
using velmor::test::FakeAgent;
using velmor::test::FakeHeader;

constexpr long long kReceiver = 501003;
constexpr long long kOther = 501004;
constexpr long long kLabel = 1000;  // above the API's lowest user-defined id

// A registration: the receiver its filter names (none: any), the label it names (none:
// any), whether its agent serves in one reading.
struct Card {
    std::optional<long long> receiver;
    std::optional<long long> label;
    bool bServesAtOnce;
};

// (the cards registered, the header's receiver, the header's label, whether the one
// target is answered by the key)
struct ReceiverCase {
    const char* name;
    std::vector<Card> cards;
    _MsgID headerReceiver;
    std::optional<long long> headerLabel;
    bool bAnswered;
};

const ReceiverCase kReceiverCases[] = {
    {"OneCardServingAtOnce", {{kReceiver, std::nullopt, true}}, _MsgID::Int(kReceiver), std::nullopt, true},
    {"OneCardOfTheSameLabel", {{kReceiver, kLabel, true}}, _MsgID::Int(kReceiver), kLabel, true},
    {"OneCardAskedAsAList", {{kReceiver, std::nullopt, false}}, _MsgID::Int(kReceiver), std::nullopt, false},
    {"OneCardOfAnotherLabel", {{kReceiver, kLabel, true}}, _MsgID::Int(kReceiver), kLabel + 1, false},
    {"TwoCardsForTheReceiver", {{kReceiver, std::nullopt, true}, {kReceiver, std::nullopt, true}}, _MsgID::Int(kReceiver),
     std::nullopt, false},
    {"ACardForAnyReceiverBeside", {{kReceiver, std::nullopt, true}, {std::nullopt, std::nullopt, true}},
     _MsgID::Int(kReceiver), std::nullopt, false},
    {"AHeaderToAnotherReceiver", {{kReceiver, std::nullopt, true}}, _MsgID::Int(kOther), std::nullopt, false},
    {"ABroadcastHeader", {{kReceiver, std::nullopt, true}}, _MsgID(_EMessagePeer::ePXTaskBroadcast), std::nullopt, false},
};

class RouteReceiver : public testing::TestWithParam<ReceiverCase> {
protected:
    void SetUp() override { _MsgClusterMap::_DepInjection(_EDepInjCmd::eDeInject); }
    void TearDown() override {
        registry->CleanUp();
        _MsgClusterMap::_DepInjection(_EDepInjCmd::eDeInject);
    }

    std::shared_ptr<_DispatchRegistry> registry = std::make_shared<_DispatchRegistry>(true);
    std::vector<std::shared_ptr<FakeAgent>> agents;
};

TEST_P(RouteReceiver, KeyedAnswerIsTheWholeAnswersUnaskedTarget) {
    const ReceiverCase& c = GetParam();
    for (const Card& card : c.cards) {
        agents.push_back(std::make_shared<FakeAgent>(card.receiver.value_or(kOther)));
        agents.back()->servesAtOnce = card.bServesAtOnce;
        const _MsgID receiver = card.receiver ? _MsgID::Int(*card.receiver) : _MsgID();
        const _MsgID label = card.label ? _MsgID::Int(*card.label) : _MsgID();
        ASSERT_TRUE(registry->_InsertDispatchFilter(_DispatchFilter::CreateDispatchFilter({}, {}, {}, label, {}, receiver),
                                                    agents.back()));
    }
    FakeHeader::Ids ids;
    ids.receiverID = c.headerReceiver;
    if (c.headerLabel)
        ids.labelID = _MsgID::Int(*c.headerLabel);
    const FakeHeader header(ids);
    _WithHeaderView(&header, [&](const _DispatchHeaderView& view_) {
        const std::shared_ptr<_DispatchTarget> keyed = registry->_ReceiverTarget(view_);
        EXPECT_EQ(keyed != nullptr, c.bAnswered);
        EXPECT_EQ(keyed, registry->_FindDispatchTargets(view_).unasked);
        if (keyed) {
            EXPECT_EQ(keyed->_dispatchAgent(), agents.front());
        }
        return 0;
    });
}

INSTANTIATE_TEST_SUITE_P(Table, RouteReceiver, testing::ValuesIn(kReceiverCases),
                         [](const testing::TestParamInfo<ReceiverCase>& p_) { return std::string(p_.param.name); });

}  // namespace VELMOR_TEST_FILE
}  // namespace
