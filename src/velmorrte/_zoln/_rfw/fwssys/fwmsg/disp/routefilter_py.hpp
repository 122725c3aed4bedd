#pragma once
// The Python face of routefilter: _EDFCtorErrID and _DispatchFilter. Needs an attached
// thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routefilter.hpp"
#include "velmorrte/module_paths.hpp"

#include <memory>

namespace velmor {

inline constexpr const char* kRouteFilterModule = modpath::routefilter;

// The class; imports routefilter first when it is not loaded yet.
[[nodiscard]] nanobind::handle _DispatchFilterClass();
// The C++ filter a Python object carries; null for anything else.
[[nodiscard]] std::shared_ptr<_DispatchFilter> _DispatchFilterOf(nanobind::handle obj_) noexcept;
// The Python instance of a C++ filter (its face, or a new one); None for null.
[[nodiscard]] nanobind::object _PyDispatchFilter(const std::shared_ptr<_DispatchFilter>& filter_);

// The set-up of the module routefilter, in its load order.
void _BindRouteFilterNames(nanobind::module_& m_);
void _BindEDFCtorErrID(nanobind::module_& m_);
void _BindDispatchFilter(nanobind::module_& m_);

}  // namespace velmor
