// The module lcfrcpanel: the read-only view of a lifecycle failure cause.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/lcfrcpanel_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(lcfrcpanel, m) {
    velmor::_BindLcFrcPanel(m);
}
