// The module tcpendpoint: the names it binds, the address record and the endpoints.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/tcpendpoint_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(tcpendpoint, m) {
    using namespace velmor;
    _BindTcpEndpointNames(m);
    _BindIpAddress(m);
    _BindTcpEndpoints(m);
}
