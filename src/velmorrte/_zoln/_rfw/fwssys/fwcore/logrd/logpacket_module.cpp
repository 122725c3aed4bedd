// The module logpacket: the record and colour enumerations, the provider interface
// and the packet.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(logpacket, m) {
    velmor::_BindLogPacket(m);
}
