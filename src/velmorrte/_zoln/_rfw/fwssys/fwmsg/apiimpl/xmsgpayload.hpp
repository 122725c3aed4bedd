#pragma once
// The payload questions of a send, answered in C++ for a payload of exactly the API's
// plain payload class (its container carries the answers) and by the payload's own
// attributes for any other, so a subclass or an application's payload is asked as
// before. The codec is set once at load by the class's owner; reading it is atomic,
// any thread. The questions need an attached thread.
#include <nanobind/nanobind.h>

#include <memory>
#include <optional>

namespace velmor {

class _FwCargo;
struct _XMsgSpares;

// What the message layer needs of the plain payload class: the container of a payload of
// exactly that class (null for anything else, or one without a container), a new payload
// of that class over a restored container as a copy restores it, and the container
// detached as the class's own DetachContainer does it.
struct _XMsgPayloadCodec {
    std::shared_ptr<_FwCargo> (*plainCargoOf)(nanobind::handle payload_) = nullptr;
    nanobind::object (*restore)(std::shared_ptr<_FwCargo> cargo_) = nullptr;
    // The same over a container adopting dict_ itself (bSkipSerDes_: the payload travels
    // by reference), as a copy's payload is restored from its byte form.
    nanobind::object (*restoreDict)(nanobind::dict dict_, bool bSkipSerDes_) = nullptr;
    nanobind::object (*detach)(nanobind::handle payload_) = nullptr;
    // A new plain payload over the application's container cont_, as the class's call
    // with cont_ makes it; an empty object while the class's construction is not the
    // runtime's own (the caller then calls the class).
    nanobind::object (*make)(nanobind::handle cont_) = nullptr;
    // Whether payload_ is of exactly that class (its answers are then its container's,
    // or the neutral ones once the container is detached).
    bool (*isPlain)(nanobind::handle payload_) = nullptr;
    // For a payload of exactly that class, as a message's clean-up takes it: its
    // container detached as detach does it while the container is marshaled, read and
    // taken in one step; None when there is nothing to take. Nothing for a payload of
    // any other class.
    std::optional<nanobind::object> (*detachMarshaled)(nanobind::handle payload_) = nullptr;
    // For the clean-up of a message that nobody else holds, payload_ held by that message
    // alone: for a payload of exactly that class whose container and dictionary nobody
    // else holds either, the container released as detachMarshaled and the clean-up leave
    // it, and true: the message then lets the payload go, since what a detach changes
    // nobody can read (payload_ may be taken for reuse then, into spare_: the thread's
    // holder, or null). False, changing nothing, for any other payload.
    bool (*releaseUnheld)(nanobind::object& payload_, _XMsgSpares* spare_) = nullptr;
};
// Kept for the process's life; null unsets it (payloads are then asked by attribute).
void _SetXMsgPayloadCodec(const _XMsgPayloadCodec* codec_) noexcept;
[[nodiscard]] const _XMsgPayloadCodec* _XMsgPayloadCodecOf() noexcept;

// A new plain payload over cont_ made by the codec, else an empty object.
[[nodiscard]] nanobind::object _XMsgMakePlainPayload(nanobind::handle cont_);
// The contents of a plain payload's container, taken and the container cleaned up, as
// the payload's DetachContainer takes them.
nanobind::object _XMsgTakePlainContents(_FwCargo& cargo_);
// The container of a plain payload, else null.
[[nodiscard]] std::shared_ptr<_FwCargo> _XMsgPlainCargo(nanobind::handle payload_);
// payload_.isValidPayload, .numParameters, .isMarshalingRequired and DetachContainer().
[[nodiscard]] bool _XMsgPayloadIsValid(nanobind::handle payload_);
[[nodiscard]] nanobind::object _XMsgPayloadNumParameters(nanobind::handle payload_);
[[nodiscard]] bool _XMsgPayloadIsMarshaled(nanobind::handle payload_);
nanobind::object _XMsgPayloadDetachContainer(nanobind::handle payload_);
// payload_.isValidPayload and payload_.numParameters == count_, asked in that order.
// bPlain_ (when given) tells whether a plain payload's container answered: the payload
// then stays valid until its container is detached.
[[nodiscard]] bool _XMsgPayloadHolds(nanobind::handle payload_, long long count_, bool* bPlain_ = nullptr);

}  // namespace velmor
