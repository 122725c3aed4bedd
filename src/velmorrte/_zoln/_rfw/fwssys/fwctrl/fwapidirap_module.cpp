// The module fwapidirap: the access point to the published API director.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidir_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(fwapidirap, m) {
    velmor::_BindFwApiDirectorAP(m);
}
