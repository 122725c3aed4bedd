#pragma once
// The Python side of the task configuration for C++ callers: configurations handed in
// as host objects, read as copy sources, and the Python face of a bare profile.
// Everything here needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupimpl.hpp"
#include "velmorrte/support/pykit/attrs.hpp"

#include <memory>
#include <optional>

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

// The configuration an instance carries; raises TypeError for one never initialised.
[[nodiscard]] std::shared_ptr<_XTaskSetupImpl> _XTaskSetupImplOrRaise(nanobind::handle self_);

// The profile an instance reaches; raises TypeError for one never initialised.
using _TaskProfileOfFn = std::shared_ptr<_XTaskCfgBase> (*)(nanobind::handle);
// The Boolean and valued settings, each in a critical section on its instance: under
// the profile's protected names, or (bPublic_) under a configuration's public ones,
// where the flag setters take the truth value of any object.
[[nodiscard]] _PyAttrs _TaskSettingAttrs(bool bPublic_, _TaskProfileOfFn profileOf_);
// What a public task configuration over a carried _XTaskSetupImpl publishes: its
// construction, text form, settings, isCyclicRunPhase, the two default values,
// ToString, CloneProfile and _AssignProfile (isFrozen and _AssignProfile as hook bodies). The API's configuration object has the
// same face as _XTaskSetupImpl without the runtime's own operations.
[[nodiscard]] _PyAttrs _TaskSetupPublicAttrs();

// cfg_.isExternalQueueEnabled (bExternal_) or cfg_.isInternalQueueEnabled as its face
// answers: read in C++ while cfg_'s class keeps the runtime's property, else asked by name.
// impl_, when given, is the configuration cfg_ carries, as its holder found it.
[[nodiscard]] nanobind::object _TaskCfgQueueEnabled(nanobind::handle cfg_, bool bExternal_, const _XTaskSetupImpl* impl_ = nullptr);
// The same flag where it is read in C++ (cfg_'s class keeps the property and carries a
// configuration); none where the face is to be asked.
[[nodiscard]] std::optional<bool> _TaskCfgQueueEnabledBody(nanobind::handle cfg_, bool bExternal_,
                                                           const _XTaskSetupImpl* impl_ = nullptr);

// f_() in a critical section on self_, and on other_ too when it is one of ours.
template <class F>
auto _TaskCfgLockedWith(nanobind::handle self_, nanobind::handle other_, F f_) {
    if (_XTaskSetupImplOf(other_)) {
        nanobind::ft_object2_guard guard(self_, other_);
        return f_();
    }
    nanobind::ft_object_guard guard(self_);
    return f_();
}

// assign_(rhs_ as a copy source, null for no task configuration), in a critical section
// on self_, and on rhs_ too when it is one of ours (read in C++).
template <class Assign>
nanobind::object _TaskCfgAssignLocked(nanobind::handle self_, nanobind::handle rhs_, Assign assign_) {
    return _TaskCfgLockedWith(self_, rhs_, [&] { return assign_(_TaskCfgSourceOf(rhs_).get()); });
}

// Binds the class the module xtasksetupimpl created.
void _SetXTaskCfgBaseClass(nanobind::handle cls_);

}  // namespace velmor
