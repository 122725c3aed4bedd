#pragma once
// The exchange records of pxsdataswap for C++ callers: the class of the exit data.
// Needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

[[nodiscard]] nanobind::handle _ChildProcExitDataClass();
[[nodiscard]] bool _IsChildProcExitData(nanobind::handle obj_);
// The error that loading the start arguments of dx_ raised in the child, or None: the
// arguments travel pickled apart from the exchange record, so a child that cannot load
// them still runs the target wrapper, which reports the failure.
[[nodiscard]] nanobind::object _PxsStartArgsLoadFailure(nanobind::handle dx_);

// The set-up of the module pxsdataswap, in its load order.
void _BindPxsDataSwapNames(nanobind::module_& m_);  // the neighbours' names
void _BindChildProcExitData(nanobind::module_& m_);  // _ChildProcExitData
void _BindPxsDataExchange(nanobind::module_& m_);    // _PxsDataExchange with _ERteDataState

}  // namespace velmor
