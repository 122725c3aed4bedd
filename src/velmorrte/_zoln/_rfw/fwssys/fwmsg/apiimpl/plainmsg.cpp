#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgheadimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgpayload.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgwire.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelope_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelopehdr_py.hpp"

namespace nb = nanobind;

namespace velmor {

_PlainMsg _PlainMsg::Of(nb::handle msg_) {
    _PlainMsg plain;
    plain.xmsg_ = _PlainXMsgOf(msg_);
    if (!plain.xmsg_)
        plain.fwmsg_ = _PlainFwMsgOf(msg_);
    return plain;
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

}  // namespace velmor
