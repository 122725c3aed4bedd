#pragma once
// A message of exactly one of the runtime's two message classes (the application's and
// the framework's), read in C++ where the delivery would read the face's attributes; a
// subclass or a test's double is asked through its attributes instead. A view of the
// sender's message for one operation on the sending thread. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifroutebroker.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace velmor {

class _FwCargo;
class _FwEnvelope;
struct _FwEnvelopeHeaderFields;
class _IFwEnvelope;
class _XMsgCoreImpl;

// A receiver's rebuilt application message as the delivery hands it to its hook's view:
// named by a bare handle of the runtime (a capsule holding the C++ message), without the
// instance and carrier of its face, which is made only where Python code is given the
// message itself. The thread's handle (_XMsgSpares::handle, while a holder stands) names
// the next message instead of a new one being made once its message's release found it
// held there alone and let the message go (_XMsgCoreImpl::_ReleaseDelivered).
[[nodiscard]] nanobind::object _BareXMsgOf(const std::shared_ptr<_XMsgCoreImpl>& xmsg_);
// The message a bare handle names; null for anything else.
[[nodiscard]] const std::shared_ptr<_XMsgCoreImpl>* _BareXMsgIn(nanobind::handle msg_) noexcept;
// What Python is given for msg_: the face of a bare capsule's message (the one it has, or
// a new one); anything else as it is.
[[nodiscard]] nanobind::object _XMsgForPython(nanobind::handle msg_);

// The critical section a message's face runs its methods in, taken on msg_; none on None,
// which stands for a message that no Python object names: nothing shares a section with it.
class _MsgSection {
public:
    explicit _MsgSection(nanobind::handle msg_) {
        if (!msg_.is_none())
            guard_.emplace(msg_);
    }

private:
    std::optional<nanobind::ft_object_guard> guard_;
};

class _PlainMsg {
public:
    // Empty (false) for anything but an instance of exactly one of the two classes or a
    // bare handle of an application message.
    [[nodiscard]] static _PlainMsg Of(nanobind::handle msg_);
    // The view of an application message built in C++ (empty for null).
    [[nodiscard]] static _PlainMsg Of(std::shared_ptr<_XMsgCoreImpl> xmsg_) noexcept {
        _PlainMsg plain;
        plain.xmsg_ = std::move(xmsg_);
        return plain;
    }
    // The view of msg_, whose C++ object xmsg_ its maker kept (null: not known): taken
    // without the carrier while msg_ is still of exactly the message class.
    [[nodiscard]] static _PlainMsg Of(nanobind::handle msg_, const std::shared_ptr<_XMsgCoreImpl>& xmsg_);

    explicit operator bool() const noexcept { return xmsg_ || fwmsg_; }
    [[nodiscard]] const _IFwEnvelope& env() const noexcept;
    [[nodiscard]] const std::shared_ptr<_XMsgCoreImpl>& xmsg() const noexcept { return xmsg_; }
    // The view of xmsg_ in place of what it read, or the application message moved out
    // (empty after): for a holder that keeps one view of its message.
    void HoldXMsg(std::shared_ptr<_XMsgCoreImpl> xmsg_) noexcept {
        this->xmsg_ = std::move(xmsg_);
        fwmsg_.reset();
    }
    [[nodiscard]] std::shared_ptr<_XMsgCoreImpl> TakeXMsg() noexcept {
        fwmsg_.reset();
        return std::exchange(xmsg_, nullptr);
    }
    [[nodiscard]] const std::shared_ptr<_FwEnvelope>& fwmsg() const noexcept { return fwmsg_; }

    // What the face's uniqueID, payload and header answer.
    [[nodiscard]] nanobind::object UniqueID() const;
    [[nodiscard]] nanobind::object PayloadObject() const;
    [[nodiscard]] nanobind::object HeaderFace() const;
    // The container of a payload object of exactly its plain class, which answers the
    // payload's questions; null for any other payload.
    [[nodiscard]] std::shared_ptr<_FwCargo> PlainCargo(nanobind::handle payload_) const;

private:
    std::shared_ptr<_XMsgCoreImpl> xmsg_;
    std::shared_ptr<_FwEnvelope> fwmsg_;
};

// A message on its way from its sender to the receivers' queues, for one send on the
// sending thread: read in C++ as _PlainMsg reads it; its face the one the sender passed,
// or, for a message built in C++, made only when a layer of Python asks for it.
class _MsgInTransit final : public _DispPushedMsg {
public:
    explicit _MsgInTransit(nanobind::handle face_)
        : plain_(_PlainMsg::Of(face_)), face_(nanobind::borrow(face_)), fields_(FieldsOf(plain_)) {}
    // receiver_: what the send's request found of the receiver, kept by the send's caller
    // for the transit's life (null: nothing found).
    explicit _MsgInTransit(std::shared_ptr<_XMsgCoreImpl> xmsg_, const _XMsgReceiverFound* receiver_ = nullptr) noexcept
        : plain_(_PlainMsg::Of(std::move(xmsg_))), receiver_(receiver_), fields_(FieldsOf(plain_)) {}
    _MsgInTransit(const _MsgInTransit&) = delete;
    _MsgInTransit& operator=(const _MsgInTransit&) = delete;
    ~_MsgInTransit() = default;

    [[nodiscard]] const _PlainMsg& plain() const noexcept override { return plain_; }
    [[nodiscard]] _object* face() const override { return Face().ptr(); }
    [[nodiscard]] bool _plainIsVmoMsg() const override;
    [[nodiscard]] const _XMsgReceiverFound* _receiverFound() const noexcept override { return receiver_; }
    // The face (None for a null message); made on the first call for a message built in C++.
    [[nodiscard]] nanobind::handle Face() const;
    // Lets go of a face made by Face(), for a holder that keeps the transit past its layers:
    // what comes after them finds the message as if the transit had ended.
    void DropFace() const noexcept { face_.reset(); }
    // The message taken back, its transit's hold handed on (the transit reads none after),
    // for a release that finds it held there alone.
    [[nodiscard]] std::shared_ptr<_XMsgCoreImpl> TakeXMsg() noexcept { return plain_.TakeXMsg(); }
    // An application message's header fields (null for an invalid header, and for any
    // other message), read once as the transit is made: every layer of the send asks the
    // same snapshot, where each read of the header costs several atomic loads.
    [[nodiscard]] const std::shared_ptr<const _FwEnvelopeHeaderFields>& HeaderFields() const noexcept { return fields_; }

private:
    [[nodiscard]] static std::shared_ptr<const _FwEnvelopeHeaderFields> FieldsOf(const _PlainMsg& plain_) {
        return plain_.xmsg() ? plain_.xmsg()->_headerFields() : nullptr;
    }

    _PlainMsg plain_;
    const _XMsgReceiverFound* const receiver_ = nullptr;
    mutable nanobind::object face_;
    const std::shared_ptr<const _FwEnvelopeHeaderFields> fields_;
};

// A message as its receiver asks it: answered in C++ for exactly the two classes, by the
// message's own attributes for anything else, so a subclass or a test's double answers
// as it would through its face. Resolved once at construction; for one operation on the
// thread that holds the message.
class _MsgAnswers {
public:
    explicit _MsgAnswers(nanobind::handle msg_);
    // The same with msg_'s view found by its caller, who keeps it for the answers' life:
    // read where it is, so its pointers' counts are not written per message.
    _MsgAnswers(nanobind::handle msg_, const _PlainMsg& plain_) noexcept : msg_(msg_), plain_(plain_) {}
    // The same with a view made for the answers alone.
    _MsgAnswers(nanobind::handle msg_, _PlainMsg&& plain_) noexcept
        : msg_(msg_), own_(std::move(plain_)), plain_(own_) {}
    _MsgAnswers(const _MsgAnswers&) = delete;
    _MsgAnswers& operator=(const _MsgAnswers&) = delete;

    // isinstance of the framework's message interface.
    [[nodiscard]] bool isEnvelope() const;
    [[nodiscard]] bool isVmoMsg() const;
    [[nodiscard]] bool isValid() const;
    [[nodiscard]] nanobind::object header() const;
    [[nodiscard]] nanobind::object uniqueID() const;
    [[nodiscard]] nanobind::object payload() const;
    // AttachPayload(payld_): the payload held before.
    nanobind::object AttachPayload(nanobind::handle payld_) const;
    void CleanUp() const;

private:
    template <class Ask>
    auto Plain(Ask ask_) const;

    nanobind::handle msg_;
    _PlainMsg own_;           // empty for a view the caller keeps
    const _PlainMsg& plain_;  // own_, or the caller's view
};

// Whether hdr_ is a header of the framework's header interface whose isValid holds; in
// C++ for exactly the two header classes, else by isinstance and its attribute.
[[nodiscard]] bool _MsgIsValidHeader(nanobind::handle hdr_);

}  // namespace velmor
