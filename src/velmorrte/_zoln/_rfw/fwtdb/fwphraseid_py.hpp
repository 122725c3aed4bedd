#pragma once
// TEMPORARY stub
#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid.hpp"
#include "velmorrte/support/pykit/enums.hpp"
VELMOR_PY_ENUM_CASTER(velmor::_EFwPhraseID)
