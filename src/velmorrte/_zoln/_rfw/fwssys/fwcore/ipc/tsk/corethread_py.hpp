#pragma once
// The Python face of the _CoreThread stand-in, for C++ that hands such a task to the
// host. Needs an attached thread.
#include <nanobind/nanobind.h>

#include <memory>

namespace velmor {

class _AbsCoreTask;
class _CoreThread;

// The class _CoreThread; imports corethread first when it is not loaded yet.
[[nodiscard]] nanobind::handle _CoreThreadClass();
// The face of a thread-kind task (created on first use), None for null.
[[nodiscard]] nanobind::object _PyCoreThreadOf(const std::shared_ptr<_CoreThread>& task_);
// The host object of any task: the face of a _CoreThread, else the task seam's object.
[[nodiscard]] nanobind::object _PyTaskOf(const std::shared_ptr<_AbsCoreTask>& task_);
// The task a host object stands for: a _CoreThread face's task, else the task seam's
// adapter; null for None.
[[nodiscard]] std::shared_ptr<_AbsCoreTask> _TaskOfPy(nanobind::handle task_);
void _BindCoreThread(nanobind::module_& m_);

}  // namespace velmor
