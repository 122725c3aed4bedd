#pragma once
// What the message director asks of neighbours built elsewhere or later: the API
// director's access point (_FwApiDirectorAP), the sending task's hand-over
// (_AppTask._SendXMsg) and the payload factory (_HMCP). Each call is a plain function
// that its owner sets once at load (tests set doubles); unset, it gives its neutral
// answer. Setting and reading are atomic, any thread; the calls need an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

struct _XMsgApiPoint {
    bool (*isFwApiDirected)() = nullptr;                                // unset: false, no connector
    bool (*isLcErrorFree)() = nullptr;                                  // unset: true
    nanobind::object (*getCurXTask)() = nullptr;                        // unset: None
    nanobind::object (*getXTask)(nanobind::handle xtUID_) = nullptr;   // unset: None
};

struct _XMsgHooks {
    // The sending task's hand-over: True, False or None (gave up quietly). Unset: None.
    nanobind::object (*appTaskSendXMsg)(nanobind::handle tx_, nanobind::handle xmsg_) = nullptr;
    // The payload object around a dictionary, or None. Unset: None.
    nanobind::object (*makePayload)(nanobind::handle cont_) = nullptr;
};

// Replaces every call of the access point (a null member restores its neutral answer).
void _SetXMsgApiPoint(const _XMsgApiPoint& ap_) noexcept;
void _SetXMsgHooks(const _XMsgHooks& hooks_) noexcept;
// Replaces the payload factory alone (its owner sets it at load; the others stay).
void _SetXMsgPayloadHook(nanobind::object (*makePayload_)(nanobind::handle cont_)) noexcept;

// The calls as the processing makes them.
[[nodiscard]] bool _XMsgAPIsFwApiDirected();
[[nodiscard]] bool _XMsgAPIsLcErrorFree();
[[nodiscard]] nanobind::object _XMsgAPGetCurXTask();
[[nodiscard]] nanobind::object _XMsgAPGetXTask(nanobind::handle xtUID_);
[[nodiscard]] nanobind::object _XMsgAppTaskSendXMsg(nanobind::handle tx_, nanobind::handle xmsg_);
[[nodiscard]] nanobind::object _XMsgMakePayload(nanobind::handle cont_);

}  // namespace velmor
