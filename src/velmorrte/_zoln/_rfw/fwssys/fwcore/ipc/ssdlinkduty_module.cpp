// The stand-in of the outside module ssdlinkduty: the IPC deputy.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ssdlinkduty.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(ssdlinkduty, m) {
    velmor::_BindSSDeputyIPC(m);
}
