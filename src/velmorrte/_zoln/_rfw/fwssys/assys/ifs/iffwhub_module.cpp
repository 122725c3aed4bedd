/*
 * Fills the Python module iffwhub by handing it to _BindIfFwHub, which adds _IFwHub.
 */
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifdirectors_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(iffwhub, m) {
    velmor::_BindIfFwHub(m);
}
