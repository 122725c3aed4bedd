/*
 * Defines the Python module fwargreader by handing it to _BindFwArgReader.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwargreader.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(fwargreader, m) {
    velmor::_BindFwArgReader(m);
}
