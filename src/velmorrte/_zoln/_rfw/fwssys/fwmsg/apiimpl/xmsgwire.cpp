#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgwire.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgpayload.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelopehdr_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/record_capsule.hpp"
#include "velmorrte/support/thread_record.hpp"

#include <cstring>
#include <new>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr const char* kWireName = "velmorrte.xmsgwire";
// Room for a small payload's byte form in the sending thread's scratch text, which keeps
// its room from send to send.
constexpr std::size_t kWireFormReserve = 256;

// Immutable once made: receivers on any thread read it at once. Made in one allocation
// with the container's byte form right behind it.
struct _XMsgWire {
    nb::object uid;
    // The sender's header fields themselves: they never change, so each copy's header
    // shares them, where writing and reading back their record parsed and allocated anew.
    std::shared_ptr<const _FwEnvelopeHeaderFields> fields;
    const _XMsgPayloadCodec* codec = nullptr;  // set when the form holds a payload
    bool bSkipSerDes = false;
    std::size_t formSize = 0;

    [[nodiscard]] std::string_view form() const noexcept {
        return {reinterpret_cast<const char*>(this) + sizeof(_XMsgWire), formSize};
    }
};

// The payload part of a record being written: the container's byte form and how it reads back.
struct _WirePayloadForm {
    const _XMsgPayloadCodec* codec = nullptr;
    bool bSkipSerDes = false;
};

void FreeWire(_XMsgWire* wire_) noexcept {
    wire_->~_XMsgWire();
    ::operator delete(wire_);
}

// A capsule owning a new record of uid_, fields_ and form_, the form copied behind it.
nb::object WireCapsule(nb::handle uid_, const std::shared_ptr<const _FwEnvelopeHeaderFields>& fields_,
                       const _WirePayloadForm& payload_, std::string_view form_) {
    void* room = ::operator new(sizeof(_XMsgWire) + form_.size());
    auto* wire = new (room) _XMsgWire{nb::borrow(uid_), fields_, payload_.codec, payload_.bSkipSerDes, form_.size()};
    if (!form_.empty())
        std::memcpy(static_cast<char*>(room) + sizeof(_XMsgWire), form_.data(), form_.size());
    constexpr PyCapsule_Destructor kFree = [](PyObject* capsule_) {
        FreeWire(static_cast<_XMsgWire*>(PyCapsule_GetContext(capsule_)));
    };
    PyObject* capsule = PyCapsule_New(wire, kWireName, kFree);
    if (capsule == nullptr) {
        FreeWire(wire);
        throw nb::python_error();
    }
    (void)PyCapsule_SetContext(capsule, wire);  // cannot fail: valid capsule; it owns the record now
    return nb::steal(capsule);
}

// Each delivery reads the record several times.
const _XMsgWire* WireIn(nb::handle dump_) noexcept {
    return _PyRecordIn<_XMsgWire>(dump_, kWireName);
}

thread_local constinit _ThreadRecord<std::string> wireScratch;

// The container's byte form, when every value in it is plain data, written in the
// sending thread's scratch text (valid until the thread next runs host code); extras_
// holds none yet and collects the values only the host's pickler copies.
std::optional<std::string_view> WirePayloadForm(_WirePayloadForm& payload_, _FormExtras& extras_, nb::handle payloadObj_,
                                                const std::shared_ptr<_FwCargo>& found_) {
    const _XMsgPayloadCodec* codec = _XMsgPayloadCodecOf();
    const std::shared_ptr<_FwCargo> cargo = !codec ? nullptr : found_ ? found_ : codec->plainCargoOf(payloadObj_);
    const nb::object d = cargo ? cargo->ContentsToRead() : nb::none();
    if (d.is_none())
        return std::nullopt;  // no container: its pickled form restores a payload without one
    // Cleared right before the encoding, which runs no code of the host: a send nested in
    // host code that ran before (a collection's finaliser) wrote it and is done with it.
    std::string& scratch = wireScratch.Get();
    scratch.clear();
    scratch.reserve(kWireFormReserve);
    _EncodeCargo(scratch, extras_, d);
    if (!extras_.empty())
        return std::nullopt;  // values only the host's pickler copies
    payload_.codec = codec;
    payload_.bSkipSerDes = cargo->isSkippingSerDes();
    return scratch;
}

// The payload of the record in capsule_, its container's byte form at pos_.
nb::object WirePayload(nb::handle capsule_, std::size_t pos_) {
    const _XMsgWire& wire = *WireIn(capsule_);
    std::size_t extraPos = 0;
    nb::object d = _DecodeCargo(wire.form(), pos_, nb::none(), extraPos);
    if (d.is_valid())
        return wire.codec->restoreDict(nb::steal<nb::dict>(d.release()), wire.bSkipSerDes);
    // Never written so; restored as a damaged pickled form would be.
    auto cargo = std::make_shared<_FwCargo>(nb::none(), false);
    (void)cargo->DetachContainer();
    return wire.codec->restore(std::move(cargo));
}

}  // namespace

std::shared_ptr<_XMsgCoreImpl> _PlainXMsgOf(nb::handle msg_) {
    std::shared_ptr<_XMsgCoreImpl> msg = _XMsgCoreImplOf(msg_);  // first: the class is loaded when it answers
    return msg && msg_.type().is(_XMsgCoreImplClass()) ? msg : nullptr;
}

nb::object _XMsgWireOf(const _XMsgCoreImpl& msg_, const std::shared_ptr<const _FwEnvelopeHeaderFields>& fields_,
                       nb::handle payload_, const std::shared_ptr<_FwCargo>& cargo_) {
    // An id only the host can copy keeps the pickled form, as its record would need it.
    if (fields_ == nullptr || !_IsHeaderRecordPlain(*fields_))
        return {};
    _WirePayloadForm payload;
    _FormExtras extras;
    std::optional<std::string_view> form = std::string_view();
    // A payload still without its object is written from its container, its object not made for it.
    if (const std::shared_ptr<_FwCargo>& unfaced = msg_._unfacedCargo()) {
        form = WirePayloadForm(payload, extras, nb::none(), unfaced);
    } else if (const nb::object payloadObj = msg_.payloadObject(); !payloadObj.is_none()) {
        const std::shared_ptr<_FwCargo> none;
        form = WirePayloadForm(payload, extras, payloadObj, payloadObj.is(payload_) ? cargo_ : none);
    }
    if (!form)
        return {};
    // Copied behind the record before any host code runs: one allocation, where a form of
    // its own took another.
    return WireCapsule(msg_.uid(), fields_, payload, *form);
}

bool _IsXMsgWire(nb::handle dump_) noexcept {
    return WireIn(dump_) != nullptr;
}

std::shared_ptr<_XMsgCoreImpl> _XMsgCoreOfWire(nb::handle wire_) {
    const _XMsgWire* wire = WireIn(wire_);
    if (wire == nullptr)
        return nullptr;
    // The record is immutable and shared: the copy restores its payload from it when first
    // read, and its header over the very fields the record holds.
    return wire->codec ? _XMsgCoreImpl::_RestoreOver(wire->uid, wire->fields, nb::borrow(wire_), 0, &WirePayload)
                       : _XMsgCoreImpl::_RestoreOver(wire->uid, wire->fields);
}

nb::object _XMsgOfWire(nb::handle wire_, std::shared_ptr<_XMsgCoreImpl>* made_) {
    std::shared_ptr<_XMsgCoreImpl> msg = _XMsgCoreOfWire(wire_);
    if (!msg)
        return nb::none();
    nb::object face = _PyXMsgCoreImplOf(msg);
    if (made_ != nullptr)
        *made_ = std::move(msg);
    return face;
}

}  // namespace velmor
