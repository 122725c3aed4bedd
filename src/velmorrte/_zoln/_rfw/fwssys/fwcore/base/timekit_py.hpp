#pragma once
// The Python face of timekit: its classes over the C++ clock types, the faces of C++
// spans handed to Python, and the conversions of Python arguments the clock faces share.
// Everything here needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace velmor {

inline constexpr const char* kTimeKitModule = modpath::timekit;

// An integer of the host that fits 64 bits (a Boolean counts); nothing for any other
// object, a larger integer included.
[[nodiscard]] std::optional<std::int64_t> _PyInt64Of(nanobind::handle obj_);
// Whether obj_ is an integer of the host (a Boolean counts) or a float of the host.
[[nodiscard]] bool _PyIsInt(nanobind::handle obj_) noexcept;
[[nodiscard]] bool _PyIsFloat(nanobind::handle obj_) noexcept;
[[nodiscard]] nanobind::object _PyIntOf(_Int128 value_);
// _TimeKit::GetHash over the host's texts (str) of the items of args_, in order; the
// host's errors pass.
[[nodiscard]] std::int64_t _TimeKitHashOf(nanobind::handle args_);

// The classes of timekit; import timekit first when it is not loaded yet.
[[nodiscard]] nanobind::handle _TimePartsClass();
[[nodiscard]] nanobind::handle _TimeDeltaClass();
[[nodiscard]] nanobind::handle _StopWatchClass();
[[nodiscard]] nanobind::handle _KpiLogBookClass();

// The set-up of the module timekit, in its load order.
void _BindTimeKitNames(nanobind::module_& m_);
void _BindTimeKit(nanobind::module_& m_);
void _BindTimeAlert(nanobind::module_& m_);
void _BindTimeParts(nanobind::module_& m_);
void _BindTimeDelta(nanobind::module_& m_);
void _BindStopWatch(nanobind::module_& m_);
void _BindKpiLogBook(nanobind::module_& m_);

}  // namespace velmor
