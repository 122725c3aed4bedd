#pragma once
// The Python faces of the run state: its query interface _HCSLZ (iflcrunflags) and
// the run state _HCLZ (lcrunflags), whose instances carry the C++ object. Needs an
// attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags.hpp"
#include "velmorrte/module_paths.hpp"

#include <memory>

namespace velmor {

inline constexpr const char* kIfLcRunFlagsModule = modpath::iflcrunflags;
inline constexpr const char* kLcRunFlagsModule = modpath::lcrunflags;

void _BindIfLcRunFlags(nanobind::module_& m_);  // _HCSLZ
void _BindLcRunFlags(nanobind::module_& m_);    // _HCLZ with _HCLZ._HCLZK

// The C++ run state an instance of _HCLZ carries; null for anything else.
[[nodiscard]] std::shared_ptr<_HCLZ> _RunStateOf(nanobind::handle obj_) noexcept;

// A Python face of a run state C++ made: the registered one's own face, else a new
// instance carrying it; None for null. Imports lcrunflags when needed.
[[nodiscard]] nanobind::object _RunStateFace(const std::shared_ptr<_HCLZ>& rs_);

}  // namespace velmor
