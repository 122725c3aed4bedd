#pragma once
// _XMsgCoreImpl: the message of the message API: a unique id, an API header it owns and
// an optional payload (an API payload object). Built, handed over and cleaned up on the
// sending thread; each receiver works on its own restored copy. No lock: the Python face
// runs its methods in a critical section on the instance. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgheadimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope.hpp"
#include "velmorrte/support/pykit/held_alone.hpp"
#include "velmorrte/support/thread_spare.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

[[nodiscard]] bool _IsValidApiPayload(nanobind::handle obj_);

class _XMsgCoreImpl final : public _IFwEnvelope {
public:
    // An invalid message; _Construct makes it one.
    _XMsgCoreImpl() noexcept = default;
    // Drops the unique id and payload with the interpreter attached, from any thread.
    ~_XMsgCoreImpl() override;

    // Keeps header_ (a valid API header) and payld_ (None or a valid API payload) with
    // uid_ as it is; otherwise the message cleans itself up and takes neither. True when
    // it kept them (isValid holds then).
    bool _Construct(nanobind::handle uid_, std::shared_ptr<_XMsgHeaderImpl> header_, nanobind::handle payld_);
    // The same over fields_, the fields a header's checks kept (null: refused): the header
    // objects are made only when the header itself is first asked for, as a send reads the
    // fields alone. bValidPayload_: the caller found payld_ a valid plain payload, and
    // nothing that could change that answer ran since.
    bool _ConstructOver(nanobind::handle uid_, std::shared_ptr<const _FwEnvelopeHeaderFields> fields_, nanobind::handle payld_,
                        bool bValidPayload_ = false) {
        if (!fields_ || !IsAttachable(payld_, bValidPayload_))
            return Refused();
        unmadeHeader_ = std::move(fields_);
        return Kept(uid_, payld_);
    }
    // A new invalid message: one the thread's holder kept (_XMsgSpares), active again, else
    // one in a block of the thread's spares. A sent one is let go on its sender's thread at
    // the hand-over, a delivered one on its receiver's.
    [[nodiscard]] static std::shared_ptr<_XMsgCoreImpl> _New();
    // A restored copy: no checks but the header's validity.
    [[nodiscard]] static std::shared_ptr<_XMsgCoreImpl> _Restore(nanobind::handle uid_, std::shared_ptr<_XMsgHeaderImpl> header_,
                                                                 nanobind::handle payld_);
    // What restores a payload from form_ at pos_: kept unread by a restored copy until its
    // payload is first asked for, as most hooks never read it. form_ is a hold of the
    // copy's own on the form, which the restore may keep.
    using _PayloadRestore = nanobind::object (*)(nanobind::object form_, std::size_t pos_);
    // A restored copy over fields_, a valid framework header's fields (shared, never
    // changed): valid, its header objects made only when the header itself is first asked
    // for, as a delivery mostly reads the fields alone or nothing of the header. With
    // restore_, its payload waits unread in form_ at pos_. Takes what it keeps out of its
    // arguments, a record's own fields among them.
    [[nodiscard]] static std::shared_ptr<_XMsgCoreImpl> _RestoreOver(nanobind::object&& uid_,
                                                                     std::shared_ptr<const _FwEnvelopeHeaderFields>&& fields_,
                                                                     nanobind::object&& form_ = nanobind::object(),
                                                                     std::size_t pos_ = 0, _PayloadRestore restore_ = nullptr);

    [[nodiscard]] bool isValid() const override { return unmadeHeader_ || (h_ && h_->isValid()); }
    // The framework header's fields while the message is valid, else null: a layer that
    // asks isValid and the header's questions reads them once, where each question would
    // read the header anew.
    [[nodiscard]] std::shared_ptr<const _FwEnvelopeHeaderFields> _headerFields() const;
    // The unique id when it is an integer of 64 bits, else none.
    [[nodiscard]] std::optional<long long> uniqueID() const override;
    [[nodiscard]] const nanobind::object& uid() const noexcept { return u_; }
    [[nodiscard]] std::shared_ptr<_IFwEnvelopeHeader> header() const override { return xheader(); }
    // The header, made first when the copy was restored without one.
    [[nodiscard]] const std::shared_ptr<_XMsgHeaderImpl>& xheader() const {
        if (unmadeHeader_)
            MakeHeader();
        return h_;
    }
    // The payload when it is a framework container, else null.
    [[nodiscard]] std::shared_ptr<_FwCargo> payload() const override;
    // Restores an unread payload first (which may raise as its restore does).
    [[nodiscard]] const nanobind::object& payloadObject() const;
    std::shared_ptr<_FwCargo> AttachPayload(std::shared_ptr<_FwCargo> payld_) override;
    // Attaches payld_ when it is a valid API payload (None attaches nothing) and gives the
    // payload held before; None and nothing attached on an invalid message.
    nanobind::object AttachPayloadObject(nanobind::handle payld_);

    // The payload (restored first when unread), which a valid message holds no more, so
    // that its clean-up has none to release; None, taking nothing, on an invalid message.
    nanobind::object _TakePayloadObject();

    // The end of a delivered message in one step, once the thread's bare handle that named
    // it to its hook's view (plainmsg.hpp) lets go of it, where held there alone: while msg_
    // is then its only holder and no Python object can see the difference (no face, no
    // header object made, and no payload or one of the plain class that nobody else holds:
    // releaseUnheld), the message is marked cleaned up as CleanUp would leave it, its parts
    // let go, and it is kept for the thread's next restored copy while a holder (_XMsgSpare)
    // stands empty (msg_ emptied then); true. False, changing nothing else, otherwise (the
    // caller cleans it up). Each part's count is read once, here: what this finds held
    // alone is what the thread's holder keeps and later takes without asking again. A
    // handle that Python code holds too leaves the holder, keeping its message.
    [[nodiscard]] static bool _ReleaseDelivered(std::shared_ptr<_XMsgCoreImpl>& msg_);

    // The end of a sent message once its send handed it over, msg_ the send's own hold on
    // it, handed here: while msg_ alone holds it and no Python object can see it (no
    // face, no header object, no payload object), it is marked cleaned up, its parts let go
    // (the container it read the send's payload through kept as the thread's spare where
    // that holds) and the message kept for the thread's next one while a holder has room.
    // Anything else is cleaned up as CleanUp does.
    static void _ReleaseSent(std::shared_ptr<_XMsgCoreImpl> msg_);

    // Drops a payload nobody read, without restoring it; false when none was unread.
    bool _DropUnreadPayload() noexcept;

    // Takes cargo_, a valid container of the plain payload class, as the payload of a
    // message just constructed without one: its payload object is made at the first read.
    void _HoldUnfacedPayload(std::shared_ptr<_FwCargo> cargo_) noexcept;
    // That container while its payload object is not made yet, else null.
    [[nodiscard]] const std::shared_ptr<_FwCargo>& _unfacedCargo() const noexcept { return unfaced_; }

    // The text form; empty for an invalid message.
    [[nodiscard]] std::string _ToText() const;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    // Cleans the header up; drops the payload, emptying the container of a marshaled
    // API payload first (the payload object itself is not cleaned up).
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return _ToText(); }

protected:
    [[nodiscard]] bool _AskHeader(_EHeaderAsk ask_) const override;

private:
    // Whether payld_ may be attached: None, a valid API payload, or one its caller found so.
    [[nodiscard]] static bool IsAttachable(nanobind::handle payld_, bool bValidPayload_) {
        return bValidPayload_ || payld_.is_none() || _IsValidApiPayload(payld_);
    }
    // A construction's two ends: refused, the message cleans itself up; kept, it holds the
    // payload and the id as given.
    bool Refused() {
        CleanUp();
        return false;
    }
    bool Kept(nanobind::handle uid_, nanobind::handle payld_) {
        p_ = nanobind::borrow(payld_);
        u_ = nanobind::borrow(uid_);
        return true;
    }
    void MakeHeader() const;

    // Owner's thread. A copy restored over fields holds them in unmadeHeader_ (h_ null)
    // until its header is asked for: making it then changes no answer, as the header made
    // stands in h_ from then on as if it had been there all along.
    mutable std::shared_ptr<_XMsgHeaderImpl> h_;
    mutable std::shared_ptr<const _FwEnvelopeHeaderFields> unmadeHeader_;
    nanobind::object u_ = nanobind::none();  // owner's thread
    // Owner's thread. Restoring an unread payload on its first read changes no answer:
    // the restored payload stands in p_ from then on, as if it had been there all along.
    mutable nanobind::object p_ = nanobind::none();
    mutable nanobind::object unreadForm_;  // null unless a payload waits unread (p_ is None then)
    mutable std::shared_ptr<_FwCargo> unfaced_;  // null unless a payload waits for its object (p_ is None then)
    std::size_t unreadPos_ = 0;
    _PayloadRestore unreadRestore_ = nullptr;
};

// What a thread keeps of the last messages that its holder released in one step, for the
// next in place of new ones: the messages, delivered or sent, which the next restored copy
// or sent message takes (active again: _XMsgCoreImpl::_New), and a delivered one's payload
// object of the plain class, emptied, which the next restore of such a payload fills; the
// bare handle that named it to its hook's view (plainmsg.hpp), which names the next; of the
// last message it sent, the container that read the send's dictionary in place, cleaned up,
// which the next send's payload takes; and the blocks of the back-log items its thread let
// go, for the items its sends make.
// One rule: a part is put here only where the release found it held by its releaser alone
// (_HeldAlone: _XMsgCoreImpl::_ReleaseDelivered, _ReleaseSent), each count read once there,
// and from then on nothing but this holder reaches it: a C++ part has no face, the handle is
// a capsule, which no walk of the collector finds, and the payload object is hidden from
// those walks before its release runs any code. So a part here is taken as it is, its
// counts not read again (the handle's is read where the next message of a batch asks for it
// before its own message's release: once either way). The holder's end needs an attached
// thread.
struct _XMsgSpares {
    _SpareBlocks blocks;  // first: freed last; the thread's (_SpareBlocks::Current) while this holder stands
    // A thread that sends as often as it receives lets two messages go a batch: the one
    // delivered and the one its hook sent.
    std::shared_ptr<_XMsgCoreImpl> messages[2];
    nanobind::object payload;  // untracked by the collector while here
    // The container in payload's slot, cleaned up and marshaled; null while the slot holds None.
    _FwCargo* payloadCargo = nullptr;
    std::shared_ptr<_FwCargo> cargo;
    // The handle the last delivery made, and the message in its record; that message is null
    // once the release found the handle held here alone: the handle serves the next then.
    // Each message's handle is judged once: at its release, or when the next message of its
    // batch asks for the handle first (_BareXMsgOf).
    nanobind::object handle;
    std::shared_ptr<_XMsgCoreImpl>* handleMsg = nullptr;

    // A kept message, taken; null when none is kept.
    [[nodiscard]] std::shared_ptr<_XMsgCoreImpl> TakeMessage() noexcept {
        for (std::shared_ptr<_XMsgCoreImpl>& kept : messages)
            if (kept)
                return std::move(kept);
        return nullptr;
    }
    // Keeps msg_, a message released in one step, while there is room.
    void KeepMessage(std::shared_ptr<_XMsgCoreImpl> msg_) noexcept {
        for (std::shared_ptr<_XMsgCoreImpl>& kept : messages)
            if (!kept) {
                kept = std::move(msg_);
                return;
            }
    }
    // Whether handle waits for the next message.
    [[nodiscard]] bool HandleFree() const noexcept { return handleMsg != nullptr && !*handleMsg; }
    // Whether nothing but this holder holds handle, whatever message it names.
    [[nodiscard]] bool HandleAloneWithMessage() const noexcept {
        return handleMsg != nullptr && _HeldAlone(handle);
    }
    // Lets handle go to the Python code that holds it too, with its message.
    void LeaveHandle() noexcept {
        handleMsg = nullptr;
        handle.reset();
    }
};
using _XMsgSpare = _ThreadSpare<_XMsgSpares>;

// The header's isInternalMsg for a valid header of these fields.
[[nodiscard]] inline bool _IsInternalMsgOf(const _FwEnvelopeHeaderFields& fields_) noexcept {
    return fields_.ch.As<_EMessageChannel>() == _EMessageChannel::eChIntraTask;
}

// isinstance(obj_, cls_) without entering the interpreter where the answer shows
// without it: a real subclass, or a plain builtin value (never registered as one of the
// API's interfaces). The API's interfaces are abstract classes, whose own test runs in
// the interpreter.
[[nodiscard]] bool _XMsgIsInstance(nanobind::handle obj_, nanobind::handle cls_);
// Whether obj_ is an API payload (IPayload) whose isValidPayload holds: declared above.
// The API package's payload interfaces.
[[nodiscard]] nanobind::handle _ApiIPayloadClass();
[[nodiscard]] nanobind::handle _ApiIXPayloadClass();

}  // namespace velmor
