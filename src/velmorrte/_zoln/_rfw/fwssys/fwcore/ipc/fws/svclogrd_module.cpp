// The module svclogrd: the log-redirection service.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svclogrd.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(svclogrd, m) {
    velmor::_BindSvcLogRD(m);
}
