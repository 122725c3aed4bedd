#pragma once
// _GImpDpy (module gbindaa): the lazy registry through which the API gate reaches the
// runtime's classes and modules. Its class attributes, the slots, start empty and are
// filled by imports at run time, in two stages; a stage is filled once per process.
#include <nanobind/nanobind.h>

namespace velmor {

enum class _EGImpStage { eFirst, eSecond };

// The registry class; imports gbindaa first when it is not loaded yet.
[[nodiscard]] nanobind::handle _GImpDpyClass();

// Whether the stage is filled (its guard slot is set).
[[nodiscard]] bool _GImpStageFilled(_EGImpStage stage_);
// Fills the stage unless it is filled. A concurrent filler waits, detached, for the
// one filling; a filler re-entering from its own imports returns at once. A failing
// import raises (nanobind::python_error) and leaves every slot of the stage empty. The
// imports run with Ctrl-C held (held_interrupt.hpp).
void _GImpFillStage(_EGImpStage stage_);

// The gate's error log: _LogErrorEC of the logging module in the slot _Mlogapi, read
// now. Throws nanobind::python_error while the slot is empty (None has no such name).
[[nodiscard]] nanobind::object _GImpLogErrorEC();

void _BindGImpDpy(nanobind::module_& m_);

}  // namespace velmor
