/*
 * Implements two interfaces with answers that a test fixes or steers. The agent's task, kind and
 * way of ending are set at construction, while its atomic flags and counter can be changed or read
 * by other threads during a run. The header answers its identifier queries from one constant set,
 * and its broadcast answers follow from the receiver identifier alone.
 */
#pragma once
// A dispatch agent and a message header written in C++, for tests and benchmarks that
// run without the interpreter.
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifroutebroker.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope.hpp"

#include <atomic>
#include <utility>

namespace velmor::test {

class FakeAgent final : public _IDispAgent {
public:
    // bAnnounces_: stops operating only through End(), which announces it.
    explicit FakeAgent(long long taskID_, bool bFw_ = false, bool bAnnounces_ = false)
        : taskID_(taskID_), bFw_(bFw_), bAnnounces_(bAnnounces_) {}

    // Storing false here directly ends the agent silently, even with bAnnounces_ true; End() keeps
    // the promise made by _announcesItsEnd().
    std::atomic<bool> operating{true};
    std::atomic<bool> servesAtOnce{false};  // its _servesInOneReading
    // Mutable because the const _isOperating() counts its own calls, from whichever thread they
    // come.
    mutable std::atomic<int> asked{0};      // calls of _isOperating

    // The flag falls before the note, so a thread that asks again because of the note already
    // reads false. Without bAnnounces_, the end shows only when _isOperating() is next asked. A
    // second call notes again.
    void End() {
        operating = false;
        if (bAnnounces_)
            _DispAgentEnds::Note();
    }
    // The end of a runnable's clean-up: for good, and named.
    void EndNamed() {
        // Same order as in End(), but the note carries this agent's identity and goes out whatever
        // bAnnounces_ says.
        operating = false;
        _DispAgentEnds::NoteEndOf(_agentIdentity());
    }

    [[nodiscard]] bool _isOperating() const override {
        asked.fetch_add(1);
        return operating.load();
    }
    [[nodiscard]] bool _announcesItsEnd() const override { return bAnnounces_; }
    [[nodiscard]] bool _servesInOneReading() const override { return servesAtOnce.load(); }
    [[nodiscard]] bool _isFwAgent() const override { return bFw_; }
    // The exact opposite of _isFwAgent(): with bFw_ left at false, the agent is an XTask agent.
    [[nodiscard]] bool _isXTaskAgent() const override { return !bFw_; }
    [[nodiscard]] std::optional<long long> _agentTaskID() const override { return taskID_; }
    [[nodiscard]] std::optional<std::string> _agentName() const override { return "fake"; }

private:
    const long long taskID_;
    const bool bFw_;
    const bool bAnnounces_;
};

// A valid framework header with the given identifiers; immutable.
class FakeHeader final : public _IFwEnvelopeHeader {
public:
    // The defaults let a test name just the identifiers it cares about; setting labelID alone
    // leaves the receiver at ePDontCare, for example.
    struct Ids {
        _MsgID typeID = _EMessageType::eTIntraProcess;
        _MsgID channelID = _EMessageChannel::eChInterTask;
        _MsgID clusterID = _EMessageCluster::eCDontCare;
        _MsgID labelID = _EMessageLabel::eLDontCare;
        _MsgID senderID = _EMessagePeer::ePDontCare;
        _MsgID receiverID = _EMessagePeer::ePDontCare;
    };
    explicit FakeHeader(Ids ids_) : ids_(std::move(ids_)) {
        _SetCleanedUpFlag(true);  // holds nothing to release
    }

    [[nodiscard]] bool isValid() const override { return true; }
    [[nodiscard]] bool isVmoMsgHeader() const override { return false; }
    [[nodiscard]] bool isFwMsgHeader() const override { return true; }
    [[nodiscard]] bool isInternalMsg() const override { return false; }
    // Peer() is tested first because dereferencing an empty optional is undefined; the comparisons
    // below need no such test, since an empty optional never equals a value.
    [[nodiscard]] bool isBroadcastMsg() const override { return Peer() && IsPBroadcast(*Peer()); }
    [[nodiscard]] bool isGlobalBroadcastMsg() const override { return Peer() == _EMessagePeer::ePGlobalBroadcast; }
    [[nodiscard]] bool isFwBroadcastMsg() const override { return Peer() == _EMessagePeer::ePFwBroadcast; }
    [[nodiscard]] bool isXTaskBroadcastMsg() const override { return Peer() == _EMessagePeer::ePXTaskBroadcast; }
    [[nodiscard]] std::optional<_MsgID> typeID() const override { return ids_.typeID; }
    [[nodiscard]] std::optional<_MsgID> channelID() const override { return ids_.channelID; }
    [[nodiscard]] std::optional<_MsgID> clusterID() const override { return ids_.clusterID; }
    [[nodiscard]] std::optional<_MsgID> labelID() const override { return ids_.labelID; }
    [[nodiscard]] std::optional<_MsgID> senderID() const override { return ids_.senderID; }
    [[nodiscard]] std::optional<_MsgID> receiverID() const override { return ids_.receiverID; }
    // No copy is made, so code that clones this header must cope with null.
    [[nodiscard]] std::shared_ptr<_IFwEnvelopeHeader> CloneHeader() const override { return nullptr; }

private:
    [[nodiscard]] std::optional<_EMessagePeer> Peer() const { return ids_.receiverID.As<_EMessagePeer>(); }
    const Ids ids_;
};

}  // namespace velmor::test
