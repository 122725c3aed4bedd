#pragma once
// The message and header interfaces that framework and application messages implement.
// The don't-care tests of a header and the kind tests of a message are written here once;
// everything else is the implementing class's. No state and no lock of their own: they
// read the implementing class on whichever thread asks.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgids.hpp"

#include <memory>
#include <optional>

namespace velmor {

class _FwCargo;

// A valid header's kind, broadcast flags and identifiers, read at once.
struct _FwEnvelopeHeaderIDs {
    bool bFw = false;
    bool bBroadcast = false;
    bool bGlobalBroadcast = false;  // both only of a broadcast
    bool bFwBroadcast = false;
    std::optional<_MsgID> typeID, channelID, clusterID, labelID, senderID, receiverID;
};

class _IFwEnvelopeHeader : public _AbsSlotsObject {
public:
    [[nodiscard]] virtual bool isValid() const = 0;
    [[nodiscard]] virtual bool isVmoMsgHeader() const = 0;
    [[nodiscard]] virtual bool isFwMsgHeader() const = 0;
    [[nodiscard]] virtual bool isInternalMsg() const = 0;
    [[nodiscard]] virtual bool isBroadcastMsg() const = 0;
    [[nodiscard]] virtual bool isGlobalBroadcastMsg() const = 0;
    [[nodiscard]] virtual bool isFwBroadcastMsg() const = 0;
    [[nodiscard]] virtual bool isXTaskBroadcastMsg() const = 0;

    // The framework's or the API's don't-care member; false for an invalid header and for
    // a plain integer of equal value.
    [[nodiscard]] bool isDontCareCluster() const;
    [[nodiscard]] bool isDontCareLabel() const;
    [[nodiscard]] bool isDontCareReceiver() const;

    // The identifiers; none on an invalid header.
    [[nodiscard]] virtual std::optional<_MsgID> typeID() const = 0;
    [[nodiscard]] virtual std::optional<_MsgID> channelID() const = 0;
    [[nodiscard]] virtual std::optional<_MsgID> clusterID() const = 0;
    [[nodiscard]] virtual std::optional<_MsgID> labelID() const = 0;
    [[nodiscard]] virtual std::optional<_MsgID> senderID() const = 0;
    [[nodiscard]] virtual std::optional<_MsgID> receiverID() const = 0;
    // Every answer above that matching reads, none for an invalid header. A header that
    // keeps its fields behind one shared pointer reads it once instead of once per query;
    // the default asks the queries in their order.
    [[nodiscard]] virtual std::optional<_FwEnvelopeHeaderIDs> ReadIDs() const;

    // A new header with the same identifiers, or null (always for an invalid header).
    [[nodiscard]] virtual std::shared_ptr<_IFwEnvelopeHeader> CloneHeader() const = 0;
};

// Whether id_ is the don't-care member of enumeration E or the API's DontCare.
template <class E>
[[nodiscard]] bool _IsDontCareID(const std::optional<_MsgID>& id_, E dontCare_) {
    if (!id_)
        return false;
    if (id_->As<E>() == dontCare_)
        return true;
    return id_->kind() == _EMsgIDKind::eXmsgPredefined && id_->value() == _GetXmsgPredefinedIDs().dontCare;
}

class _IFwEnvelope : public _AbsSlotsObject {
public:
    // False whenever the message has no header, else the header's isValid.
    [[nodiscard]] virtual bool isValid() const = 0;

    // False for an invalid message, else the header's answer of the same meaning.
    [[nodiscard]] bool isVmoMsg() const { return _AskHeader(_EHeaderAsk::eVmoMsg); }
    [[nodiscard]] bool isFwMsg() const { return _AskHeader(_EHeaderAsk::eFwMsg); }
    [[nodiscard]] bool isInternalMsg() const { return _AskHeader(_EHeaderAsk::eInternal); }
    [[nodiscard]] bool isBroadcastMsg() const { return _AskHeader(_EHeaderAsk::eBroadcast); }

    [[nodiscard]] virtual std::optional<long long> uniqueID() const = 0;
    [[nodiscard]] virtual std::shared_ptr<_IFwEnvelopeHeader> header() const = 0;
    [[nodiscard]] virtual std::shared_ptr<_FwCargo> payload() const = 0;
    // Attaches payld_ (null: attaches nothing) and gives the payload held before; null
    // and nothing attached for an invalid message.
    virtual std::shared_ptr<_FwCargo> AttachPayload(std::shared_ptr<_FwCargo> payld_) = 0;

protected:
    enum class _EHeaderAsk { eVmoMsg, eFwMsg, eInternal, eBroadcast };
    // One of the four questions above, asked of the header; a message that holds its
    // header's fields before the header itself answers from them.
    [[nodiscard]] virtual bool _AskHeader(_EHeaderAsk ask_) const {
        if (!isValid())
            return false;
        const std::shared_ptr<_IFwEnvelopeHeader> hdr = header();
        if (!hdr)
            return false;
        switch (ask_) {
        case _EHeaderAsk::eVmoMsg:
            return hdr->isVmoMsgHeader();
        case _EHeaderAsk::eFwMsg:
            return hdr->isFwMsgHeader();
        case _EHeaderAsk::eInternal:
            return hdr->isInternalMsg();
        case _EHeaderAsk::eBroadcast:
            return hdr->isBroadcastMsg();
        }
        return false;
    }
};

}  // namespace velmor
