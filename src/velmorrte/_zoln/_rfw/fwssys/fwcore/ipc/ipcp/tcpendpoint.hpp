#pragma once
// The TCP endpoints of the log stream over the host's IPv4 stream sockets: an endpoint
// holding one socket with its own and, when connected, its peer's address, which sends
// UTF-8 log lines; a host socket bound to an address; a listener that accepts one
// connection per call. Errors are values: the host socket collects its errors, the
// listener check returns one, _Listen returns none and _Send false.
// An endpoint has no lock: one caller at a time, on an attached thread (it holds host
// objects, so it is also released on one).
#include <nanobind/nanobind.h>

#include <memory>

namespace velmor {

class _TCPEndpoint {
public:
    // pySock_: a host socket (anything else makes an invalid endpoint); rpeer_: the
    // remote address (an _IpAddress) or None.
    _TCPEndpoint(nanobind::handle pySock_, nanobind::handle rpeer_);
    virtual ~_TCPEndpoint() = default;
    _TCPEndpoint(const _TCPEndpoint&) = delete;
    _TCPEndpoint& operator=(const _TCPEndpoint&) = delete;

    [[nodiscard]] bool _isValid() const noexcept { return sock_.is_valid(); }
    [[nodiscard]] virtual bool _isHostSocket() const noexcept { return false; }
    [[nodiscard]] virtual bool _isListenerSocket() const noexcept { return false; }
    [[nodiscard]] bool _isConnected() const noexcept { return _isValid() && remote_.is_valid() && !remote_.is_none(); }
    [[nodiscard]] bool _isBlocking() const;
    [[nodiscard]] bool _isNonBlocking() const;
    [[nodiscard]] bool _isInfiniteBlocking() const;
    [[nodiscard]] bool _isTimeoutBlocking() const;
    [[nodiscard]] nanobind::object _timeout() const;  // None when invalid
    // The parts of the own and the remote address; None without one.
    [[nodiscard]] nanobind::object _ip() const;
    [[nodiscard]] nanobind::object _port() const;
    [[nodiscard]] nanobind::object _peerIP() const;
    [[nodiscard]] nanobind::object _peerPort() const;
    [[nodiscard]] nanobind::object _socket() const;  // None when invalid

    // Sends msg_ (a str) with the line ending terminator_ (a str; anything else is none)
    // as UTF-8; true only when every byte of the line went out. False for anything that
    // is no text, an endpoint that is not connected, an empty line, and any error of the
    // encoding or of the sending; the endpoint stays as it is.
    [[nodiscard]] bool _Send(nanobind::handle msg_, nanobind::handle terminator_);
    // Shuts a connection down (errors ignored) and closes it (errors pass); nothing for
    // an endpoint that is not connected. The fields stay.
    void _Close(bool bShutdown_ = true);
    // Closes and lets go of everything; the endpoint is invalid afterwards.
    virtual void _CleanUp();

protected:
    _TCPEndpoint() = default;
    void _Init(nanobind::object pySock_, nanobind::object rpeer_);

private:
    nanobind::object sock_;    // null: invalid
    nanobind::object host_;    // the socket's own _IpAddress
    nanobind::object remote_;  // the peer's _IpAddress of a connection
};

class _TCPHostSocket : public _TCPEndpoint {
public:
    // A new IPv4 stream socket bound to (ip_, port_), with timeout_ unless that is None.
    // Every failure (an ip_ that is no IPv4 address included) leaves the endpoint invalid
    // and its error object is appended to xenvl_ when that is a list.
    _TCPHostSocket(nanobind::handle ip_, nanobind::handle port_, nanobind::handle timeout_, nanobind::handle xenvl_);
    [[nodiscard]] bool _isHostSocket() const noexcept override { return true; }
};

class _TCPListenerSocket final : public _TCPHostSocket {
public:
    static constexpr double _DEFAULT_LISTENER_TIMEOUT = 0.05;

    _TCPListenerSocket(nanobind::handle ip_, nanobind::handle port_, nanobind::handle timeout_,
                       nanobind::handle xenvl_)
        : _TCPHostSocket(ip_, port_, timeout_, xenvl_) {}
    [[nodiscard]] bool _isListenerSocket() const noexcept override { return true; }

    // None when a listener can be bound with these settings now (the probe is released
    // again), else the error object: a value error for a port that is no integer from
    // 1 to 65535, or the probe's first error.
    [[nodiscard]] static nanobind::object _CheckListenerParams(nanobind::handle ip_, nanobind::handle port_,
                                                               nanobind::handle timeout_);
    // Listens (its error passes) and accepts one connection within the socket's
    // timeout; the connected endpoint, or null.
    [[nodiscard]] std::shared_ptr<_TCPEndpoint> _Listen(nanobind::handle backlog_);
};

// The class _IpAddress (ip, port) of the module tcpendpoint; imports it when needed.
[[nodiscard]] nanobind::handle _IpAddressClass();
void _RegisterIpAddressClass(nanobind::handle cls_);  // by the module, when it loads

}  // namespace velmor
