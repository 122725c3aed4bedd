// The module afwfacility: the framework service base with its table and run gate.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/afwfacility_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(afwfacility, m) {
    velmor::_BindAfwFacility(m);
}
