#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgwire.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgpayload.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/cargo_copy.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelopehdr_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/held_alone.hpp"
#include "velmorrte/support/pykit/record_capsule.hpp"

#include <atomic>
#include <optional>
#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr const char* kWireName = "velmorrte.xmsgwire";

// A delivered message's record is let go by its receiver, which sends as often as it receives.
using _WireAlloc = _SpareBlockAlloc<_XMsgWire>;

}  // namespace

void _XMsgWireRef::Free(_XMsgWire* wire_) noexcept {
    // A record its reader took (_XMsgCoreTakingRecord) holds nothing of the host any more.
    std::optional<_AttachScope> attached;
    if (wire_->uid.is_valid() || wire_->contents.is_valid() || wire_->fields)
        attached.emplace();
    if (attached && !attached->canRun()) {  // no interpreter left to take its references back
        (void)wire_->uid.release();
        (void)wire_->contents.release();
    }
    wire_->~_XMsgWire();  // strings, numbers and containers of them: their release runs no Python code
    _WireAlloc().deallocate(wire_, 1);
}

namespace {

// Each delivery reads the record several times.
_XMsgWire* WireIn(nb::handle dump_) noexcept {
    return const_cast<_XMsgWire*>(_PyRecordIn<_XMsgWire>(dump_, kWireName));
}

// The payload part of a record being made, filled in place: the container's contents
// copied, when every value in them is plain data, and how they read back. False, with
// wire_ to be let go, for a payload only its pickled form carries.
bool WirePayloadInto(_XMsgWire& wire_, nb::handle payloadObj_, const std::shared_ptr<_FwCargo>& found_) {
    const _XMsgPayloadCodec* codec = _XMsgPayloadCodecOf();
    if (codec == nullptr)
        return false;
    std::shared_ptr<_FwCargo> looked;  // the container found is read where its finder holds it
    if (!found_)
        looked = codec->plainCargoOf(payloadObj_);
    const std::shared_ptr<_FwCargo>& cargo = found_ ? found_ : looked;
    const nb::object d = cargo ? cargo->ContentsToRead() : nb::none();
    if (d.is_none())
        return false;  // no container: its pickled form restores a payload without one
    wire_.contents = _PlainCopyOf(d);
    if (!wire_.contents.is_valid())
        return false;  // values only the host's pickler copies
    wire_.codec = codec;
    wire_.bSkipSerDes = cargo->isSkippingSerDes();
    return true;
}

// A payload restored over contents_, a dictionary of the restoring copy's own.
nb::object PayloadOver(const _XMsgPayloadCodec& codec_, nb::handle contents_, bool bSkipSerDes_) {
    if (contents_.is_valid() && PyDict_CheckExact(contents_.ptr()))
        return codec_.restoreDict(nb::borrow<nb::dict>(contents_), bSkipSerDes_);
    // Never made so; restored as a damaged pickled form would be.
    auto cargo = std::make_shared<_FwCargo>(nb::none(), false);
    (void)cargo->DetachContainer();
    return codec_.restore(std::move(cargo));
}

// The payload of the record in capsule_: a copy of its contents of the copy's own.
nb::object WirePayload(nb::object capsule_, std::size_t) {
    const _XMsgWire& wire = *WireIn(capsule_);
    const nb::object copy = _PlainCopyOf(wire.contents);
    return PayloadOver(*wire.codec, copy, wire.bSkipSerDes);
}

// The payload over contents_ themselves, taken from a record that only the restoring
// copy's maker held: a dictionary of exactly that class, as the record's making copied it,
// adopted through the hold handed in.
nb::object TakenPayload(nb::object contents_, std::size_t) {
    return _XMsgPayloadCodecOf()->restoreDict(nb::steal<nb::dict>(contents_.release()), false);
}

// The message restored from wire_ over uid_ and fields_ (the record's own, or copies of
// them): its payload restored, when first read, from a copy of the record's contents.
std::shared_ptr<_XMsgCoreImpl> XMsgCoreOver(_XMsgWire& wire_, nb::handle face_, nb::object&& uid_,
                                            std::shared_ptr<const _FwEnvelopeHeaderFields>&& fields_) {
    if (!wire_.codec)
        return _XMsgCoreImpl::_RestoreOver(std::move(uid_), std::move(fields_));
    // A copy restored from a record without a face holds one made for it.
    return _XMsgCoreImpl::_RestoreOver(std::move(uid_), std::move(fields_),
                                       face_.is_valid() ? nb::borrow(face_) : _XMsgWireFace(_XMsgWireRef::Of(&wire_)), 0,
                                       &WirePayload);
}

// Whether a taker of wire_ takes its contents too: a payload travelling marshaled. The making
// settled that a record with a codec holds contents; a record taken before holds no fields.
bool WireContentsTaken(const _XMsgWire& wire_) noexcept {
    return wire_.codec && !wire_.bSkipSerDes && wire_.fields;
}

// The message over wire_'s id, header fields and contents themselves, taken from it.
std::shared_ptr<_XMsgCoreImpl> XMsgCoreOverContents(_XMsgWire& wire_) {
    return _XMsgCoreImpl::_RestoreOver(std::move(wire_.uid), std::move(wire_.fields), std::move(wire_.contents), 0, &TakenPayload);
}

// The message restored from wire_, a record that reaches no one but its reader: the id, the
// header fields and, where WireContentsTaken, the contents become the message's own; a
// record taken before restores as a damaged one.
std::shared_ptr<_XMsgCoreImpl> XMsgCoreTaken(_XMsgWire& wire_, nb::handle face_) {
    if (WireContentsTaken(wire_))
        return XMsgCoreOverContents(wire_);
    return XMsgCoreOver(wire_, face_, std::move(wire_.uid), std::move(wire_.fields));
}

// The message restored from wire_; with bTake_, taken from it.
std::shared_ptr<_XMsgCoreImpl> XMsgCoreOf(_XMsgWire& wire_, nb::handle face_, bool bTake_) {
    if (bTake_)
        return XMsgCoreTaken(wire_, face_);
    return XMsgCoreOver(wire_, face_, nb::object(wire_.uid), std::shared_ptr<const _FwEnvelopeHeaderFields>(wire_.fields));
}

}  // namespace

std::shared_ptr<_XMsgCoreImpl> _PlainXMsgOf(nb::handle msg_) {
    std::shared_ptr<_XMsgCoreImpl> msg = _XMsgCoreImplOf(msg_);  // first: the class is loaded when it answers
    return msg && msg_.type().is(_XMsgCoreImplClass()) ? msg : nullptr;
}

_XMsgWireRef _XMsgWireRecordOf(const _XMsgCoreImpl& msg_, const std::shared_ptr<const _FwEnvelopeHeaderFields>& fields_,
                               nb::handle payload_, const std::shared_ptr<_FwCargo>& cargo_) {
    // An id only the host can copy keeps the pickled form, as its record would need it.
    if (fields_ == nullptr || !_IsHeaderRecordPlain(*fields_))
        return {};
    _XMsgWireRef wire =
        _XMsgWireRef::Adopt(new (_WireAlloc().allocate(1)) _XMsgWire{.uid = nb::borrow(msg_.uid()), .fields = fields_, .contents = {}});
    // A payload still without its object (a send's, mostly) is copied from its container, its
    // object not made for it; one with its object is held through the copy.
    const std::shared_ptr<_FwCargo>& unfaced = msg_._unfacedCargo();
    std::optional<nb::object> faced;
    if (!unfaced) {
        faced.emplace(msg_.payloadObject());
        if (faced->is_none())
            return wire;
    }
    const nb::handle payloadObj = faced ? nb::handle(*faced) : nb::handle();
    const std::shared_ptr<_FwCargo> none;
    const std::shared_ptr<_FwCargo>& found = unfaced ? unfaced : payloadObj.is(payload_) ? cargo_ : none;
    return WirePayloadInto(*wire.get(), payloadObj, found) ? std::move(wire) : _XMsgWireRef();
}

nb::object _XMsgWireFace(_XMsgWireRef ref_) {
    if (!ref_)
        return {};
    constexpr PyCapsule_Destructor kFree = [](PyObject* capsule_) {
        (void)_XMsgWireRef::Adopt(static_cast<_XMsgWire*>(PyCapsule_GetContext(capsule_)));
    };
    // The capsule takes the ref's hold: the record is its context as well as its pointer,
    // read without the name's compare (_PyRecordIn).
    _XMsgWire* wire = ref_.get();
    nb::object capsule = _PyChecked(PyCapsule_New(wire, kWireName, kFree));
    (void)PyCapsule_SetContext(capsule.ptr(), ref_.Leave());  // cannot fail: valid capsule; it owns the hold now
    return capsule;
}

nb::object _XMsgWireOf(const _XMsgCoreImpl& msg_, const std::shared_ptr<const _FwEnvelopeHeaderFields>& fields_,
                       nb::handle payload_, const std::shared_ptr<_FwCargo>& cargo_) {
    return _XMsgWireFace(_XMsgWireRecordOf(msg_, fields_, payload_, cargo_));
}

_XMsgWireRef _XMsgWireRecordIn(nb::handle dump_) noexcept {
    return _XMsgWireRef::Of(WireIn(dump_));
}

bool _IsXMsgWire(nb::handle dump_) noexcept {
    return WireIn(dump_) != nullptr;
}

std::shared_ptr<_XMsgCoreImpl> _XMsgCoreOfWire(nb::handle wire_) {
    _XMsgWire* wire = WireIn(wire_);
    return wire != nullptr ? XMsgCoreOf(*wire, wire_, false) : nullptr;
}

std::shared_ptr<_XMsgCoreImpl> _XMsgCoreTakingWire(nb::handle wire_) {
    _XMsgWire* wire = WireIn(wire_);
    if (wire == nullptr)
        return nullptr;
    // The face is the record's only holder and the caller's reference the face's only one.
    const bool sole = _HeldAlone(wire_) && wire->holds.load(std::memory_order_acquire) == 1;
    return XMsgCoreOf(*wire, wire_, sole);
}

std::shared_ptr<_XMsgCoreImpl> _XMsgCoreTakingRecord(const _XMsgWireRef& ref_) {
    if (!ref_)
        return nullptr;
    _XMsgWire& wire = *ref_.get();
    // A queued item's rebuild, every delivery's: the message over the contents themselves in one call.
    if (ref_.IsSole() && WireContentsTaken(wire))
        return XMsgCoreOverContents(wire);
    return XMsgCoreOf(wire, nb::handle(), ref_.IsSole());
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
