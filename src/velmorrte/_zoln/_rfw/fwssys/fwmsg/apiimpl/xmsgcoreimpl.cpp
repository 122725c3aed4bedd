#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgattrs.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgpayload.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/owed_wakes.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

#include <cassert>
#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr const char* kXcoreApiModule = "velmorrte.api";

_PyProcessRef xcoreIPayloadClass;
_PyProcessRef xcoreIXPayloadClass;

// A sent message's container, read in place, let go with the message: released in one step
// while the message held it alone, then kept for the thread's next send while a holder stands
// empty; else cleaned up as the protocol has it.
void XcoreReleaseSentCargo(std::shared_ptr<_FwCargo> cargo_) {
    if (!_HeldAlone(cargo_) || !cargo_->_ReleaseUnseen()) {
        cargo_->CleanUp();
        return;
    }
    if (_XMsgSpare* const spare = _XMsgSpare::Current(); spare != nullptr && !spare->held.cargo && cargo_->isMarshalingRequired())
        spare->held.cargo = std::move(cargo_);
}

// value_ written over field_, which holds None or nothing: neither needs letting go (None is
// immortal), so the write makes no release call for the old value.
void PutOverNone(nb::object& field_, nb::object&& value_) noexcept {
    assert(!field_.is_valid() || field_.is_none());
    (void)field_.release();
    field_ = std::move(value_);
}

}  // namespace

nb::handle _ApiIPayloadClass() {
    return xcoreIPayloadClass.GetOrBind([] { return nb::module_::import_(kXcoreApiModule).attr("IPayload"); });
}

nb::handle _ApiIXPayloadClass() {
    return xcoreIXPayloadClass.GetOrBind([] { return nb::module_::import_(kXcoreApiModule).attr("IXPayload"); });
}

bool _XMsgIsInstance(nb::handle obj_, nb::handle cls_) {
    PyObject* obj = obj_.ptr();
    if (PyType_IsSubtype(Py_TYPE(obj), reinterpret_cast<PyTypeObject*>(cls_.ptr())) != 0)
        return true;
    if (obj == Py_None || PyLong_CheckExact(obj) || PyDict_CheckExact(obj) || PyUnicode_CheckExact(obj) ||
        PyList_CheckExact(obj) || PyFloat_CheckExact(obj))
        return false;
    return _PyIsInstance(obj_, cls_);
}

bool _IsValidApiPayload(nb::handle obj_) {
    return _XMsgIsInstance(obj_, _ApiIPayloadClass()) && _XMsgPayloadIsValid(obj_);
}

_XMsgCoreImpl::~_XMsgCoreImpl() {
    // The last holder may be a thread that runs only C++.
    _PyDropAttached(std::move(u_));
    _PyDropAttached(std::move(p_));
    _PyDropAttached(std::move(unreadForm_));
}

bool _XMsgCoreImpl::_Construct(nb::handle uid_, std::shared_ptr<_XMsgHeaderImpl> header_, nb::handle payld_) {
    if (!header_ || !header_->isValid() || !IsAttachable(payld_, false))
        return Refused();
    h_ = std::move(header_);
    return Kept(uid_, payld_);
}

bool _XMsgCoreImpl::_AskHeader(_EHeaderAsk ask_) const {
    if (!unmadeHeader_)
        return _IFwEnvelope::_AskHeader(ask_);
    // As the application header made over these fields would answer: of its own kind, its
    // channel and broadcast flags the framework header's.
    switch (ask_) {
    case _EHeaderAsk::eVmoMsg:
        return true;
    case _EHeaderAsk::eFwMsg:
        return false;
    case _EHeaderAsk::eInternal:
        return _IsInternalMsgOf(*unmadeHeader_);
    case _EHeaderAsk::eBroadcast:
        return _FwEnvelopeHeader::_IsBroadcastOf(*unmadeHeader_);
    }
    return false;
}

std::shared_ptr<_XMsgCoreImpl> _XMsgCoreImpl::_New() {
    // A kept message holds nothing but the cleaned-up flag, which its release set: active
    // again, it stands as a new message would.
    if (_XMsgSpare* const spare = _XMsgSpare::Current())
        if (std::shared_ptr<_XMsgCoreImpl> kept = spare->held.TakeMessage()) {
            kept->ResetCleanupFlag();
            return kept;
        }
    return std::allocate_shared<_XMsgCoreImpl>(_SpareBlockAlloc<_XMsgCoreImpl>());
}

std::shared_ptr<_XMsgCoreImpl> _XMsgCoreImpl::_Restore(nb::handle uid_, std::shared_ptr<_XMsgHeaderImpl> header_,
                                                       nb::handle payld_) {
    auto msg = _New();
    if (!header_ || !header_->isValid()) {
        msg->CleanUp();
        return msg;
    }
    msg->h_ = std::move(header_);
    msg->p_ = nb::borrow(payld_);
    msg->u_ = nb::borrow(uid_);
    return msg;
}

std::shared_ptr<_XMsgCoreImpl> _XMsgCoreImpl::_RestoreOver(nb::object&& uid_, std::shared_ptr<const _FwEnvelopeHeaderFields>&& fields_,
                                                           nb::object&& form_, std::size_t pos_, _PayloadRestore restore_) {
    if (!fields_)
        return _Restore(uid_, nullptr, nb::none());
    std::shared_ptr<_XMsgCoreImpl> msg = _New();
    msg->unmadeHeader_ = std::move(fields_);
    PutOverNone(msg->u_, std::move(uid_));  // a new or kept message's: None
    if (restore_ != nullptr) {
        PutOverNone(msg->unreadForm_, std::move(form_));
        msg->unreadPos_ = pos_;
        msg->unreadRestore_ = restore_;
    }
    return msg;
}

void _XMsgCoreImpl::MakeHeader() const {
    h_ = _XMsgHeaderImpl::_Restore(_FwEnvelopeHeader::_Restore(std::exchange(unmadeHeader_, nullptr)), true);
}

std::shared_ptr<const _FwEnvelopeHeaderFields> _XMsgCoreImpl::_headerFields() const {
    if (unmadeHeader_)
        return unmadeHeader_;
    return h_ ? h_->_fields() : nullptr;
}

std::optional<long long> _XMsgCoreImpl::uniqueID() const {
    if (!PyLong_Check(u_.ptr()))
        return std::nullopt;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(u_.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    return overflow == 0 ? std::optional<long long>(v) : std::nullopt;
}

const nb::object& _XMsgCoreImpl::payloadObject() const {
    if (unfaced_) {
        // Held through the making, for the same reason as the restore below.
        const std::shared_ptr<_FwCargo> cargo = unfaced_;
        const _XMsgPayloadCodec* codec = _XMsgPayloadCodecOf();
        nb::object made = codec && codec->restore ? codec->restore(cargo) : nb::none();
        if (unfaced_ == cargo) {
            unfaced_.reset();
            PutOverNone(p_, std::move(made));
        }
    }
    if (unreadForm_.is_valid()) {
        // Held through the restore by the hold handed to it, as the restore may run host code
        // (a collection) that reads the payload itself: the first restore to finish stands,
        // and the form stays held until then. One that raises leaves it unread.
        PyObject* const form = unreadForm_.ptr();
        nb::object restored = unreadRestore_(unreadForm_, unreadPos_);
        if (unreadForm_.ptr() == form) {
            unreadForm_.reset();
            PutOverNone(p_, std::move(restored));
        }
    }
    return p_;
}


bool _XMsgCoreImpl::_ReleaseDelivered(std::shared_ptr<_XMsgCoreImpl>& msg_) {
    _XMsgSpare* const spare = _XMsgSpare::Current();
    // Each count is read once, here: what is held here alone stays so, as nothing else
    // reaches it, and the thread's holder takes it as it is.
    if (spare != nullptr && spare->held.handleMsg != nullptr && *spare->held.handleMsg == msg_) {
        if (spare->held.HandleAloneWithMessage())
            spare->held.handleMsg->reset();
        else
            spare->held.LeaveHandle();  // Python code still holds it: it keeps its message
    }
    _XMsgCoreImpl& msg = *msg_;
    // A face may run its class's own clean-up, a header object its own, and a container
    // still without its payload object is the sender's, released by its own clean-up.
    if (!_HeldAlone(msg_) || msg._isCleanedUp() || msg.h_ || msg.unfaced_)
        return false;
    if (!msg.p_.is_none()) {
        const _XMsgPayloadCodec* codec = _XMsgPayloadCodecOf();
        _XMsgSpares* const held = spare != nullptr ? &spare->held : nullptr;
        if (codec == nullptr || codec->releaseUnheld == nullptr || !codec->releaseUnheld(msg.p_, held))
            return false;
    }
    (void)msg._MarkCleanedUp();
    msg.unmadeHeader_.reset();
    (void)msg._DropUnreadPayload();
    if (msg.p_.is_valid())
        msg.p_ = nb::none();
    else  // mostly: the payload kept as the thread's spare was taken from it
        PutOverNone(msg.p_, nb::none());
    msg.u_ = nb::none();
    if (spare != nullptr)
        spare->held.KeepMessage(std::move(msg_));
    return true;
}

void _XMsgCoreImpl::_ReleaseSent(std::shared_ptr<_XMsgCoreImpl> msg_) {
    _XMsgCoreImpl& msg = *msg_;
    if (!_HeldAlone(msg_) || msg.h_ || !msg.p_.is_none() || msg.unreadForm_.is_valid()) {
        msg.CleanUp();
        return;
    }
    if (msg._MarkCleanedUp().value_or(true))
        return;
    msg.u_ = nb::none();  // let go of here, attached: the message's end need not attach for it
    msg.unmadeHeader_.reset();
    if (std::shared_ptr<_FwCargo> unfaced = std::exchange(msg.unfaced_, nullptr))
        XcoreReleaseSentCargo(std::move(unfaced));
    if (_XMsgSpare* const spare = _XMsgSpare::Current())
        spare->held.KeepMessage(std::move(msg_));  // the holder's alone from here
}

bool _XMsgCoreImpl::_DropUnreadPayload() noexcept {
    if (!unreadForm_.is_valid())
        return false;
    unreadForm_.reset();
    return true;
}

void _XMsgCoreImpl::_HoldUnfacedPayload(std::shared_ptr<_FwCargo> cargo_) noexcept {
    assert(isValid() && p_.is_none() && !unreadForm_.is_valid());
    unfaced_ = std::move(cargo_);
}

std::shared_ptr<_FwCargo> _XMsgCoreImpl::payload() const {
    return _FwCargoOf(payloadObject());
}

std::shared_ptr<_FwCargo> _XMsgCoreImpl::AttachPayload(std::shared_ptr<_FwCargo> payld_) {
    return _FwCargoOf(AttachPayloadObject(payld_ ? _PyFwCargoOf(payld_) : nb::none()));
}

nb::object _XMsgCoreImpl::AttachPayloadObject(nb::handle payld_) {
    if (!isValid())
        return nb::none();
    nb::object held = payloadObject();
    if (!payld_.is_none() && _IsValidApiPayload(payld_))
        p_ = nb::borrow(payld_);
    return held;
}

nb::object _XMsgCoreImpl::_TakePayloadObject() {
    if (!isValid())
        return nb::none();
    (void)payloadObject();
    return std::exchange(p_, nb::none());
}

std::string _XMsgCoreImpl::_ToText() const {
    if (!isValid())
        return {};
    const nb::object payld = payloadObject();  // owned: a subclass's count may attach another
    const nb::object count = payld.is_none() ? nb::object(nb::int_(0)) : _XMsgPayloadNumParameters(payld);
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eVmoMsgImpl_ToString_01), _PyStrText(u_),
                       xheader()->_ToText(true).value_or(std::string("None")), _PyStrText(count));
}

void _XMsgCoreImpl::_CleanUp() {
    // Header objects never made have nothing to clean up: their fields just go.
    const bool unmade = std::exchange(unmadeHeader_, nullptr) != nullptr;
    if (!h_ && !unmade)
        return;
    // Emptied first: a payload whose release raises leaves no field behind. An unread
    // payload was seen by nobody: it goes without being restored.
    (void)_DropUnreadPayload();
    std::shared_ptr<_FwCargo> unfaced = std::exchange(unfaced_, nullptr);
    const nb::object payld = std::exchange(p_, nb::none());
    const std::shared_ptr<_XMsgHeaderImpl> hdr = std::exchange(h_, nullptr);
    u_ = nb::none();
    if (hdr)
        hdr->CleanUp();
    if (unfaced) {
        // As the payload object's clean-up below takes its container, which is marshaled;
        // a sender's own dictionary, read in place, stays as it is.
        XcoreReleaseSentCargo(std::move(unfaced));
        return;
    }
    if (payld.is_none())
        return;
    // A payload of exactly the plain class, an API payload, answers through its container,
    // read once; any other is asked as the interface asks it.
    const _XMsgPayloadCodec* codec = _XMsgPayloadCodecOf();
    std::optional<nb::object> taken =
        codec != nullptr && codec->detachMarshaled != nullptr ? codec->detachMarshaled(payld) : std::nullopt;
    if (!taken) {
        _MakeOwedWakes();  // a payload of another class answers in its Python code
        if (!_XMsgPayloadIsMarshaled(payld) || !_XMsgIsInstance(payld, _ApiIXPayloadClass()))
            return;
        taken = _XMsgPayloadDetachContainer(payld);
    }
    const nb::object cont = *std::move(taken);
    if (PyDict_Check(cont.ptr()))
        PyDict_Clear(cont.ptr());
}

}  // namespace velmor
