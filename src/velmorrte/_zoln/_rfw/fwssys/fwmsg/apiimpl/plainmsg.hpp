#pragma once
// A message of exactly one of the runtime's two message classes (the application's and
// the framework's), read in C++ where the delivery would read the face's attributes; a
// subclass or a test's double is asked through its attributes instead. A view of the
// sender's message for one operation on the sending thread. Needs an attached thread.
#include <nanobind/nanobind.h>

#include <memory>

namespace velmor {

class _FwCargo;
class _FwEnvelope;
class _IFwEnvelope;
class _XMsgCoreImpl;

class _PlainMsg {
public:
    // Empty (false) for anything but an instance of exactly one of the two classes.
    [[nodiscard]] static _PlainMsg Of(nanobind::handle msg_);

    explicit operator bool() const noexcept { return xmsg_ || fwmsg_; }
    [[nodiscard]] const _IFwEnvelope& env() const noexcept;
    [[nodiscard]] const std::shared_ptr<_XMsgCoreImpl>& xmsg() const noexcept { return xmsg_; }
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

// A message as its receiver asks it: answered in C++ for exactly the two classes, by the
// message's own attributes for anything else, so a subclass or a test's double answers
// as it would through its face. Resolved once at construction; for one operation on the
// thread that holds the message.
class _MsgAnswers {
public:
    explicit _MsgAnswers(nanobind::handle msg_);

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
    _PlainMsg plain_;
};

// Whether hdr_ is a header of the framework's header interface whose isValid holds; in
// C++ for exactly the two header classes, else by isinstance and its attribute.
[[nodiscard]] bool _MsgIsValidHeader(nanobind::handle hdr_);

}  // namespace velmor
