#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/tcpendpoint.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <string>

namespace nb = nanobind;
using namespace nb::literals;

namespace velmor {
namespace {

constexpr const char* kTcpEndpointModule = modpath::tcpendpoint;
constexpr const char* kCRLF = "\r\n";

_PyProcessRef socketModule;
_PyProcessRef ipv4Address;
_PyProcessRef ipAddressClass;

nb::handle Sockets() {
    return socketModule.GetOrBind([] { return nb::module_::import_("socket"); });
}

nb::object IpAddressOf(nb::handle pair_) {
    return _IpAddressClass()(pair_[0], pair_[1]);
}

// The line as it goes out: at most one terminator, never doubled; with CR LF a final
// lone LF or CR gives way to it.
nb::str LineOf(nb::handle msg_, nb::handle terminator_) {
    nb::str text = nb::borrow<nb::str>(msg_);
    if (!PyUnicode_Check(terminator_.ptr()) || nb::len(terminator_) == 0)
        return text;
    if (_PyTruth(text.attr("endswith")(terminator_)))
        return text;
    if (nb::str(terminator_).equal(nb::str(kCRLF)) &&
        (_PyTruth(text.attr("endswith")("\n")) || _PyTruth(text.attr("endswith")("\r"))))
        text = nb::borrow<nb::str>(text[nb::slice(nb::none(), nb::int_(-1), nb::none())]);
    return nb::borrow<nb::str>(_PyChecked(PyNumber_Add(text.ptr(), terminator_.ptr())));
}

}  // namespace

nb::handle _IpAddressClass() {
    return ipAddressClass.GetOrImport(kTcpEndpointModule);
}

void _RegisterIpAddressClass(nb::handle cls_) {
    (void)ipAddressClass.BindOnce(cls_);
}

// ---- _TCPEndpoint

_TCPEndpoint::_TCPEndpoint(nb::handle pySock_, nb::handle rpeer_) {
    _Init(nb::borrow(pySock_), nb::borrow(rpeer_));
}

void _TCPEndpoint::_Init(nb::object pySock_, nb::object rpeer_) {
    if (!pySock_.is_valid() || !_PyIsInstance(pySock_, Sockets().attr("socket")))
        return;
    host_ = IpAddressOf(pySock_.attr("getsockname")());  // its error passes: bound or connected sockets answer
    sock_ = std::move(pySock_);
    remote_ = rpeer_.is_valid() ? std::move(rpeer_) : nb::none();
}

bool _TCPEndpoint::_isBlocking() const {
    return _isValid() && _PyTruth(sock_.attr("getblocking")());
}

bool _TCPEndpoint::_isNonBlocking() const {
    return _isValid() && !_PyTruth(sock_.attr("getblocking")());
}

bool _TCPEndpoint::_isInfiniteBlocking() const {
    return _isValid() && sock_.attr("gettimeout")().is_none();
}

bool _TCPEndpoint::_isTimeoutBlocking() const {
    if (!_isValid())
        return false;
    const nb::object timeout = sock_.attr("gettimeout")();
    return !timeout.is_none() && timeout > nb::int_(0);
}

nb::object _TCPEndpoint::_timeout() const {
    return _isValid() ? sock_.attr("gettimeout")() : nb::none();
}

nb::object _TCPEndpoint::_ip() const {
    return host_.is_valid() ? host_.attr("ip") : nb::none();
}

nb::object _TCPEndpoint::_port() const {
    return host_.is_valid() ? host_.attr("port") : nb::none();
}

nb::object _TCPEndpoint::_peerIP() const {
    return _isConnected() ? remote_.attr("ip") : nb::none();
}

nb::object _TCPEndpoint::_peerPort() const {
    return _isConnected() ? remote_.attr("port") : nb::none();
}

nb::object _TCPEndpoint::_socket() const {
    return _isValid() ? sock_ : nb::none();
}

bool _TCPEndpoint::_Send(nb::handle msg_, nb::handle terminator_) {
    if (!PyUnicode_Check(msg_.ptr()) || !_isConnected())
        return false;
    try {
        const nb::object data = LineOf(msg_, terminator_).attr("encode")("utf-8", "strict");
        if (nb::len(data) == 0)
            return false;  // nothing to send is no line sent
        // All of it or a failure: a line cut short must never count as sent.
        (void)sock_.attr("sendall")(data);
        return true;
    } catch (nb::python_error& xcp) {
        if (!xcp.matches(PyExc_Exception))
            throw;  // an interrupt or an exit is not the connection's failure
        return false;
    }
}

void _TCPEndpoint::_Close(bool bShutdown_) {
    if (!_isConnected())
        return;
    if (bShutdown_) {
        try {
            (void)sock_.attr("shutdown")(Sockets().attr("SHUT_RDWR"));
        } catch (nb::python_error& xcp) {
            if (!xcp.matches(PyExc_Exception))
                throw;  // the shutdown's own failure is of no concern: the close follows
        }
    }
    (void)sock_.attr("close")();
}

void _TCPEndpoint::_CleanUp() {
    if (!_isValid())
        return;
    _Close();
    // A host or listener socket is closed here: its address must be free again at once.
    nb::object sock = std::move(sock_);
    sock_ = nb::object();
    host_ = nb::object();
    remote_ = nb::object();
    (void)sock.attr("close")();
}

// ---- _TCPHostSocket

_TCPHostSocket::_TCPHostSocket(nb::handle ip_, nb::handle port_, nb::handle timeout_, nb::handle xenvl_) {
    nb::object sock;
    try {
        (void)ipv4Address.GetOrBind([] { return nb::module_::import_("ipaddress").attr("IPv4Address"); })(ip_);
        nb::handle sockets = Sockets();
        sock = sockets.attr("socket")(sockets.attr("AF_INET"), sockets.attr("SOCK_STREAM"));
        (void)sock.attr("setsockopt")(sockets.attr("SOL_SOCKET"), sockets.attr("SO_REUSEADDR"), 1);
        (void)sock.attr("bind")(nb::make_tuple(ip_, port_));
        if (!timeout_.is_none())
            (void)sock.attr("settimeout")(timeout_);
    } catch (nb::python_error& xcp) {
        if (!xcp.matches(PyExc_Exception))
            throw;
        if (PyList_Check(xenvl_.ptr()))
            _PyCheckedStatus(PyList_Append(xenvl_.ptr(), xcp.value().ptr()));
        if (sock.is_valid())
            (void)sock.attr("close")();
        sock = nb::object();
    }
    _Init(std::move(sock), nb::none());
}

// ---- _TCPListenerSocket

nb::object _TCPListenerSocket::_CheckListenerParams(nb::handle ip_, nb::handle port_, nb::handle timeout_) {
    const bool bPortOK = PyLong_Check(port_.ptr()) && port_ > nb::int_(0) && port_ <= nb::int_(65535);
    if (!bPortOK) {
        const std::string text = "Invalid port number " + _PyStrText(port_) +
                                 ", expecting positive integer number <= 65535.";
        return nb::handle(PyExc_ValueError)(text);
    }
    nb::list errors;
    _TCPListenerSocket probe(ip_, port_, timeout_, errors);
    if (probe._isValid())
        probe._CleanUp();
    return nb::len(errors) == 0 ? nb::none() : nb::object(errors[0]);
}

std::shared_ptr<_TCPEndpoint> _TCPListenerSocket::_Listen(nb::handle backlog_) {
    if (!_isValid())
        return nullptr;
    const nb::object sock = _socket();
    (void)sock.attr("listen")(backlog_);
    nb::object accepted;
    try {
        accepted = sock.attr("accept")();
    } catch (nb::python_error& xcp) {
        if (!xcp.matches(PyExc_Exception))
            throw;
        return nullptr;  // no client within the timeout, or the accept failed
    }
    return std::make_shared<_TCPEndpoint>(accepted[0], IpAddressOf(accepted[1]));
}

}  // namespace velmor
