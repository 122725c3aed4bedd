#pragma once
// The Python face of tcpendpoint: _IpAddress and the endpoint classes over their C++
// objects. Everything here needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

// The set-up of the module tcpendpoint, in its load order.
void _BindTcpEndpointNames(nanobind::module_& m_);
void _BindIpAddress(nanobind::module_& m_);
void _BindTcpEndpoints(nanobind::module_& m_);  // _TCPEndpoint, _TCPHostSocket, _TCPListenerSocket

}  // namespace velmor
