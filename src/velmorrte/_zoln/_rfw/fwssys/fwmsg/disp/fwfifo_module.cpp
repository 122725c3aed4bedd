// The module fwfifo: the framework queue.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(fwfifo, m) {
    velmor::_BindFwFifoNames(m);
    velmor::_BindFwFifo(m);
}
