#pragma once
// The Python class _AbsCoreTask: a framework task written in Python, whose instance
// carries its error handler, and beside it the C++ task that answers for it.
#include <nanobind/nanobind.h>

#include <memory>

namespace velmor {

class _AbsCoreTask;

// The C++ task of an instance of the class; null for any other object.
[[nodiscard]] std::shared_ptr<_AbsCoreTask> _AbsCoreTaskPartOf(nanobind::handle task_) noexcept;
// The instance whose C++ task task_ is, while it lives; else None.
[[nodiscard]] nanobind::object _PyOfAbsCoreTaskPart(const std::shared_ptr<_AbsCoreTask>& task_);

// The abstract task's initialisation of self_ with part_ as its C++ task: what the
// class's __init__ does with a part of its own.
class _AbsCoreTaskPyPart;
void _InitAbsCoreTask(nanobind::handle self_, std::shared_ptr<_AbsCoreTaskPyPart> part_);

void _BindAbsCoreTask(nanobind::module_& m_);

}  // namespace velmor
