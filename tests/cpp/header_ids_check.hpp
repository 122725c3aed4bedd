/*
 * Compares the four flags directly and the six IDs through one table of pairs, by value and by
 * kind, all on the same header object.
 */
#pragma once
// The check that a header's answers read at once equal its queries' one by one.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace velmor::test {

inline void ExpectIDsAsQueried(const _IFwEnvelopeHeader& hdr_) {
    const std::optional<_FwEnvelopeHeaderIDs> ids = hdr_.ReadIDs();
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(ids->bFw, hdr_.isFwMsgHeader());
    EXPECT_EQ(ids->bBroadcast, hdr_.isBroadcastMsg());
    EXPECT_EQ(ids->bGlobalBroadcast, hdr_.isGlobalBroadcastMsg());
    EXPECT_EQ(ids->bFwBroadcast, hdr_.isFwBroadcastMsg());
    for (const auto& [got, want] : {std::pair{ids->typeID, hdr_.typeID()}, std::pair{ids->channelID, hdr_.channelID()},
                                    std::pair{ids->clusterID, hdr_.clusterID()}, std::pair{ids->labelID, hdr_.labelID()},
                                    std::pair{ids->senderID, hdr_.senderID()}, std::pair{ids->receiverID, hdr_.receiverID()}}) {
        // An ID absent on both sides fails too, so the header passed in must have all six. The
        // assert leaves this function before an empty value is dereferenced, but the calling test
        // goes on.
        ASSERT_TRUE(got && want);
        EXPECT_EQ(*got, *want);
        EXPECT_EQ(got->kind(), want->kind());
    }
}

}  // namespace velmor::test
