#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocessphase_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(xprocessphase, m) {
    velmor::_BindXProcessPhaseNames(m);
    velmor::_BindEPState(m);
    velmor::_BindXProcessPhase(m);
}
