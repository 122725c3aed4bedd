// The module lcrunflags: the process-wide run state.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(lcrunflags, m) {
    velmor::_BindLcRunFlags(m);
}
