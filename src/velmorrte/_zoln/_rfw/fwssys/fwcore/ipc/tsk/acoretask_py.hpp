#pragma once
// A task object of the host (a framework task written in Python, or a test's fake) as
// the C++ task seam sees it, and back. Needs an attached thread to create; the
// adapter attaches by itself whenever it asks the object.
#include <nanobind/nanobind.h>

#include <memory>

namespace velmor {

class _AbsCoreTask;
class _IUTaskConn;
class _IHostThread;

// The task task_ stands for; null for None. escapedXcp_, when given, is the host's
// exception that a wrapped exception handed to the task's error handler stands for.
[[nodiscard]] std::shared_ptr<_AbsCoreTask> _CoreTaskOfPy(nanobind::handle task_, nanobind::handle escapedXcp_ = {});

// The host thread object thrd_ (a threading.Thread) as a task keeps it; null for None.
[[nodiscard]] std::shared_ptr<_IHostThread> _HostThreadOfPy(nanobind::handle thrd_);

// The host thread object a task keeps; None for null or a thread not made here.
[[nodiscard]] nanobind::object _PyOfHostThread(const std::shared_ptr<_IHostThread>& thrd_);

// The app-task connection conn_ as a task keeps it; null for None.
[[nodiscard]] std::shared_ptr<_IUTaskConn> _AppTaskConnOfPy(nanobind::handle conn_);
// The host's connection behind conn_; None for null or a connection not made here.
[[nodiscard]] nanobind::object _PyOfAppTaskConn(const std::shared_ptr<_IUTaskConn>& conn_);

// The host's task object behind task_: the one it was made from, else None.
[[nodiscard]] nanobind::object _PyOfCoreTask(const std::shared_ptr<_AbsCoreTask>& task_);

}  // namespace velmor
