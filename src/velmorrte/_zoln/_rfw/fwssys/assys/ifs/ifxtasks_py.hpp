#pragma once
// The Python faces of the task interfaces and of the task manager's implementation
// interface. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/module_paths.hpp"

namespace velmor {

inline constexpr const char* kIfXTasksModule = modpath::ifxtasks;

// The module's names, then _ITaskConfig, _IXUnit, _IAppTask, _IXTask, _IUTAgent,
// _IUTaskConn and _ITTMgr.
void _BindIfXTasks(nanobind::module_& m_);

// The module's names and _ITMgrImpl.
void _BindIfTDirectorImpl(nanobind::module_& m_);

}  // namespace velmor
