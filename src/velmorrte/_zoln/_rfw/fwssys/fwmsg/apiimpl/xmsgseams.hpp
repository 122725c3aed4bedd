#pragma once
// What the message director asks of neighbours: the API director's access point
// (_FwApiDirectorAP; tests replace it with doubles), the sending task's hand-over
// (_AppTask._SendXMsg) and the payload factory (_HMCP), which their owners set once at
// load. Unset, a call goes to the access point or gives its neutral answer. Setting and
// reading are atomic, any thread; the calls need an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/xtview_room.hpp"

#include <atomic>

#include <memory>
#include <optional>

namespace velmor {

class _AbsCoreTask;
class _FwCargo;
class _LcManager;
class _MsgInTransit;
class _TaskEmblem;
class _XMsgCoreImpl;
class _XtView;
struct _XMsgReceiverFound;
struct _XMsgSenderFound;
struct _XMsgSenderTaken;

// The sending task's hand-over of a built message: True, False or None (gave up quietly).
// xmsg_ carries the receiver as the request found it (none found so, as for a broadcast).
// sender_: what the request found of tx_ (xmsgreceiver.hpp).
using _XMsgAppTaskSend = nanobind::object (*)(nanobind::handle tx_, const _MsgInTransit& xmsg_,
                                              const _XMsgSenderTaken& sender_);

struct _XMsgApiPoint {
    // Unset: the access point's own answer.
    bool (*isFwApiDirected)() = nullptr;
    bool (*isLcErrorFree)() = nullptr;
    nanobind::object (*getCurXTask)() = nullptr;
    nanobind::object (*getXTask)(nanobind::handle xtUID_) = nullptr;
};

struct _XMsgHooks {
    // Unset: None.
    _XMsgAppTaskSend appTaskSendXMsg = nullptr;
    // The payload object around a dictionary, or None. Unset: None.
    nanobind::object (*makePayload)(nanobind::handle cont_) = nullptr;
    // The container that object would hold, when the object may wait for its first read;
    // null to have makePayload make it. Unset: null.
    std::shared_ptr<_FwCargo> (*makeUnfacedPayload)(nanobind::handle cont_) = nullptr;
};

// Replaces every call of the access point (a null member restores the access point's).
void _SetXMsgApiPoint(const _XMsgApiPoint& ap_) noexcept;
void _SetXMsgHooks(const _XMsgHooks& hooks_) noexcept;
// Replaces the payload factory alone (its owner sets it at load; the others stay).
void _SetXMsgPayloadHook(nanobind::object (*makePayload_)(nanobind::handle cont_),
                         std::shared_ptr<_FwCargo> (*makeUnfacedPayload_)(nanobind::handle cont_) = nullptr) noexcept;
// Replaces the sending task's hand-over alone (the app task sets it at load).
void _SetXMsgAppTaskSendHook(_XMsgAppTaskSend appTaskSendXMsg_) noexcept;

// The calls as the processing makes them. A task found by the access point gives its
// emblem to emblem_ as well (a double gives none); reading_ is the request's reading of
// the director (a double takes none).
[[nodiscard]] bool _XMsgAPIsFwApiDirected();
[[nodiscard]] bool _XMsgAPIsLcErrorFree(_FwApiReading* reading_ = nullptr);
[[nodiscard]] nanobind::object _XMsgAPGetCurXTask(std::shared_ptr<_TaskEmblem>* emblem_ = nullptr,
                                                  _FwApiReading* reading_ = nullptr);
[[nodiscard]] nanobind::object _XMsgAPGetXTask(nanobind::handle xtUID_, std::shared_ptr<_TaskEmblem>* emblem_ = nullptr,
                                               _FwApiReading* reading_ = nullptr);
// The view its checks read of the sender, the calling thread's own task object, and what
// the thread's record gives of it, as the access point finds it in C++
// (_FwApiDirectorAP::_APSenderView); null while a double stands for the access point's
// look-up, or where it finds none so: the caller asks _XMsgAPGetCurXTask.
[[nodiscard]] const _XtView* _XMsgAPSenderView(_XMsgSenderFound& found_, _FwApiReading* reading_);
namespace detail {
// Whether a double stands for any call of the access point (set with them).
inline std::atomic<bool> xmsgApPointDoubled{false};
}  // namespace detail

// The lifecycle manager as the access point's director, for a request that asks it its
// error state and its look-ups itself (_FwApiDirectorAP::_APPlainManager); null while a
// double stands for any of the access point's calls, or where the access point's
// queries answer: the caller asks the calls above.
[[nodiscard]] inline const _LcManager* _XMsgAPPlainManager(_FwApiReading& reading_) {
    return detail::xmsgApPointDoubled.load(std::memory_order_acquire) ? nullptr : _FwApiDirectorAP::_APPlainManager(reading_);
}
// The message is passed on as the C++ object it is: a layer that needs its face makes it.
[[nodiscard]] nanobind::object _XMsgAppTaskSendXMsg(nanobind::handle tx_, const _MsgInTransit& xmsg_,
                                                    const _XMsgSenderTaken& sender_);
[[nodiscard]] nanobind::object _XMsgMakePayload(nanobind::handle cont_);
[[nodiscard]] std::shared_ptr<_FwCargo> _XMsgMakeUnfacedPayload(nanobind::handle cont_);

}  // namespace velmor
