#pragma once
// _AppTask: the runtime side of one application task. Its construction judges the task
// object and its configuration, books the task, builds or takes over its mirror and
// connects it to the framework; afterwards every query and operation of the API's task
// reaches the connection while the task is attached, the mirror once it is detached,
// and answers neutrally when the construction failed (no mirror).
//
// The two fields live in the instance's declared slots, written only by the
// construction; every other member reads them and asks the mirror and the connection,
// which guard themselves. Any thread; everything here needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/slots.hpp"

#include <memory>

namespace velmor {

class _AbsCoreTask;

class _MsgInTransit;
class _XMsgCoreImpl;
struct _XMsgSenderTaken;

// The declared fields, in their order.
inline constexpr const char* kAppTaskFields[] = {"_AppTask__utm", "_AppTask__xf"};
// Their slots, one per field for the construction's writes and every read.
inline constinit const _PySlotName kAppTaskFieldSlots[] = {_PySlotName(kAppTaskFields[0]), _PySlotName(kAppTaskFields[1])};

// ---- Construction. A refusal is reported and leaves the instance invalid; only the
// log exception of a fatal report leaves it, after a new configuration extension was
// released and a main-task claim given back.
void _AppTaskInit(nanobind::handle self_, nanobind::handle uta_, nanobind::handle xtCfg_);
// Whether callback_ is inherited from one of the two classes whose callbacks stand for
// none (the qualified name's first piece names one of them).
[[nodiscard]] bool _AppTaskIsDefaultCallback(nanobind::handle callback_);
// The two class names, in a new list.
[[nodiscard]] nanobind::object _AppTaskDefaultClassNames();

// ---- The private views.
[[nodiscard]] nanobind::object _AppTaskMirror(nanobind::handle self_);
[[nodiscard]] bool _AppTaskIsConnected(nanobind::handle self_);
// The connection while the mirror reports it connected, else None.
[[nodiscard]] nanobind::object _AppTaskUTConn(nanobind::handle self_);

// ---- Queries. A forwarded query: the connection's property connProp_ while there is a
// connection, else the mirror's mirrorProp_ (null: noConn_); invalid_ without a mirror.
[[nodiscard]] nanobind::object _AppTaskForwarded(nanobind::handle self_, const char* connProp_, const char* mirrorProp_,
                                                 nanobind::handle noConn_, nanobind::handle invalid_);
// A mirror query: the mirror's property, or None without a mirror.
[[nodiscard]] nanobind::object _AppTaskMirrored(nanobind::handle self_, const char* mirrorProp_);
[[nodiscard]] bool _AppTaskIsSyncTask(nanobind::handle self_);
[[nodiscard]] nanobind::object _AppTaskIterationNo(nanobind::handle self_);
[[nodiscard]] bool _AppTaskIsErrorFree(nanobind::handle self_, bool bFatalOnly_);
[[nodiscard]] bool _AppTaskIsTerminated(nanobind::handle self_);
[[nodiscard]] bool _AppTaskIsTerminating(nanobind::handle self_);

// ---- Lifecycle.
[[nodiscard]] nanobind::object _AppTaskStart(nanobind::handle self_, nanobind::handle args_, nanobind::handle kwargs_);
[[nodiscard]] nanobind::object _AppTaskStop(nanobind::handle self_, nanobind::handle bCancel_, nanobind::handle bCleanupDriver_);
[[nodiscard]] nanobind::object _AppTaskJoin(nanobind::handle self_, nanobind::handle timeout_);
[[nodiscard]] bool _AppTaskSelfCheck(nanobind::handle self_);
[[nodiscard]] nanobind::object _AppTaskToString(nanobind::handle self_, bool bCompact_);
void _AppTaskDetachFromFW(nanobind::handle self_);

// ---- Owned data, errors, queues and messages.
[[nodiscard]] nanobind::object _AppTaskGetOwnedData(nanobind::handle self_, bool bDeser_);
void _AppTaskSetOwnedData(nanobind::handle self_, nanobind::handle tskData_, bool bSer_);
// False, True or the connection's answer; from a thread without application task true
// (nothing to clear there) without asking the connection.
[[nodiscard]] nanobind::object _AppTaskClearCurrentError(nanobind::handle self_);
void _AppTaskSetTaskError(nanobind::handle self_, nanobind::handle bFatal_, nanobind::handle errMsg_, nanobind::handle errCode_);
[[nodiscard]] nanobind::object _AppTaskTriggerQueueProcessing(nanobind::handle self_, nanobind::handle bExtQueue_);
// The sending task's hand-over of a message: the connection's answer, False (no sender,
// unusable message) or None (cannot send now; also without a task manager).
[[nodiscard]] nanobind::object _AppTaskSendXMsg(nanobind::handle tx_, nanobind::handle xmsg_);
// The same for a message on its way (the message director's hand-over): one walk of the
// sender's task, its connection and the runnable it drives. A message built in C++ has its
// face made only for a layer of Python. taken_: what the request found of tx_, which the
// hand-over takes instead of finding it again (empty: nothing found). The caller has found
// tx_ and xmsg_ sendable, as _AppTaskSendXMsg asks.
[[nodiscard]] nanobind::object _AppTaskHandOver(nanobind::handle tx_, const _MsgInTransit& xmsg_,
                                                const _XMsgSenderTaken& taken_);

// Binds the class the module apptask made and fills the message director's hand-over.
void _SetAppTaskClass(nanobind::handle cls_);

}  // namespace velmor
