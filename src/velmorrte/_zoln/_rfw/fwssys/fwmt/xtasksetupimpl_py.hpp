#pragma once
// The Python side of the task configuration for C++ callers: configurations handed in
// as host objects, read as copy sources, and the Python face of a bare profile.
// Everything here needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupimpl.hpp"
#include "velmorrte/support/pykit/attrs.hpp"

#include <memory>

namespace velmor {

// The configuration cfg_ carries when it is one of ours (an extension included), else null.
[[nodiscard]] std::shared_ptr<_XTaskSetupImpl> _XTaskSetupImplOf(nanobind::handle cfg_) noexcept;

// cfg_ as the source of a copy: ours are read in C++, other task configurations through
// their public properties. Null when cfg_ is no _ITaskConfig.
[[nodiscard]] std::unique_ptr<_TaskCfgSource> _TaskCfgSourceOf(nanobind::handle cfg_);

// The Python instance of the bare profile: its face while it has one, else a new
// instance of _XTaskCfgBase made its face.
[[nodiscard]] nanobind::object _XTaskCfgBaseFace(const std::shared_ptr<_XTaskCfgBase>& prf_);
// What both profile flag enumerations have besides their members: compactName (the
// name less "bf") and the static AddTaskPrfFlag, RemoveTaskPrfFlag and IsTaskPrfFlagSet
// over the host's bit-mask helpers, with their type checks.
[[nodiscard]] _PyAttrs _TaskPrfFlagAttrs();

// Binds the class the module xtasksetupimpl created.
void _SetXTaskCfgBaseClass(nanobind::handle cls_);

}  // namespace velmor
