#pragma once
// The Python face of basekinds for C++ modules: its enumerations cross as members of
// their Python classes, later enumerations derive from the framework bases through the
// accessors, and results of Python code convert to execution commands. Everything here
// needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/enums.hpp"

#include <optional>
#include <utility>

VELMOR_PY_ENUM_CASTER(velmor::_EExecutionCmdID)
VELMOR_PY_ENUM_CASTER(velmor::_EDepInjCmd)
VELMOR_PY_ENUM_CASTER(velmor::_ESubSysID)
VELMOR_PY_ENUM_CASTER(velmor::_EPPVersion)

namespace velmor {

inline constexpr const char* kBaseKindsModule = modpath::basekinds;

// The framework enumeration bases, to pass as _PyEnumSpec::base. Imports basekinds
// first when it is not loaded yet; throws nanobind::python_error when that fails.
[[nodiscard]] nanobind::handle _FwEnumClass();
[[nodiscard]] nanobind::handle _FwIntEnumClass();
[[nodiscard]] nanobind::handle _FwIntFlagClass();

// Binds the C++ enumeration E, from its table, into m_ as a framework integer
// enumeration of unique values.
template <class E>
nanobind::object _BindFwIntEnum(nanobind::handle m_, const char* name_, _PyAttrs attrs_ = {}) {
    return _BindPyEnum<E>(m_, {.name = name_,
                               .base = _FwIntEnumClass(),
                               .members = _EnumTable<E>::entries,
                               .attrs = std::move(attrs_),
                               .unique = true});
}

// The command a result of Python code stands for: a member of an integer enumeration
// by its value, a Boolean as OK or not, anything else an abort. Never fails.
[[nodiscard]] _EExecutionCmdID ExecCmdConvertFrom(nanobind::handle xcmd_) noexcept;

// MapExecState2ExecCmdID over the properties of a Python execution unit (None aborts).
// An exception raised by a property propagates as nanobind::python_error.
[[nodiscard]] _EExecutionCmdID MapPyExecState2ExecCmdID(nanobind::handle xinst_);

// The highest (or, with bRightMostBitPos_, lowest) set bit of the integer value of a flag
// member, as _GetBitPosition reads it; host integers have no width, so any value has an
// answer. Throws nanobind::python_error when the member has no integer value.
[[nodiscard]] int _PyGetBitPosition(nanobind::handle intFlag_, bool bRightMostBitPos_);

// _CommonDefines::_StrToBool over Python objects: a str_ that is no string, or one UTF-8
// cannot carry, matches no word. The flag's truth value is asked only when no word
// matched, so a flag whose __bool__ raises raises only then.
[[nodiscard]] std::optional<bool> _PyStrToBool(nanobind::handle str_, nanobind::handle bOneWayMatch_);

// The host's lock-state query (None: the host has none) and CPU-count function, bound
// once when basekinds loads; later calls keep the first binding.
void _SetHostFacilities(nanobind::handle gilQuery_, nanobind::handle cpuCount_);

// The set-up of the module basekinds, in its load order.
void _BindHostFacilities(nanobind::module_& m_);  // override, _PyIsGilEnabled, _PyCpuCount
void _BindLimits(nanobind::module_& m_);
void _BindEnumBases(nanobind::module_& m_);
void _BindSharedEnums(nanobind::module_& m_);     // _ERtePolicyBase, _EExecutionCmdID, _EDepInjCmd, _ESubSysID
void _BindCommonDefines(nanobind::module_& m_);
void _BindPPVersion(nanobind::module_& m_);
void _BindFwVersion(nanobind::module_& m_);
void _BindSystemInfo(nanobind::module_& m_);

}  // namespace velmor
