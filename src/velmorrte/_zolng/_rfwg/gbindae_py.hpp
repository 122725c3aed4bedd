#pragma once
// The API's task configuration object _XTaskConfig and the task objects _XTask and
// _XMainTask (module gbindae). The configuration forwards to the task configuration it
// carries; a task object to its app-task agent. Needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

void _BindXTaskConfig(nanobind::module_& m_);  // _XTaskConfig
void _BindXTasks(nanobind::module_& m_);       // _XTask, _XMainTask

}  // namespace velmor
