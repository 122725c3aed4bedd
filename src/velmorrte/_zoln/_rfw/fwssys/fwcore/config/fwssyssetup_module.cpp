/*
 * Defines the extension module fwssyssetup and fills it through _BindFwSSysSetup.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(fwssyssetup, m) {
    velmor::_BindFwSSysSetup(m);
}
