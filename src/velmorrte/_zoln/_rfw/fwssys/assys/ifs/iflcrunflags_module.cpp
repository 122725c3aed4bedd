// The module iflcrunflags: the queries of the run state, answering neutrally.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(iflcrunflags, m) {
    velmor::_BindIfLcRunFlags(m);
}
