#pragma once
// The text ids cross to and from Python as members of the class _EFwPhraseID,
// which the module fwphraseid creates.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid.hpp"
#include "velmorrte/support/pykit/enums.hpp"

VELMOR_PY_ENUM_CASTER(velmor::_EFwPhraseID)
