#pragma once
// The Python face of logconsts for C++ modules: its enumerations cross as members of
// their Python classes. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/enums.hpp"

VELMOR_PY_ENUM_CASTER(velmor::_ELogLevel)
VELMOR_PY_ENUM_CASTER(velmor::_ELogType)
VELMOR_PY_ENUM_CASTER(velmor::_EErrorImpact)
VELMOR_PY_ENUM_CASTER(velmor::_ELogApiOperationOption)

namespace velmor {

inline constexpr const char* kLogConstsModule = modpath::logconsts;

// The member of the class of E that obj_ is, or nothing for anything else (a plain
// integer included).
template <class E>
[[nodiscard]] std::optional<E> _MemberOf(nanobind::handle obj_) {
    E member{};
    return nanobind::try_cast(obj_, member, false) ? std::optional(member) : std::nullopt;
}

// The set-up of the module logconsts, in its load order.
void _BindLogConstsNames(nanobind::module_& m_);  // the host's and the neighbours' names
void _BindLogEnums(nanobind::module_& m_);        // _ELogLevel, _ELogType, _EErrorImpact, _ELogApiOperationOption
void _BindLogConfig(nanobind::module_& m_);       // _LogUniqueID, _LogConfig
void _BindLogUtil(nanobind::module_& m_);         // _LogUtil, _LogErrorCode

}  // namespace velmor
