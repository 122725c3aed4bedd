#pragma once
// _EFwErrorCode crosses to and from Python as a member of the class that the module
// fwfaultcodes creates. Include in every binding file that casts the enumeration.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/support/pykit/enums.hpp"

VELMOR_PY_ENUM_CASTER(velmor::_EFwErrorCode)
