// The Python face of tcpendpoint. Each class's __init__ makes its C++ endpoint; every
// operation runs locked on the instance, since the endpoint has no lock of its own.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/tcpendpoint_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/tcpendpoint.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <string>

namespace nb = nanobind;
using namespace nb::literals;

namespace velmor {
namespace {

using h = nb::handle;

constexpr _ModuleImport kTcpendpointBoundNames[] = {
    {"socket", "socket"},
    {"ipaddress", "ipaddress"},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
};

_PyProcessRef endpointClass;

std::shared_ptr<_TCPEndpoint> Endpoint(h self_) {
    std::shared_ptr<_TCPEndpoint> endpoint = _CppOf<_TCPEndpoint>(self_);
    if (!endpoint)
        throw nb::type_error("the endpoint was never initialised");
    return endpoint;
}

nb::object EndpointFace(std::shared_ptr<_TCPEndpoint> endpoint_) {
    if (!endpoint_)
        return nb::none();
    nb::handle cls = endpointClass.Get();
    nb::object face = cls.attr("__new__")(cls);
    _AttachCpp(face, std::move(endpoint_));
    return face;
}

template <class F>
_PyAttr TcpendpointQuery(const char* name_, F&& get_) {
    return {name_, _PyProperty([get = std::forward<F>(get_)](h self) { return get(*Endpoint(self)); }, _PyLockSelf)};
}

_PyAttrs EndpointAttrs() {
    using E = _TCPEndpoint;
    return {{"__init__", _PyMethod(
                             "__init__",
                             [](h self, h pySock, h rpeer) { _AttachCpp(self, std::make_shared<E>(pySock, rpeer)); },
                             "pySock_"_a.none(), "rpeer_"_a.none() = nb::none(), _PyLockSelf)},
            {"__str__", _PyMethod("__str__", [](h) { return std::string(); })},
            {"_ToString", _PyMethod("_ToString", [](h) { return std::string(); })},
            TcpendpointQuery("_isValid", [](const E& e) { return e._isValid(); }),
            TcpendpointQuery("_isHostSocket", [](const E& e) { return e._isHostSocket(); }),
            TcpendpointQuery("_isListenerSocket", [](const E& e) { return e._isListenerSocket(); }),
            TcpendpointQuery("_isConnected", [](const E& e) { return e._isConnected(); }),
            TcpendpointQuery("_isBlocking", [](const E& e) { return e._isBlocking(); }),
            TcpendpointQuery("_isNonBlocking", [](const E& e) { return e._isNonBlocking(); }),
            TcpendpointQuery("_isInfiniteBlocking", [](const E& e) { return e._isInfiniteBlocking(); }),
            TcpendpointQuery("_isTimeoutBlocking", [](const E& e) { return e._isTimeoutBlocking(); }),
            TcpendpointQuery("_timeout", [](const E& e) { return e._timeout(); }),
            TcpendpointQuery("_ip", [](const E& e) { return e._ip(); }),
            TcpendpointQuery("_port", [](const E& e) { return e._port(); }),
            TcpendpointQuery("_peerIP", [](const E& e) { return e._peerIP(); }),
            TcpendpointQuery("_peerPort", [](const E& e) { return e._peerPort(); }),
            TcpendpointQuery("_socket", [](const E& e) { return e._socket(); }),
            {"_Send", _PyMethod(
                          "_Send", [](h self, h msg, h terminator) { return Endpoint(self)->_Send(msg, terminator); },
                          "msg_"_a.none(), "terminator_"_a.none() = nb::none(), _PyLockSelf)},
            {"_Close", _PyMethod(
                           "_Close", [](h self, h bShutdown) { Endpoint(self)->_Close(_PyTruth(bShutdown)); },
                           "bShutdown_"_a.none() = true, _PyLockSelf)},
            {"_CleanUp", _PyMethod("_CleanUp", [](h self) { Endpoint(self)->_CleanUp(); }, _PyLockSelf)}};
}

// The constructor's arguments, passed on by name as the listener passes them.
template <class T>
_PyAttr HostInit() {
    return {"__init__", _PyMethod(
                            "__init__",
                            [](h self, h ip, h port, h timeout, h xenvl) {
                                _AttachCpp<_TCPEndpoint>(self, std::make_shared<T>(ip, port, timeout, xenvl));
                            },
                            "ip_"_a.none(), "port_"_a.none(), "timeout_"_a.none() = nb::none(),
                            "xenvl_"_a.none() = nb::none(), _PyLockSelf)};
}

}  // namespace

void _BindTcpEndpointNames(nb::module_& m_) {
    _BindModuleImports(m_, kTcpendpointBoundNames);
}

void _BindIpAddress(nb::module_& m_) {
    nb::object cls = nb::module_::import_("collections")
                         .attr("namedtuple")("_IpAddress", nb::make_tuple("ip", "port"), "module"_a = m_.attr("__name__"));
    nb::setattr(m_, "_IpAddress", cls);
    _RegisterIpAddressClass(cls);
}

void _BindTcpEndpoints(nb::module_& m_) {
    nb::object endpoint = _MakePyClass(m_, {.name = "_TCPEndpoint", .bases = nb::tuple(), .attrs = EndpointAttrs()});
    (void)endpointClass.BindOnce(endpoint);
    nb::object host = _MakePyClass(
        m_, {.name = "_TCPHostSocket",
             .bases = nb::make_tuple(endpoint),
             .attrs = {HostInit<_TCPHostSocket>(),
                       {"_hostSocket", _PyProperty([](h self) { return Endpoint(self)->_socket(); }, _PyLockSelf)}},
             .slots = nb::tuple()});
    (void)_MakePyClass(
        m_, {.name = "_TCPListenerSocket",
             .bases = nb::make_tuple(host),
             .attrs = {{"_DEFAULT_LISTENER_TIMEOUT", nb::float_(_TCPListenerSocket::_DEFAULT_LISTENER_TIMEOUT)},
                       HostInit<_TCPListenerSocket>(),
                       _PyStaticAttr("_CheckListenerParams", &_TCPListenerSocket::_CheckListenerParams, "ip_"_a.none(),
                                     "port_"_a.none(), "timeout_"_a.none() = nb::none()),
                       {"_Listen", _PyMethod(
                                       "_Listen",
                                       [](h self, h backlog) {
                                           auto listener = std::dynamic_pointer_cast<_TCPListenerSocket>(Endpoint(self));
                                           return listener ? EndpointFace(listener->_Listen(backlog)) : nb::none();
                                       },
                                       "backlog_"_a.none() = 1, _PyLockSelf)}},
             .slots = nb::tuple()});
}

}  // namespace velmor
