#pragma once
// The runtime configuration view of the API (module gbindab): a live view over the
// process-wide runtime configuration. Needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

void _BindRteConfig(nanobind::module_& m_);

}  // namespace velmor
