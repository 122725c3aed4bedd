// The module absrunner: the runnable core.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(absrunner, m) {
    velmor::_BindAbsRunnable(m);
}
