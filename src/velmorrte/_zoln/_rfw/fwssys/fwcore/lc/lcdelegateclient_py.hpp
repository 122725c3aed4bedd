#pragma once
// The Python face of the lifecycle delegate client. Needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

inline constexpr const char* kLcDelegateClientModule = "velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdelegateclient";

void _BindLcDelegateClient(nanobind::module_& m_);  // _LcDelegateClient

}  // namespace velmor
