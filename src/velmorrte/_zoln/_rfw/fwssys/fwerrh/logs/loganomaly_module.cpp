// The module loganomaly: the log exception and its seven kinds.
#include <nanobind/nanobind.h>

#include "velmorrte/support/module_entry.hpp"

namespace velmor {
void _BindLogAnomaly(nanobind::module_& m_);
}

VELMOR_MODULE(loganomaly, m) {
    velmor::_BindLogAnomaly(m);
}
