#pragma once
// _XMsgHeaderImpl: the header of an application message. It maps the API's ids onto one
// framework header, which it owns and answers every query from; cluster and label are
// answered back in the API's terms. Built on the sending thread, then read-only until
// its owner cleans it up, so any thread may read it.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelopehdr.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

class _XMsgHeaderImpl : public _IFwEnvelopeHeader {
public:
    // An invalid header; _Construct or _ConstructCopy makes it one.
    _XMsgHeaderImpl() noexcept = default;

    // Maps the API's ids and builds the framework header with its checks. A sender that
    // is no integer (VFE_00515), a framework id given (VFE_00516) or a predefined receiver
    // above the broadcast id (VFE_00517) is reported as a fatal check; any refusal leaves
    // the header cleaned up and invalid. Needs an attached thread for the reports.
    // found_: the tasks the send already found, as the framework header takes them.
    // True when the header came out valid (as isValid answers right after).
    bool _Construct(const _MsgID& clusterID_, const _MsgID& labelID_, const _MsgID& receiverID_, const _MsgID& senderID_,
                    bool bInternal_, const _FoundEmblems* found_ = nullptr);
    // The framework header's fields the same mapping and checks give, for a message that
    // makes its header objects only when asked for (_XMsgCoreImpl::_ConstructOver); null
    // when refused, reported as _Construct reports.
    [[nodiscard]] static std::shared_ptr<const _FwEnvelopeHeaderFields> _CheckedFields(
        const _MsgID& clusterID_, const _MsgID& labelID_, const _MsgID& receiverID_, const _MsgID& senderID_, bool bInternal_,
        const _FoundEmblems* found_ = nullptr);
    // Copies cloneBy_'s framework header (checks run again); null, an invalid header or
    // a refused copy leaves this one cleaned up and invalid. Reports nothing itself.
    void _ConstructCopy(const _XMsgHeaderImpl* cloneBy_);
    // A valid header over a restored framework header: no check runs. bValid_: the caller
    // knows fwHeader_ valid (one just restored over fields), so it is not asked again.
    // fwHeader_ becomes this header's own: nobody else cleans it up.
    [[nodiscard]] static std::shared_ptr<_XMsgHeaderImpl> _Restore(std::shared_ptr<_FwEnvelopeHeader> fwHeader_,
                                                                   bool bValid_ = false);

    [[nodiscard]] bool isValid() const override;
    [[nodiscard]] bool isVmoMsgHeader() const override { return true; }
    [[nodiscard]] bool isFwMsgHeader() const override { return false; }
    [[nodiscard]] bool isInternalMsg() const override { return Ask(&_FwEnvelopeHeader::isInternalMsg); }
    [[nodiscard]] bool isBroadcastMsg() const override { return Ask(&_FwEnvelopeHeader::isBroadcastMsg); }
    [[nodiscard]] bool isGlobalBroadcastMsg() const override { return Ask(&_FwEnvelopeHeader::isGlobalBroadcastMsg); }
    [[nodiscard]] bool isFwBroadcastMsg() const override { return Ask(&_FwEnvelopeHeader::isFwBroadcastMsg); }
    [[nodiscard]] bool isXTaskBroadcastMsg() const override { return Ask(&_FwEnvelopeHeader::isXTaskBroadcastMsg); }

    [[nodiscard]] std::optional<_MsgID> typeID() const override { return AskID(&_FwEnvelopeHeader::typeID); }
    [[nodiscard]] std::optional<_MsgID> channelID() const override { return AskID(&_FwEnvelopeHeader::channelID); }
    // The API's DontCare for the framework's don't-care member, else the stored id.
    [[nodiscard]] std::optional<_MsgID> clusterID() const override;
    [[nodiscard]] std::optional<_MsgID> labelID() const override;
    [[nodiscard]] std::optional<_MsgID> senderID() const override { return AskID(&_FwEnvelopeHeader::senderID); }
    // In framework terms: ePDontCare, ePXTaskBroadcast or the task's id.
    [[nodiscard]] std::optional<_MsgID> receiverID() const override { return AskID(&_FwEnvelopeHeader::receiverID); }

    // The framework header's answers read once, with cluster and label mapped as above.
    [[nodiscard]] std::optional<_FwEnvelopeHeaderIDs> ReadIDs() const override;
    // What ReadIDs answers of a header whose framework header holds fields_.
    [[nodiscard]] static _FwEnvelopeHeaderIDs _IDsOf(const _FwEnvelopeHeaderFields& fields_);

    // The wrapped framework header of a valid header, else null.
    [[nodiscard]] std::shared_ptr<_FwEnvelopeHeader> fwHeader() const;
    // The fields of a valid header, else null: fwHeader()->Fields() in two reads where
    // that takes three (a valid framework header is one that holds fields).
    [[nodiscard]] std::shared_ptr<const _FwEnvelopeHeaderFields> _fields() const;

    // A new valid header equal to this one, or null.
    [[nodiscard]] std::shared_ptr<_XMsgHeaderImpl> Clone() const;
    [[nodiscard]] std::shared_ptr<_IFwEnvelopeHeader> CloneHeader() const override { return Clone(); }

    // Equal only when both are valid and their framework headers are equal; an invalid
    // header equals nothing, not even itself.
    [[nodiscard]] bool Equals(const _XMsgHeaderImpl& other_) const;
    // The framework header's hash, so equal headers hash equal; 0 for an invalid header.
    [[nodiscard]] long long Hash() const;

    // The values text (bValuesOnly_) or the header text; none for an invalid header.
    [[nodiscard]] std::optional<std::string> _ToText(bool bValuesOnly_ = false) const;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    // Cleans the framework header up once and drops it.
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return _ToText().value_or(std::string()); }

private:
    [[nodiscard]] bool Ask(bool (_FwEnvelopeHeader::*query_)() const) const {
        const std::shared_ptr<_FwEnvelopeHeader> fw = fwHeader();
        return fw && ((*fw).*query_)();
    }
    [[nodiscard]] std::optional<_MsgID> AskID(std::optional<_MsgID> (_FwEnvelopeHeader::*query_)() const) const {
        const std::shared_ptr<_FwEnvelopeHeader> fw = fwHeader();
        return fw ? ((*fw).*query_)() : std::nullopt;
    }

    // Keeps fw_, a valid framework header, as the one this header answers from.
    void Hold(std::shared_ptr<_FwEnvelopeHeader> fw_) noexcept;

    // Set once by the construction, taken out by the clean-up: readers on any thread
    // see the framework header or none.
    std::atomic<std::shared_ptr<_FwEnvelopeHeader>> h_;
    // Whether h_ holds a header, which is then valid: only this header's clean-up cleans
    // it, after taking it out. Validity is asked several times a delivery, and a read of
    // h_ takes its lock and a count. Written where h_ is, by its owner's thread.
    std::atomic<bool> bHeld_{false};
};

// The API's predefined id of that value, printed by the member's name.
[[nodiscard]] _MsgID _XmsgPredefinedMsgID(long long value_, const char* name_);

}  // namespace velmor
