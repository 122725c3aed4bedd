/*
 * Makes the start options importable as the Python module fwschoicesimpl.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(fwschoicesimpl, m) {
    velmor::_BindFwSChoicesImpl(m);
}
