#pragma once
// The Python face of the start-method policy for C++ modules: start methods cross as
// members of the class _EProcessStartMethodID, matched by name, since that class takes
// its values from the API's EProcessStartMethodID. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmp/api/mplaunchpolicy.hpp"

#include <optional>

namespace velmor {

// The class _EProcessStartMethodID (imports mplaunchpolicy first when needed) and the
// API's public EProcessStartMethodID.
[[nodiscard]] nanobind::handle _MPStartMethodClass();
[[nodiscard]] nanobind::handle _MPPublicStartMethodClass();

[[nodiscard]] nanobind::object _MPStartMethodToPy(_EProcessStartMethodID smID_);
// The method of a member of _EProcessStartMethodID; nothing for any other object (a
// member of the public enumeration, an integer).
[[nodiscard]] std::optional<_EProcessStartMethodID> _MPStartMethodOf(nanobind::handle obj_);

// The policy's operations on any object from Python: a value that is no member is
// reported as the user error UE_00119 and answers False; a name that is no text
// (or a blank one) maps to None without a report.
[[nodiscard]] bool _MPIsCurrentStartMethodOf(nanobind::handle smID_);
[[nodiscard]] nanobind::object _MPMapStartMethodToIDOf(nanobind::handle smName_);

// The set-up of the module mplaunchpolicy, in its load order.
void _BindMPLaunchPolicyNames(nanobind::module_& m_);  // the neighbours' names
void _BindProcessStartMethodID(nanobind::module_& m_);  // _EProcessStartMethodID
void _BindMPLaunchPolicy(nanobind::module_& m_);        // _MPLaunchPolicy

}  // namespace velmor
