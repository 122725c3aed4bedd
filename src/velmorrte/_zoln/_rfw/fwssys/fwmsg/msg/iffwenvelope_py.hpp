#pragma once
// The Python face of iffwenvelope: the two interface classes, bases of the framework's
// and the API's messages and headers. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/module_paths.hpp"

namespace velmor {

inline constexpr const char* kIfFwEnvelopeModule = modpath::iffwenvelope;

// The classes; import iffwenvelope first when it is not loaded yet.
[[nodiscard]] nanobind::handle _IFwEnvelopeHeaderClass();
[[nodiscard]] nanobind::handle _IFwEnvelopeClass();

void _BindIfFwEnvelopeNames(nanobind::module_& m_);  // the neighbours' names and the identifiers
void _BindIfFwEnvelope(nanobind::module_& m_);       // _IFwEnvelopeHeader, _IFwEnvelope

}  // namespace velmor
