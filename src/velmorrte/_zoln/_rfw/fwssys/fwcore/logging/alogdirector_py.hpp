#pragma once
// The published log director as Python code sees it. The interface's module cannot
// know the log director's class, so the module that binds that class lends it the
// way to give a director made in C++ a face. Needs an attached thread.
#include <nanobind/nanobind.h>

#include <memory>

namespace velmor {

class _AbsLogDirector;

// Makes the Python instance of a director that has none yet; None when it cannot.
using _LogDirectorFaceMaker = nanobind::object (*)(const std::shared_ptr<_AbsLogDirector>& director_);

// Set once, by the module that binds the log director's class; any thread may read it.
void _SetLogDirectorFaceMaker(_LogDirectorFaceMaker maker_) noexcept;

// The Python instance of the published director: its face while it has one, else one
// made for it; None while none is published or no face can be made.
[[nodiscard]] nanobind::object _PublishedLogDirectorFace();

}  // namespace velmor
