#pragma once
// A runnable as its task's dispatch agent: the intake of delivered messages into its
// external queue, the sending of its task's own messages, and the agent queries (in C++
// for the dispatcher through _AbsRunnable::_DispAgentFor, as attributes for Python). The
// intake runs on the delivering thread (the sender's or the dispatcher's), the sending
// on the sending task's; neither takes a lock of the runnable or waits on a queue.
// Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/attrs.hpp"

#include <optional>

namespace velmor {

enum class _EExecutionCmdID : int;
class _AbsRunnable;
class _MsgInTransit;

// Files the message into self_'s external queue as a back-log item: Continue when the
// queue took it, Stop when it refused it (the item is released at once), Abort when the
// runnable takes no messages now or has no external queue.
[[nodiscard]] _EExecutionCmdID _RblPushMessage(nanobind::handle self_, nanobind::handle msg_, nanobind::handle msgDump_,
                                               nanobind::handle pldDump_, nanobind::handle bCustomPL_,
                                               nanobind::handle customDesCB_, nanobind::handle callback_);
// Whether self_ takes delivered messages now: valid, not in cease mode, its task not
// terminating nor terminated.
[[nodiscard]] bool _RblIsOperating(nanobind::handle self_);
// Sends msg_: an intra-task message into the own internal queue, an inter-task one to
// the dispatcher runnable on this thread. False when refused; otherwise the queue's or
// the dispatcher's answer, unchanged.
[[nodiscard]] nanobind::object _RblSendMessage(nanobind::handle self_, nanobind::handle msg_);
// The same for a message as the send passes it on; its face is made only for a layer of
// Python (an override, a double, an intra-task queue).
[[nodiscard]] nanobind::object _RblSendMessage(nanobind::handle self_, const _MsgInTransit& msg_);

// The steps of a send that every sending task shares. Whether msg_ may be sent at all:
// false, without a report, while messaging is switched off (the switch warns) or for a
// message that is None or not valid.
[[nodiscard]] bool _MsgIsSendable(const _MsgInTransit& msg_);
// Whether a sendable msg_ is an intra-task message; none, after VFE_00111, for a message
// that is neither an intra-process inter-task nor intra-task message.
[[nodiscard]] std::optional<bool> _MsgIsInternal(const _MsgInTransit& msg_);
// Hands an inter-task message, which its sender found sendable and no internal one
// (_MsgIsSendable, _MsgIsInternal), to the dispatcher runnable: its answer unchanged; False
// when no dispatcher was built, or (after VFE_00939) when senders must provide an
// external queue and this one does not. sender_: the sending runnable, asked whether it
// provides one only where senders must; null for a sender that provides none.
[[nodiscard]] nanobind::object _DispatchInterTaskMsg(const _MsgInTransit& msg_, const _AbsRunnable* sender_);

// The dispatch-agent queries, _PushMessage and _SendMessage as attributes of the class.
[[nodiscard]] _PyAttrs _RblMessagingAttrs();

}  // namespace velmor
