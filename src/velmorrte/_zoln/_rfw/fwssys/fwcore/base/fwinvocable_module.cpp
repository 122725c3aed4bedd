// Stand-in for the outside module fwinvocable: the wrapper of callables.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(fwinvocable, m) {
    velmor::_BindFwInvocable(m);
}
