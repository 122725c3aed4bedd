#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgwire.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgpayload.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelopehdr_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/record_capsule.hpp"

#include <string>
#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr const char* kWireName = "velmorrte.xmsgwire";
// Room for a small payload's byte form: one allocation, where the form grown from empty
// took several.
constexpr std::size_t kWireFormReserve = 256;

// Immutable once made: receivers on any thread read it at once.
struct _XMsgWire {
    nb::object uid;
    // The sender's header fields themselves: they never change, so each copy's header
    // shares them, where writing and reading back their record parsed and allocated anew.
    std::shared_ptr<const _FwEnvelopeHeaderFields> fields;
    std::string form;                              // the container's byte form
    const _XMsgPayloadCodec* codec = nullptr;      // set when the form holds a payload
    bool bSkipSerDes = false;
};

// Each delivery reads the record several times.
const _XMsgWire* WireIn(nb::handle dump_) noexcept {
    return _PyRecordIn<_XMsgWire>(dump_, kWireName);
}

// The container's byte form appended, when every value in it is plain data; extras_
// holds none yet and collects the values only the host's pickler copies.
bool WireAppendPayload(_XMsgWire& wire_, _FormExtras& extras_, nb::handle payload_, const std::shared_ptr<_FwCargo>& found_) {
    const _XMsgPayloadCodec* codec = _XMsgPayloadCodecOf();
    const std::shared_ptr<_FwCargo> cargo = !codec ? nullptr : found_ ? found_ : codec->plainCargoOf(payload_);
    const nb::object d = cargo ? cargo->ContentsToRead() : nb::none();
    if (d.is_none())
        return false;  // no container: its pickled form restores a payload without one
    _EncodeCargo(wire_.form, extras_, d);
    if (!extras_.empty())
        return false;  // values only the host's pickler copies
    wire_.codec = codec;
    wire_.bSkipSerDes = cargo->isSkippingSerDes();
    return true;
}

// The payload of the record in capsule_, its container's byte form at pos_.
nb::object WirePayload(nb::handle capsule_, std::size_t pos_) {
    const _XMsgWire& wire = *WireIn(capsule_);
    std::size_t extraPos = 0;
    const nb::object d = _DecodeCargo(wire.form, pos_, nb::none(), extraPos);
    std::shared_ptr<_FwCargo> cargo;
    if (d.is_valid()) {
        cargo = _FwCargo::_Adopt(nb::borrow<nb::dict>(d), wire.bSkipSerDes);
    } else {  // never written so; restored as a damaged pickled form would be
        cargo = std::make_shared<_FwCargo>(nb::none(), false);
        (void)cargo->DetachContainer();
    }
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
    auto wire = std::make_unique<_XMsgWire>();
    wire->fields = fields_;
    wire->form.reserve(kWireFormReserve);
    _FormExtras extras;
    // A payload still without its object is written from its container, its object not made for it.
    if (const std::shared_ptr<_FwCargo>& unfaced = msg_._unfacedCargo()) {
        if (!WireAppendPayload(*wire, extras, nb::none(), unfaced))
            return {};
    } else if (const nb::object payload = msg_.payloadObject(); !payload.is_none()) {
        const std::shared_ptr<_FwCargo> none;
        if (!WireAppendPayload(*wire, extras, payload, payload.is(payload_) ? cargo_ : none))
            return {};
    }
    wire->uid = msg_.uid();
    return _PyRecordCapsule(std::move(wire), kWireName);
}

bool _IsXMsgWire(nb::handle dump_) noexcept {
    return WireIn(dump_) != nullptr;
}

nb::object _XMsgOfWire(nb::handle wire_, std::shared_ptr<_XMsgCoreImpl>* made_) {
    const _XMsgWire* wire = WireIn(wire_);
    if (wire == nullptr)
        return nb::none();
    // The record is immutable and shared: the copy restores its payload from it when first
    // read, and its header over the very fields the record holds.
    std::shared_ptr<_XMsgCoreImpl> msg =
        wire->codec ? _XMsgCoreImpl::_RestoreOver(wire->uid, wire->fields, nb::borrow(wire_), 0, &WirePayload)
                    : _XMsgCoreImpl::_RestoreOver(wire->uid, wire->fields);
    nb::object face = _PyXMsgCoreImplOf(msg);
    if (made_ != nullptr)
        *made_ = std::move(msg);
    return face;
}

}  // namespace velmor
