/*
 * Answers a send's questions about its payload by one of two routes. _XMsgPlainCargo asks the
 * registered codec for the payload's container; when there is one, the container answers in C++,
 * otherwise the payload's own Python attributes are read. The codec pointer is the only shared
 * state, and while it is null every question takes the attribute route.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgpayload.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgattrs.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <atomic>

namespace nb = nanobind;

namespace velmor {
namespace {

std::atomic<const _XMsgPayloadCodec*> payloadCodec{nullptr};

}  // namespace

void _SetXMsgPayloadCodec(const _XMsgPayloadCodec* codec_) noexcept {
    // Release here pairs with the acquire in _XMsgPayloadCodecOf: a thread that sees the pointer
    // also sees the codec's members filled in.
    payloadCodec.store(codec_, std::memory_order_release);
}

const _XMsgPayloadCodec* _XMsgPayloadCodecOf() noexcept {
    return payloadCodec.load(std::memory_order_acquire);
}

std::shared_ptr<_FwCargo> _XMsgPlainCargo(nb::handle payload_) {
    const _XMsgPayloadCodec* codec = _XMsgPayloadCodecOf();
    // Null has three causes: no codec set, a payload of None, or a codec that finds no container.
    // Callers treat them alike.
    return codec && !payload_.is_none() ? codec->plainCargoOf(payload_) : nullptr;
}

nb::object _XMsgMakePlainPayload(nb::handle cont_) {
    const _XMsgPayloadCodec* codec = _XMsgPayloadCodecOf();
    // The empty object is not None: it tells the caller to call the class itself.
    return codec && codec->make ? codec->make(cont_) : nb::object();
}

nb::object _XMsgTakePlainContents(_FwCargo& cargo_) {
    // The contents must be taken out before CleanUp, which ends the container's use.
    nb::object contents = cargo_.DetachContainer();
    cargo_.CleanUp();
    return contents;
}

// A plain payload holding a container answers valid; one without asks its class.
bool _XMsgPayloadIsValid(nb::handle payload_) {
    return _XMsgPlainCargo(payload_) != nullptr || _PyTruth(_XMsgAttr(payload_, _EXMsgAttr::isValidPayload));
}

bool _XMsgPayloadHolds(nb::handle payload_, long long count_, bool* bPlain_) {
    // A plain payload's container answers both; any other payload is asked as before.
    const std::shared_ptr<_FwCargo> cargo = _XMsgPlainCargo(payload_);
    // Written before either return, so the caller gets it on both routes, false included.
    if (bPlain_ != nullptr)
        *bPlain_ = cargo != nullptr;
    if (cargo)
        return static_cast<long long>(cargo->numParameters()) == count_;
    // An invalid payload is never asked for its count.
    return _PyTruth(_XMsgAttr(payload_, _EXMsgAttr::isValidPayload)) &&
           _PyEquals(_XMsgAttr(payload_, _EXMsgAttr::numParameters), nb::int_(count_));
}

nb::object _XMsgPayloadNumParameters(nb::handle payload_) {
    if (const std::shared_ptr<_FwCargo> cargo = _XMsgPlainCargo(payload_))
        return nb::int_(cargo->numParameters());
    return _XMsgAttr(payload_, _EXMsgAttr::numParameters);
}

bool _XMsgPayloadIsMarshaled(nb::handle payload_) {
    if (const std::shared_ptr<_FwCargo> cargo = _XMsgPlainCargo(payload_))
        return cargo->isMarshalingRequired();
    // A released message's plain payload whose container its delivery detached: the
    // class's own answer without a container, found without its property.
    const _XMsgPayloadCodec* codec = _XMsgPayloadCodecOf();
    // This test comes before the attribute route because plainCargoOf gives null once the
    // container is gone, though the class is still the plain one.
    if (codec && codec->isPlain && !payload_.is_none() && codec->isPlain(payload_))
        return false;
    return _PyTruth(_XMsgAttr(payload_, _EXMsgAttr::isMarshalingRequired));
}

nb::object _XMsgPayloadDetachContainer(nb::handle payload_) {
    if (_XMsgPlainCargo(payload_))
        return _XMsgPayloadCodecOf()->detach(payload_);
    return _XMsgAttr(payload_, _EXMsgAttr::DetachContainer)();
}

}  // namespace velmor
