#pragma once
// The registry of runtime classes _GImpDpy as C++ reads it: the class itself, whose
// slots (class attributes) hold the modules and classes the API gate reaches at run
// time. A reader takes a slot at the moment of its call.
#include <nanobind/nanobind.h>

namespace velmor {

// The class _GImpDpy; imports gbindaa first when it has not loaded. Throws
// nanobind::python_error when that import fails.
[[nodiscard]] nanobind::handle _GImpDpyClass();

// Creates the class on gbindaa's module.
void _BindGImpDpy(nanobind::module_& m_);

}  // namespace velmor
