#pragma once
// The Python faces of the framework control API's director and its access point.
// Needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

void _BindFwApiDirectorAP(nanobind::module_& m_);  // _FwApiDirectorAP
void _BindFwApiDirector(nanobind::module_& m_);    // _FwApiDirector

}  // namespace velmor
