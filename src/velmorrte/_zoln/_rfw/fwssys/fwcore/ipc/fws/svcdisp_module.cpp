// The module svcdisp: the dispatcher service.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcdisp.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(svcdisp, m) {
    velmor::_BindSvcDispatcher(m);
}
