#pragma once
// _FwEnvelopeHeader: the header of a framework message. Its construction enforces the
// addressing rules (ids, task emblems, queues, broadcast flags); afterwards it is
// read-only until its owner cleans it up, so any thread may read it. The checks never
// enter the interpreter except to log.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

#define VELMOR_HDR_CTOR_ERROR_(X)                                                                            \
    X(eNone, 0) X(eInvalidMsgID, 1) X(eBadMsgType, 2) X(eBadMsgChannel, 3) X(eBroadcastAsSender, 4)             \
    X(eDifferentPeersForInternalMsg, 5) X(eFetchingTaskDirector, 6) X(eFetchingCurTaskEmblem, 7)               \
    X(eFetchingSenderTaskEmblem, 8) X(eFetchingReceiverTaskEmblem, 9)                                           \
    X(eMissingSpecificLabelForUnspecifiedReceiver, 10) X(eSenderMissingExtQueueSupport, 11)                     \
    X(eSenderMissingIntQueueSupport, 12) X(eReceiverMissingExtQueueSupport, 13)                                 \
    X(eReceiverMissingForDirectAddressing, 14)
VELMOR_ENUM_CLASS(_EMsgHeaderCtorErrorID, int, VELMOR_HDR_CTOR_ERROR_)
#undef VELMOR_HDR_CTOR_ERROR_

[[nodiscard]] constexpr bool IsHeaderError(_EMsgHeaderCtorErrorID e_) noexcept { return e_ != _EMsgHeaderCtorErrorID::eNone; }
// Errors of a thread without task context: the header stays invalid without a report.
[[nodiscard]] constexpr bool IsIgnorableHeaderError(_EMsgHeaderCtorErrorID e_) noexcept {
    return e_ == _EMsgHeaderCtorErrorID::eFetchingTaskDirector || e_ == _EMsgHeaderCtorErrorID::eFetchingCurTaskEmblem;
}

#define VELMOR_FW_MSG_FLAG_(X) X(ebfNone, 0) X(ebfGlobalBroadcast, 1) X(ebfFwBroadcast, 2) X(ebfXTaskBroadcast, 4)
VELMOR_ENUM_CLASS(_EFwMsgFlag, int, VELMOR_FW_MSG_FLAG_)
#undef VELMOR_FW_MSG_FLAG_

// The seven fields of a valid header.
struct _FwEnvelopeHeaderFields {
    _MsgID c;              // cluster
    _MsgID l;              // label
    _MsgID s;              // sender: a task UID after the checks
    _MsgID t;              // type
    _MsgID ch;             // channel
    _MsgID r;              // receiver: a task UID, ePDontCare or a broadcast peer
    int bm = 0;            // broadcast flags (_EFwMsgFlag bits)
    // Set by a maker whose ids are all plain integers or the five enumerations' members (an
    // admitted send's): the record of them then needs no host value, known without reading them.
    bool bTagOnlyIDs = false;
};

class _TaskEmblem;

// The emblems a send's request already found for its sender (the calling task) and its
// receiver; either may be null. The checks take one in place of the task manager's
// look-up only while it is valid and, for the receiver, holds the very UID asked for.
struct _FoundEmblems {
    std::shared_ptr<_TaskEmblem> sender;
    std::shared_ptr<_TaskEmblem> receiver;
};

// The ids of an inter-task message that a send's request admitted already: its cluster
// and label application ids (integers from the smallest user-defined id up), its sender
// the calling task's own id and its receiver an application task's id, each with the
// emblem the request found (_FoundEmblems).
struct _AdmittedIDs {
    long long cluster = 0;
    long long label = 0;
    long long sender = 0;
    long long receiver = 0;
    // The request read sender off the sender's emblem itself, valid then.
    bool bSenderEmblemHoldsID = false;
};

class _FwEnvelopeHeader : public _IFwEnvelopeHeader {
public:
    // An invalid header; _Construct or _Restore makes it one.
    _FwEnvelopeHeader() noexcept = default;

    // Runs the checks (none with bSkipCheck_) and keeps the fields when they pass. A
    // refused header is cleaned up, then reported unless the error is ignorable; a bad
    // type or channel is a fatal report, which may throw nanobind::python_error. Gives
    // the checks' result. found_ spares the look-ups of tasks the caller already found.
    _EMsgHeaderCtorErrorID _Construct(const _MsgID& typeID_, const _MsgID& channelID_, const _MsgID& clusterID_,
                                      const _MsgID& labelID_, const _MsgID& senderID_, const _MsgID& receiverID_,
                                      bool bSkipCheck_ = false, const _FoundEmblems* found_ = nullptr);
    // The fields the same checks keep, for a header whose objects are made only when asked
    // for; refused: null in fields_, reported as _Construct reports. Gives the checks' result.
    [[nodiscard]] static _EMsgHeaderCtorErrorID _CheckedFields(const _MsgID& typeID_, const _MsgID& channelID_,
                                                               const _MsgID& clusterID_, const _MsgID& labelID_,
                                                               const _MsgID& senderID_, const _MsgID& receiverID_,
                                                               const _FoundEmblems* found_,
                                                               std::shared_ptr<const _FwEnvelopeHeaderFields>& fields_);
    // The same for the ids a request admitted (ids_, with the emblems it found): only
    // what the request did not check is checked, the emblems and their queues. Where any
    // of that would refuse, the full checks run and report as _CheckedFields does.
    [[nodiscard]] static std::shared_ptr<const _FwEnvelopeHeaderFields> _AdmittedFields(
        const _AdmittedIDs& ids_, const std::shared_ptr<_TaskEmblem>& sender_, const std::shared_ptr<_TaskEmblem>& receiver_);
    [[nodiscard]] static std::shared_ptr<const _FwEnvelopeHeaderFields> _AdmittedFields(const _AdmittedIDs& ids_,
                                                                                       const _FoundEmblems& found_) {
        return _AdmittedFields(ids_, found_.sender, found_.receiver);
    }
    // A valid header holding fields_ as they are: no check runs (a restored copy).
    [[nodiscard]] static std::shared_ptr<_FwEnvelopeHeader> _Restore(_FwEnvelopeHeaderFields fields_);
    // The same over fields another header holds already: they never change, so both share them.
    [[nodiscard]] static std::shared_ptr<_FwEnvelopeHeader> _Restore(std::shared_ptr<const _FwEnvelopeHeaderFields> fields_);

    [[nodiscard]] bool isValid() const override { return Fields() != nullptr; }
    [[nodiscard]] bool isVmoMsgHeader() const override { return false; }
    [[nodiscard]] bool isFwMsgHeader() const override { return true; }
    [[nodiscard]] bool isInternalMsg() const override;
    [[nodiscard]] bool isBroadcastMsg() const override { return HasFlag(kBroadcastBits); }
    // What isBroadcastMsg answers of a header holding fields_.
    [[nodiscard]] static bool _IsBroadcastOf(const _FwEnvelopeHeaderFields& fields_) noexcept {
        return HasBits(fields_, kBroadcastBits);
    }
    [[nodiscard]] bool isGlobalBroadcastMsg() const override { return HasFlag(static_cast<int>(_EFwMsgFlag::ebfGlobalBroadcast)); }
    [[nodiscard]] bool isFwBroadcastMsg() const override { return HasFlag(static_cast<int>(_EFwMsgFlag::ebfFwBroadcast)); }
    [[nodiscard]] bool isXTaskBroadcastMsg() const override { return HasFlag(static_cast<int>(_EFwMsgFlag::ebfXTaskBroadcast)); }

    [[nodiscard]] std::optional<_MsgID> typeID() const override { return Field(&_FwEnvelopeHeaderFields::t); }
    [[nodiscard]] std::optional<_MsgID> channelID() const override { return Field(&_FwEnvelopeHeaderFields::ch); }
    [[nodiscard]] std::optional<_MsgID> clusterID() const override { return Field(&_FwEnvelopeHeaderFields::c); }
    [[nodiscard]] std::optional<_MsgID> labelID() const override { return Field(&_FwEnvelopeHeaderFields::l); }
    [[nodiscard]] std::optional<_MsgID> senderID() const override { return Field(&_FwEnvelopeHeaderFields::s); }
    [[nodiscard]] std::optional<_MsgID> receiverID() const override { return Field(&_FwEnvelopeHeaderFields::r); }
    [[nodiscard]] std::optional<_FwEnvelopeHeaderIDs> ReadIDs() const override;
    // What ReadIDs answers of a header holding fields_, for a caller that read them already.
    [[nodiscard]] static _FwEnvelopeHeaderIDs _IDsOf(const _FwEnvelopeHeaderFields& fields_);
    // The flag mask's bits; none on an invalid header.
    [[nodiscard]] std::optional<int> flagMask() const;
    // The fields of a valid header (shared, never changed), else null.
    [[nodiscard]] std::shared_ptr<const _FwEnvelopeHeaderFields> Fields() const {
        return f_.load(std::memory_order_acquire);
    }

    // A header built anew with the checks from this one's identifiers, on the calling
    // thread; null for an invalid header or when the new one is refused.
    [[nodiscard]] std::shared_ptr<_FwEnvelopeHeader> Clone() const;
    [[nodiscard]] std::shared_ptr<_IFwEnvelopeHeader> CloneHeader() const override { return Clone(); }

    // Equal only when both are valid and every field is equal; an invalid header equals nothing.
    [[nodiscard]] bool Equals(const _FwEnvelopeHeader& other_) const;
    // The host's integer hash of the fields' hashes summed with wrap-around; an invalid
    // header hashes as 0.
    [[nodiscard]] long long Hash() const;

    [[nodiscard]] std::string _ToText(bool bValuesOnly_ = false) const;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return _ToText(); }

private:
    [[nodiscard]] std::optional<_MsgID> Field(_MsgID _FwEnvelopeHeaderFields::*field_) const {
        const std::shared_ptr<const _FwEnvelopeHeaderFields> f = Fields();
        if (!f)
            return std::nullopt;
        return (*f).*field_;
    }
    static constexpr int kBroadcastBits = 0b111;  // any of the three broadcast flags
    [[nodiscard]] static bool HasBits(const _FwEnvelopeHeaderFields& f_, int bits_) noexcept { return (f_.bm & bits_) != 0; }
    [[nodiscard]] bool HasFlag(int bits_) const {
        const std::shared_ptr<const _FwEnvelopeHeaderFields> f = Fields();
        return f && HasBits(*f, bits_);
    }

    // Set once by the construction, cleared by the clean-up: readers on any thread see
    // all seven fields or none.
    std::atomic<std::shared_ptr<const _FwEnvelopeHeaderFields>> f_;
};

}  // namespace velmor
