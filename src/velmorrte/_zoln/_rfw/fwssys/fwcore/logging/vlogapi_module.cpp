// The module vlogapi: the plain logging with its printer, state and system exit.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(vlogapi, m) {
    velmor::_BindVLogApiNames(m);
    velmor::_BindVLogApiClasses(m);
    velmor::_BindVLogApiFunctions(m);
}
