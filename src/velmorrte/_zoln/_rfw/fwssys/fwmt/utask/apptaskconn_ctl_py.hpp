#pragma once
// The Python face of the connection's start, stop and join, added to the class the
// module apptaskconn makes.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/attrs.hpp"

namespace velmor {

[[nodiscard]] _PyAttrs _AppTaskConnCtlAttrs();

}  // namespace velmor
