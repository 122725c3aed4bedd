#pragma once
// The Python face of pxsconsts for C++ modules: the error ids cross as members of
// _EPxsTXErrorID; seeds are host objects. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsconsts.hpp"
#include "velmorrte/support/pykit/enums.hpp"

VELMOR_PY_ENUM_CASTER(velmor::_EPxsTXErrorID)

namespace velmor {

// The class _PxsSeed (imports pxsconsts first when needed).
[[nodiscard]] nanobind::handle _PxsSeedClass();
[[nodiscard]] bool _IsPxsSeed(nanobind::handle obj_);

// An error id as the plain integer the exceptions carry.
[[nodiscard]] inline nanobind::int_ _PxsCodeOf(_EPxsTXErrorID id_) {
    return nanobind::int_(static_cast<int>(id_));
}

// The text form of an exit code: "code:name" for 0 and the exchange's ids, the
// signal's text for an end by SIGTERM or SIGKILL, the plain text of anything else.
[[nodiscard]] nanobind::str _PxsFromInt2Str(nanobind::handle val_);

// The set-up of the module pxsconsts, in its load order.
void _BindPxsConstsNames(nanobind::module_& m_);  // the neighbours' names and SIGKILL
void _BindPxsTXErrorID(nanobind::module_& m_);    // _EPxsTXErrorID
void _BindPxsSeed(nanobind::module_& m_);         // _PxsSeed

}  // namespace velmor
