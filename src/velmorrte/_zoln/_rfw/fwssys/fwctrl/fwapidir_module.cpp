// The module fwapidir: the API director the lifecycle manager derives from.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidir_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(fwapidir, m) {
    velmor::_BindFwApiDirector(m);
}
