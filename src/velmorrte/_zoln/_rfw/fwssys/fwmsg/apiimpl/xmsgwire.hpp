#pragma once
// The hand-over form of a plain application message between its sender and each of its
// receivers: the header's fields, the unique id and a copy of the payload container's
// contents in one C++ record, so no message object is pickled, no byte form written and
// read back, and no class looked up by name. A message the record cannot describe (a
// subclass, a header id or payload value only the host can copy, a payload of another
// class) keeps the pickled form. Made once on the sending thread, then only read, by any
// receiver, each of which restores its own copy of the contents. Needs an attached thread.
#include <nanobind/nanobind.h>

#include <memory>

namespace velmor {

class _FwCargo;
struct _FwEnvelopeHeaderFields;
class _XMsgCoreImpl;

// The message itself when msg_ is an instance of exactly the message class: a subclass
// may answer otherwise and keeps the host's look-ups.
[[nodiscard]] std::shared_ptr<_XMsgCoreImpl> _PlainXMsgOf(nanobind::handle msg_);

// The record of a valid plain message, or a null object when it needs the pickled form.
// fields_ are the message's header fields as the caller read them for its own questions
// (null: an invalid header). cargo_, when given, is the plain container the caller found
// of payload_: it stands for the message's payload while the message still carries that
// very object.
[[nodiscard]] nanobind::object _XMsgWireOf(const _XMsgCoreImpl& msg_, const std::shared_ptr<const _FwEnvelopeHeaderFields>& fields_,
                                           nanobind::handle payload_ = {},
                                           const std::shared_ptr<_FwCargo>& cargo_ = nullptr);
// Whether dump_ is such a record.
[[nodiscard]] bool _IsXMsgWire(nanobind::handle dump_) noexcept;
// A new message restored from a record, as unpickling its pickled form would give it,
// its payload restored when first read; its C++ object into made_ when given.
[[nodiscard]] nanobind::object _XMsgOfWire(nanobind::handle wire_, std::shared_ptr<_XMsgCoreImpl>* made_ = nullptr);
// The same message without its face (made when first asked for); null for anything but
// a record.
[[nodiscard]] std::shared_ptr<_XMsgCoreImpl> _XMsgCoreOfWire(nanobind::handle wire_);
// The same for a caller whose reference is the only way to the record and who restores
// from it this once (a queued item's rebuild): while nothing else holds the record, the
// message takes its contents as its payload's own instead of a copy of them, and any
// later restore of the record finds its payload damaged.
[[nodiscard]] std::shared_ptr<_XMsgCoreImpl> _XMsgCoreTakingWire(nanobind::handle wire_);

}  // namespace velmor
