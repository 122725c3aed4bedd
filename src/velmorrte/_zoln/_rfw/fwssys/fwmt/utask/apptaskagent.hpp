#pragma once
// _AppTaskAgent: between one API task object and its app task. It builds the app task,
// keeps it only when it attached, and forwards every operation and query to it, or
// answers a fixed neutral value when it holds none. Its two fields live in the
// instance's declared slots, written by its construction, and the task object's once more
// as its task ends; any thread may read.
// Everything here needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

inline constexpr const char* kAppTaskAgentFields[] = {"_AppTaskAgent__ut", "_AppTaskAgent__xti"};

// The construction: the API task object is set before the app task is built, since the
// app task reads it back through _xtInst.
void _AppTaskAgentInit(nanobind::handle self_, nanobind::handle xti_, nanobind::handle xtCfg_);
// The app task, or None for an agent whose app task did not attach.
[[nodiscard]] nanobind::object _AppTaskAgentUT(nanobind::handle self_);
// The API task object, or None (also once a weakly kept one has gone).
[[nodiscard]] nanobind::object _AppTaskAgentXtInst(nanobind::handle self_);
// Once the agent's task has ended: the agent and its app task keep the API task object
// weakly from here on, so that the three go with the application's last reference to it
// instead of waiting, as a cycle, for the host's collector (an object that takes no weak
// reference stays held). A second call changes nothing.
void _AppTaskAgentLetGoOfXtInst(nanobind::handle self_);
// The agent's SendMessage: 0 without app task, else the message director's send, in C++
// while the director's published class keeps the runtime's own.
[[nodiscard]] nanobind::object _AppTaskAgentSendMessage(nanobind::handle self_, nanobind::handle rx_, nanobind::handle lbl_,
                                                        nanobind::handle clr_, nanobind::handle payload_);
// The message director's class as its module publishes it now (a test may put another there).
[[nodiscard]] nanobind::object _AppTaskAgentMsgDirector();
// The default label and cluster of a send: the API's don't-care member.
[[nodiscard]] nanobind::handle _AppTaskAgentDontCare();
// A self-check, a sleep of sleepTime_ (None: 20 ms; a float in seconds, else integer ms,
// a bool counting as its integer) and a second one; False, after UE_00257, for a sleep
// that is no positive integer of milliseconds.
[[nodiscard]] nanobind::object _AppTaskAgentSelfCheckSleep(nanobind::handle self_, nanobind::handle sleepTime_);

}  // namespace velmor
