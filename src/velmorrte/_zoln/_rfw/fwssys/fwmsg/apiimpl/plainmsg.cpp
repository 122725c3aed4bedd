#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgheadimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgpayload.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgwire.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelope_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelopehdr_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/record_capsule.hpp"

#include <memory>

namespace nb = nanobind;

namespace velmor {

namespace {

constexpr const char* kBareXMsgName = "velmorrte.barexmsg";

// The record of a bare handle. Its message is replaced only while the handle's maker holds
// the handle alone: nobody else reads it then.
struct BareXMsg {
    std::shared_ptr<_XMsgCoreImpl> msg;
};

}  // namespace

nb::object _BareXMsgOf(const std::shared_ptr<_XMsgCoreImpl>& xmsg_) {
    _XMsgSpare* const spare = _XMsgSpare::Current();
    // A batch's messages are released after all their hooks: a handle that still names the
    // message before is judged here, once, as that message's release would judge it.
    if (spare != nullptr && (spare->held.HandleFree() || spare->held.HandleAloneWithMessage())) {
        *spare->held.handleMsg = xmsg_;
        return spare->held.handle;
    }
    auto held = std::make_unique<BareXMsg>(BareXMsg{xmsg_});
    std::shared_ptr<_XMsgCoreImpl>* const msg = &held->msg;
    nb::object handle = _PyRecordCapsule(std::move(held), kBareXMsgName);
    if (spare != nullptr) {  // in place of one that Python code still holds, with its message
        spare->held.handle = handle;
        spare->held.handleMsg = msg;
    }
    return handle;
}

const std::shared_ptr<_XMsgCoreImpl>* _BareXMsgIn(nb::handle msg_) noexcept {
    // The thread's spare handle is the one a delivery hands its hook: its record known
    // without the capsule's reads.
    if (const _XMsgSpare* const spare = _XMsgSpare::Current();
        spare != nullptr && spare->held.handleMsg != nullptr && msg_.is(spare->held.handle))
        return *spare->held.handleMsg ? spare->held.handleMsg : nullptr;
    const BareXMsg* held = _PyRecordIn<BareXMsg>(msg_, kBareXMsgName);
    return held != nullptr && held->msg ? &held->msg : nullptr;
}

nb::object _XMsgForPython(nb::handle msg_) {
    if (const std::shared_ptr<_XMsgCoreImpl>* xmsg = _BareXMsgIn(msg_))
        return _PyXMsgCoreImplOf(*xmsg);
    return nb::borrow(msg_);
}

_PlainMsg _PlainMsg::Of(nb::handle msg_) {
    if (const std::shared_ptr<_XMsgCoreImpl>* xmsg = _BareXMsgIn(msg_))
        return Of(*xmsg);
    _PlainMsg plain;
    plain.xmsg_ = _PlainXMsgOf(msg_);
    if (!plain.xmsg_)
        plain.fwmsg_ = _PlainFwMsgOf(msg_);
    return plain;
}

_PlainMsg _PlainMsg::Of(nb::handle msg_, const std::shared_ptr<_XMsgCoreImpl>& xmsg_) {
    if (xmsg_ && (msg_.type().is(_XMsgCoreImplClass()) || _BareXMsgIn(msg_) != nullptr))
        return Of(xmsg_);
    return Of(msg_);
}

nb::handle _MsgInTransit::Face() const {
    if (!face_.is_valid())
        face_ = _PyXMsgCoreImplOf(plain_.xmsg());
    return face_;
}

bool _MsgInTransit::_plainIsVmoMsg() const {
    // An application message's header is of its own kind, so the message is one while
    // the header is valid.
    if (plain_.xmsg())
        return HeaderFields() != nullptr;
    return plain_ && plain_.env().isVmoMsg();
}

const _IFwEnvelope& _PlainMsg::env() const noexcept {
    if (xmsg_)
        return *xmsg_;
    return *fwmsg_;
}

nb::object _PlainMsg::UniqueID() const {
    if (xmsg_)
        return xmsg_->uid();
    const std::optional<long long> uid = fwmsg_->uniqueID();
    return uid ? nb::object(nb::int_(*uid)) : nb::none();
}

nb::object _PlainMsg::PayloadObject() const {
    return xmsg_ ? xmsg_->payloadObject() : _PyFwCargoOf(fwmsg_->payload());
}

nb::object _PlainMsg::HeaderFace() const {
    return xmsg_ ? _PyXMsgHeaderImplOf(xmsg_->xheader()) : _PyFwEnvelopeHeaderOf(fwmsg_->fwHeader());
}

std::shared_ptr<_FwCargo> _PlainMsg::PlainCargo(nb::handle payload_) const {
    if (xmsg_)
        return _XMsgPlainCargo(payload_);
    return !payload_.is_none() && payload_.type().is(_FwCargoClass()) ? _FwCargoOf(payload_) : nullptr;
}

_MsgAnswers::_MsgAnswers(nb::handle msg_) : msg_(msg_), own_(_PlainMsg::Of(msg_)), plain_(own_) {}

bool _MsgAnswers::isEnvelope() const {
    return plain_ || _PyIsInstance(msg_, _IFwEnvelopeClass());
}

// The face asks its carried message in a critical section on itself; so does the C++ way.
template <class Ask>
auto _MsgAnswers::Plain(Ask ask_) const {
    const _MsgSection section(msg_);
    return ask_(plain_);
}

bool _MsgAnswers::isVmoMsg() const {
    // An application message's header is of its own kind: asking it would make the header
    // of a restored copy, which most deliveries never read.
    return plain_ ? Plain([](const _PlainMsg& m) { return m.xmsg() ? m.xmsg()->isValid() : m.env().isVmoMsg(); })
                  : _PyTruth(msg_.attr("isVmoMsg"));
}

bool _MsgAnswers::isValid() const {
    return plain_ ? Plain([](const _PlainMsg& m) { return m.env().isValid(); }) : _PyTruth(msg_.attr("isValid"));
}

nb::object _MsgAnswers::header() const {
    return plain_ ? Plain([](const _PlainMsg& m) { return m.HeaderFace(); }) : nb::object(msg_.attr("header"));
}

nb::object _MsgAnswers::uniqueID() const {
    return plain_ ? Plain([](const _PlainMsg& m) { return m.UniqueID(); }) : nb::object(msg_.attr("uniqueID"));
}

nb::object _MsgAnswers::payload() const {
    return plain_ ? Plain([](const _PlainMsg& m) { return m.PayloadObject(); }) : nb::object(msg_.attr("payload"));
}

nb::object _MsgAnswers::AttachPayload(nb::handle payld_) const {
    if (!plain_.xmsg())  // the framework message's refusals are reported by its face
        return msg_.attr("AttachPayload")(payld_);
    const _MsgSection section(msg_);
    return plain_.xmsg()->AttachPayloadObject(payld_);
}

void _MsgAnswers::CleanUp() const {
    if (!plain_) {
        (void)msg_.attr("CleanUp")();
        return;
    }
    const _MsgSection section(msg_);
    if (plain_.xmsg())
        plain_.xmsg()->CleanUp();
    else
        plain_.fwmsg()->CleanUp();
}

bool _MsgIsValidHeader(nb::handle hdr_) {
    if (hdr_.type().is(_XMsgHeaderImplClass()))
        if (const std::shared_ptr<_XMsgHeaderImpl> x = _XMsgHeaderImplOf(hdr_))
            return x->isValid();
    if (hdr_.type().is(_FwEnvelopeHeaderClass()))
        if (const std::shared_ptr<_FwEnvelopeHeader> fw = _FwEnvelopeHeaderOf(hdr_))
            return fw->isValid();
    return _PyIsInstance(hdr_, _IFwEnvelopeHeaderClass()) && _PyTruth(hdr_.attr("isValid"));
}

}  // namespace velmor
