#pragma once
// _FwEnvelope: the framework message: a valid header, a process-wide unique number and
// an optional payload. Made only through CreateMessage (or restored from a dump); built,
// filled and serialised on the sending thread, a restored copy owned by the receiver's.
// It holds no lock; the unique numbers come from one lock-free counter.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelopehdr.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

class _FwEnvelope : public _IFwEnvelope {
public:
    // The creation key: only the class makes one.
    class _MessageCreator {
        friend class _FwEnvelope;
        _MessageCreator() = default;
    };

    // An invalid message; _Construct makes it one.
    _FwEnvelope() noexcept = default;
    ~_FwEnvelope() override;

    // Builds the header with its checks; a refused header leaves the message cleaned up
    // and invalid, and draws no number. A fatal report of the header may throw
    // nanobind::python_error.
    void _Construct(const _MessageCreator& key_, const _MsgID& senderID_, const _MsgID& receiverID_, const _MsgID& labelID_,
                    const _MsgID& clusterID_, const _MsgID& channelID_, const _MsgID& typeID_);
    // The construction as the host asks for it: with bKeyMatches_ false (not the
    // creation key) it is reported (VFE_00530) and the message stays invalid.
    void _ConstructFromHost(bool bKeyMatches_, const _MsgID& senderID_, const _MsgID& receiverID_, const _MsgID& labelID_,
                            const _MsgID& clusterID_, const _MsgID& channelID_, const _MsgID& typeID_);

    // A new valid inter-task message of type intra-process; null while messaging is
    // switched off or when the header refuses the addressing.
    [[nodiscard]] static std::shared_ptr<_FwEnvelope> CreateMessage(
        const _MsgID& senderID_, const _MsgID& receiverID_ = _EMessagePeer::ePDontCare,
        const _MsgID& labelID_ = _EMessageLabel::eLDontCare, const _MsgID& clusterID_ = _EMessageCluster::eCDontCare);
    // A copy restored from a dump: no key, no checks, no number drawn.
    [[nodiscard]] static std::shared_ptr<_FwEnvelope> _Restore(std::shared_ptr<_FwEnvelopeHeader> header_, long long uniqueID_,
                                                              std::shared_ptr<_FwCargo> payload_);

    // The next number of the process-wide counter (1, 2, 3, ...; never 0), negative when
    // bFwMsg_. Any thread, lock-free.
    [[nodiscard]] static long long _GetNextUniqueNr(bool bFwMsg_ = false) noexcept {
        const long long nr = nextUniqueNr_.fetch_add(1, std::memory_order_relaxed) + 1;
        return bFwMsg_ ? -nr : nr;
    }

    [[nodiscard]] bool isValid() const override;
    [[nodiscard]] std::optional<long long> uniqueID() const override { return u_; }
    [[nodiscard]] std::shared_ptr<_IFwEnvelopeHeader> header() const override { return h_; }
    [[nodiscard]] const std::shared_ptr<_FwEnvelopeHeader>& fwHeader() const noexcept { return h_; }
    [[nodiscard]] std::shared_ptr<_FwCargo> payload() const override { return p_; }
    // The message holds a hold on the payload; the one it replaces is handed to the
    // caller without a clean-up. Only a valid container is attached.
    std::shared_ptr<_FwCargo> AttachPayload(std::shared_ptr<_FwCargo> payld_) override;

    // The text form; empty without a header.
    [[nodiscard]] std::string _ToText() const;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    // Cleans the header up and gives back the payload's hold: the payload is cleaned up
    // only by its last holder, so a payload shared by reference stays usable for the
    // other messages.
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return _ToText(); }

private:
    static inline std::atomic<long long> nextUniqueNr_{0};  // any thread: one fetch_add per draw

    std::shared_ptr<_FwEnvelopeHeader> h_;  // owner's thread
    std::optional<long long> u_;            // owner's thread; kept after clean-up
    std::shared_ptr<_FwCargo> p_;           // owner's thread
};

}  // namespace velmor
