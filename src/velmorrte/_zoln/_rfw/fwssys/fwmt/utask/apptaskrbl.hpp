#pragma once
// _AppTaskRbl: the runnable that drives one application task. Its construction derives
// from the task's configuration the callbacks left out of the runnable's API and the
// phase flags its hooks check; each hook calls the phase method of the application's
// task object, looked up anew at each call. The state lives in the instance's declared
// fields, written only by the construction and the clean-up; the hooks run on the
// task's host thread. Everything here needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_xids.hpp"

#include <cstdint>
#include <optional>

namespace velmor {

struct _RblDelivery;

struct _ITaskConfigFlags {
    bool isInternalQueueEnabled = false;
    bool isExternalQueueEnabled = false;
    bool isExternalQueueBlocking = false;
    bool isSetupPhaseEnabled = false;
    bool isTeardownPhaseEnabled = false;
};

// The callbacks an application task's runnable leaves out of its API for a task
// configured so.
[[nodiscard]] std::int64_t _AppTaskRblExclusionMask(const _ITaskConfigFlags& cfg_) noexcept;

// The construction: self_ an instance of the class, utConn_ anything (refused unless an
// app-task connection). Leaves the runnable valid, or invalid and cleaned up after one
// report.
void _AppTaskRblInit(nanobind::handle self_, nanobind::handle utConn_);
// The hooks' common body: the phase of apiFID_ called on the application's task object.
// None for an invalid runnable or a refused phase, False while the runnable may not run it.
// delivery_: the message's delivery record, of self_ (null: what it would hold is found).
[[nodiscard]] nanobind::object _AppTaskRblExecute(nanobind::handle self_, _ERblApiFuncTag apiFID_,
                                                  nanobind::handle msg_ = nanobind::none(),
                                                  nanobind::handle callback_ = nanobind::none(),
                                                  const _RblDelivery* delivery_ = nullptr);
// The same for the message hook of Tag (eRFTProcessExternalMsg or eRFTProcessInternalMsg)
// on delivery_, a record of self_: the body its executor runs (_RblMessageHookBody).
template <_ERblApiFuncTag Tag>
[[nodiscard]] nanobind::object _AppTaskRblMessageHook(nanobind::handle self_, nanobind::handle msg_, nanobind::handle callback_,
                                                      const _RblDelivery& delivery_);
// Resets the fields and releases the runnable's base part; nothing for an invalid runnable.
void _AppTaskRblCleanUp(nanobind::handle self_);
// The further mandatory method names: a new list on each call.
[[nodiscard]] nanobind::object _AppTaskRblMCApiMNL();

// The declared fields, in their order.
inline constexpr const char* kAppTaskRblFields[] = {"_AppTaskRbl__mm",  "_AppTaskRbl__bR",   "_AppTaskRbl__bS",
                                                    "_AppTaskRbl__bT",  "_AppTaskRbl__bPIM", "_AppTaskRbl__bPXM"};

// Binds the class the module apptaskrbl made, and fills the task manager's driver kit.
void _SetAppTaskRblClass(nanobind::handle cls_);

}  // namespace velmor
