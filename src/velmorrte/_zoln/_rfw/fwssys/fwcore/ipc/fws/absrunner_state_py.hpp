#pragma once
// What the runnable's message, queue and reaction parts read of a runnable's Python
// instance (self_): its driving task's state, its task API context and the dispatcher.
// Each query reads the field it forwards to once; without a task the answers are the
// neutral ones (false, eDontCare). Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"

namespace velmor {

enum class _EFwPhraseID : int;

// The driving task, or None.
[[nodiscard]] nanobind::object _RblTask(nanobind::handle self_);
// The driving task's Boolean property_; false without a task.
[[nodiscard]] bool _RblTaskIs(nanobind::handle self_, const char* property_);
[[nodiscard]] bool _RblIsInvalid(nanobind::handle self_);
[[nodiscard]] bool _RblInLcCeaseMode(nanobind::handle self_);
// The task's id (None without a task emblem).
[[nodiscard]] nanobind::object _RblTaskID(nanobind::handle self_);
// The task API context as the runnable's _GetTaskApiContext answers it.
[[nodiscard]] _ETaskApiContextID _RblApiContext(nanobind::handle self_);
// Running, or stopping while the task runs its teardown: when a runnable still takes
// and sends inter-task messages.
[[nodiscard]] bool _RblTakesMessages(nanobind::handle self_);
// The dispatcher service's runnable as the class publishes it, or None.
[[nodiscard]] nanobind::object _RblDispatcher();
// The text of id_ as a host string, ready for its format().
[[nodiscard]] nanobind::object _RblPhrase(_EFwPhraseID id_);

}  // namespace velmor
