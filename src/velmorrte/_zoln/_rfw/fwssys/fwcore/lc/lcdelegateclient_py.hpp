#pragma once
// The Python face of the lifecycle delegate client. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/module_paths.hpp"

namespace velmor {

inline constexpr const char* kLcDelegateClientModule = modpath::lcdelegateclient;

void _BindLcDelegateClient(nanobind::module_& m_);  // _LcDelegateClient

}  // namespace velmor
