#pragma once
// _RunnableApiExecutor: runs one hook of one runnable and turns whatever the hook does
// (a result of any type, an exception of any kind) into an execution command. Used by
// the runnable's own thread only, one call at a time. Needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

// Creates the class on m_.
[[nodiscard]] nanobind::object _MakeRunnableApiExecutorClass(nanobind::module_& m_);

}  // namespace velmor
