#pragma once
// The task manager's arguments as the host hands them in: task and thread profiles as
// the creation reads them, the thread-kind task a request describes, app-task
// connections as the application-task operations read them, and host threads by UID.
// Creating an adapter needs an attached thread; an adapter attaches by itself whenever
// it asks its object, and drops its references attached.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"

#include <memory>
#include <optional>

namespace velmor {

// The class _TaskDirectorImpl, bound by its module at load.
void _SetTDirPyManagerClass(nanobind::handle cls_);
// The class-level injection as the host sees it: a de-inject cleans the published
// manager up (true when none is published after), any other command builds one (true
// when it was built and published); the manager's face is kept while it is published,
// so the accessors hand out that one instance. Imports taskdirectorimpl when needed.
[[nodiscard]] bool _TDirPyClsDepInjection(_EDepInjCmd dinjCmd_);
// The construction of _TaskDirectorImpl from the host: builds and publishes the manager
// with self_ as its face; false, with self_ carrying nothing, when it was refused
// (after its report).
[[nodiscard]] bool _TDirPyInitFace(nanobind::handle self_);
// Lets the kept face go once no manager is published.
void _TDirPyForgetFaceOnceGone();

// The manager's UID of a host thread object; none for None.
[[nodiscard]] std::optional<long long> _TDirThreadUIDOfPy(nanobind::handle hthrd_);

// The host thread a creation request names: enclHThrd_, else the one tpAttrs_ holds
// under the enclosed-thread key, else None.
[[nodiscard]] nanobind::object _TDirRequestThreadOfPy(nanobind::handle enclHThrd_, nanobind::handle tpAttrs_);

// prf_ as the creation reads it: a _CoreTaskProfile or _CoreThreadProfile instance, or
// any other object, which no check accepts; null for None. Keeps prf_ alive.
[[nodiscard]] std::unique_ptr<_TDirProfile> _TDirProfileOfPy(nanobind::handle prf_);

// What a thread-kind task is made of: its thread profile, when given, decides; else
// the host thread to enclose, else the target with its name and arguments.
struct _TDirPyThreadRequest {
    nanobind::handle fwthrdPrf;
    nanobind::handle taskName;
    nanobind::handle enclHThrd;
    nanobind::handle thrdTgtCIF;
    nanobind::handle args;
    nanobind::handle kwargs;
};
// The factory of that task; the handles must outlive it.
[[nodiscard]] _TDirThreadFactory _TDirThreadFactoryOfPy(const _TDirPyThreadRequest& request_);

// conn_ as the application-task operations read it; null when it is no _IUTaskConn.
[[nodiscard]] std::shared_ptr<_IUTaskConn> _TDirUTaskConnOfPy(nanobind::handle conn_);

}  // namespace velmor
