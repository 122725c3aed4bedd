#pragma once
// _IDispAgent as C++ sees it: the party a dispatch target delivers to (a runnable, or a
// Python object that implements the Python interface). Its queries are snapshots of
// state owned by other threads; callers ask again before relying on them.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _object;

namespace velmor {

// What a push into an agent's external queue answered, as the dispatcher tells it apart:
// taken, refused by the queue (the agent may take it later), or not to be offered again.
enum class _EDispPushEnd : unsigned char { eOK, eNOK, eAbort };

class _PlainMsg;
class _XMsgWireRef;
struct _XMsgReceiverFound;

// The message a delivery offers, for the call: read in C++ where it is of exactly one of
// the runtime's two message classes; its face made when first asked, so an agent of C++
// never makes one. On the delivering thread, attached.
class _DispPushedMsg {
public:
    // Empty for any other message, which only its face answers.
    [[nodiscard]] virtual const _PlainMsg& plain() const noexcept = 0;
    // Borrowed for the call; may raise nanobind::python_error when it has to be made.
    [[nodiscard]] virtual _object* face() const = 0;
    // The isVmoMsg of a message that plain() reads, as the send read its header.
    [[nodiscard]] virtual bool _plainIsVmoMsg() const = 0;
    // The receiver the send's request found, for the one send on its thread; null when it
    // found none so, and for a message the dispatcher's cycle offers again.
    [[nodiscard]] virtual const _XMsgReceiverFound* _receiverFound() const noexcept { return nullptr; }

protected:
    _DispPushedMsg() = default;
    _DispPushedMsg(const _DispPushedMsg&) = default;
    _DispPushedMsg& operator=(const _DispPushedMsg&) = default;
    ~_DispPushedMsg() = default;
};

// What a delivery offers an agent's queue, borrowed for the call: the message, its dump,
// the payload's value, whether that value is a custom dump and its restoring callable,
// and the target's callback face (None for none). The walk of a plain message hands its
// record as wire with no msgDump: a reader that needs the dump as an object makes the
// record's face (_DispPushDumpOf), so the one receiver of C++ takes the record itself.
struct _DispPushArgs {
    const _DispPushedMsg& msg;
    _object* msgDump;
    _object* pldDump;
    _object* bCustomPL;
    _object* customDesCB;
    _object* callback;
    const _XMsgWireRef* wire = nullptr;  // the plain walk's record; null on the layered path
};

// Counts the events after which an agent that announces its end may have stopped
// operating: a task's stop or end, a runnable's, target's or callback's clean-up, the
// cease mode. Each is noted after the change it names, so that a registry that read the
// count before a sweep and finds it unchanged later need not ask those agents again.
// Lock-free; any thread.
class _DispAgentEnds {
public:
    static void Note() noexcept;
    [[nodiscard]] static std::uint64_t Count() noexcept;

    // An end that leaves the agent of identity_ invalid for good (its runnable's clean-up):
    // noted as Note() does, and named, so that a registry can drop that agent's cards
    // without asking every other agent. Takes the names' leaf lock (docs/lock-order.md).
    static void NoteEndOf(const void* identity_) noexcept;
    // The identities named since mark_ (0, or the mark of an earlier answer), and the mark
    // to ask from next time; bComplete false when more were named than are kept: the
    // caller then has to ask every agent.
    struct _Named {
        std::vector<const void*> identities;
        std::uint64_t mark = 0;
        bool bComplete = true;
    };
    [[nodiscard]] static _Named NamedSince(std::uint64_t mark_);
};

class _IDispAgent {
public:
    _IDispAgent() = default;
    _IDispAgent(const _IDispAgent&) = delete;
    _IDispAgent& operator=(const _IDispAgent&) = delete;
    virtual ~_IDispAgent() = default;

    [[nodiscard]] virtual bool _isOperating() const = 0;
    [[nodiscard]] virtual bool _isFwAgent() const = 0;
    [[nodiscard]] virtual bool _isXTaskAgent() const = 0;
    // The task's id; none when the agent gives no integer.
    [[nodiscard]] virtual std::optional<long long> _agentTaskID() const = 0;
    // The name; none when the agent gives no text.
    [[nodiscard]] virtual std::optional<std::string> _agentName() const = 0;
    // The task's id while the agent operates, for a caller that needs both answers of one
    // moment; none when it does not operate or gives no integer.
    [[nodiscard]] virtual std::optional<long long> _operatingTaskID() const {
        return _isOperating() ? _agentTaskID() : std::nullopt;
    }

    // What makes two agents the same: the Python object when the agent is one, else
    // this object.
    [[nodiscard]] virtual const void* _agentIdentity() const noexcept { return this; }
    // The Python object the agent is, or null for an agent written in C++.
    [[nodiscard]] virtual _object* _agentPyObject() const noexcept { return nullptr; }

    // Whether the agent stops operating only on an event _DispAgentEnds counts, so that
    // a registry may skip asking it between them. Asked once, at registration; needs an
    // attached thread for an agent of Python.
    [[nodiscard]] virtual bool _announcesItsEnd() const { return false; }
    // Whether the agent's _ServeMessage reads whether it operates and asks nothing else
    // that could answer otherwise a moment before, so that a delivery may take the answer
    // of its serving as the target's validity. Needs an attached thread.
    [[nodiscard]] virtual bool _servesInOneReading() const { return false; }

    // Offers a delivered message to the agent's external queue; never waits. An agent
    // without a queue answers eAbort. Needs an attached thread for an agent of Python.
    [[nodiscard]] virtual _EDispPushEnd _PushMessage(const _DispPushArgs& args_) const {
        (void)args_;
        return _EDispPushEnd::eAbort;
    }

    // The task's id while the agent operates and, unless that id is among held_ (receivers
    // whose messages wait in a back log), the push of the same moment: an agent that reads
    // its task once answers both from that one reading. No end when nothing was pushed.
    // Needs an attached thread: args_ hands the message's Python objects.
    struct _Served {
        std::optional<long long> tid;
        std::optional<_EDispPushEnd> end;
        // Pushed with no Python code run: what the caller read before still holds on its thread.
        bool bRanNoPython = false;
    };
    [[nodiscard]] virtual _Served _ServeMessage(const _DispPushArgs& args_, const std::vector<long long>& held_) const {
        const std::optional<long long> tid = _operatingTaskID();
        if (!tid || _IsHeld(*tid, held_))
            return {tid, std::nullopt};
        return {tid, _PushMessage(args_)};
    }

protected:
    [[nodiscard]] static bool _IsHeld(long long tid_, const std::vector<long long>& held_) {
        return std::find(held_.begin(), held_.end(), tid_) != held_.end();
    }
};

// A C++ object carried by an agent's Python face that answers the agent's queries in
// C++ for that face (a runnable does): the registration keeps what it gives instead
// of asking the face by name at every delivery.
class _IDispAgentBody {
public:
    _IDispAgentBody() = default;
    _IDispAgentBody(const _IDispAgentBody&) = delete;
    _IDispAgentBody& operator=(const _IDispAgentBody&) = delete;
    virtual ~_IDispAgentBody() = default;

    // The agent for face_ (the instance carrying this object); null to leave it to the
    // face's attributes. Needs an attached thread.
    [[nodiscard]] virtual std::shared_ptr<_IDispAgent> _DispAgentFor(_object* face_) = 0;
};

}  // namespace velmor
