"""tcpendpoint against real loopback clients: the address record, host and listener
sockets with their errors and modes, the listener check, one connection per _Listen,
the line format of _Send byte by byte, whole lines or failure, and close and clean-up."""
import ipaddress
import socket
import threading
import time

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp import tcpendpoint as tcp

LOOPBACK = "127.0.0.1"
WAIT = 5  # seconds: far beyond any loopback step that must end
Listener = tcp._TCPListenerSocket
DEFAULT = Listener._DEFAULT_LISTENER_TIMEOUT


def free_port():
    with socket.socket() as probe:
        probe.bind((LOOPBACK, 0))
        return probe.getsockname()[1]


def connect_while_listening(listener):
    """The connection _Listen accepts from a client that connects while it waits, and that client."""
    accepted = []
    thread = threading.Thread(target=lambda: accepted.append(listener._Listen()))
    thread.start()
    deadline = time.monotonic() + WAIT
    while True:
        try:
            client = socket.create_connection((LOOPBACK, listener._port), timeout=WAIT)
            break
        except ConnectionRefusedError:  # the listener is not listening yet
            assert time.monotonic() < deadline
            time.sleep(0.01)
    thread.join(WAIT)
    assert not thread.is_alive() and accepted[0] is not None
    return accepted[0], client


@pytest.fixture
def connection():
    listener = Listener(LOOPBACK, 0, WAIT)
    endpoint, client = connect_while_listening(listener)
    listener._CleanUp()
    yield endpoint, client
    endpoint._CleanUp()
    client.close()


def received(client, count):
    data = b""
    while len(data) < count:
        chunk = client.recv(count - len(data))
        assert chunk, "the connection closed early"
        data += chunk
    return data


# ---- Records and classes

def test_address_record_is_a_named_pair():
    address = tcp._IpAddress("1.2.3.4", 5)
    assert address == ("1.2.3.4", 5) and (address.ip, address.port) == ("1.2.3.4", 5)
    assert tcp._IpAddress._fields == ("ip", "port") and tcp._IpAddress.__module__ == tcp.__name__
    assert issubclass(Listener, tcp._TCPHostSocket) and issubclass(tcp._TCPHostSocket, tcp._TCPEndpoint)
    assert DEFAULT == 0.05


@pytest.mark.parametrize("sock", [pytest.param(None, id="none"), pytest.param(5, id="number"),
                                  pytest.param("socket", id="text")])
def test_endpoint_on_what_is_no_socket_is_invalid(sock):
    endpoint = tcp._TCPEndpoint(sock, tcp._IpAddress("1.2.3.4", 5))
    assert not endpoint._isValid and not endpoint._isConnected
    assert (endpoint._peerIP, endpoint._ip, endpoint._timeout, endpoint._socket) == (None, None, None, None)
    assert not endpoint._Send("x") and str(endpoint) == "" and endpoint._ToString() == ""


# ---- Host sockets

@pytest.mark.parametrize("ip, port, timeout, error", [
    pytest.param("localhost", 0, None, ipaddress.AddressValueError, id="host-name"),
    pytest.param("1.2.3", 0, None, ipaddress.AddressValueError, id="three-octets"),
    pytest.param("::1", 0, None, ipaddress.AddressValueError, id="ipv6"),
    pytest.param(LOOPBACK, -1, None, OverflowError, id="negative-port"),
    pytest.param(LOOPBACK, "80", None, TypeError, id="port-text"),
    pytest.param(LOOPBACK, 0, -1, ValueError, id="negative-timeout"),
])
def test_host_socket_failures_go_to_the_list(ip, port, timeout, error):
    errors = []
    host = tcp._TCPHostSocket(ip, port, timeout, errors)
    assert not host._isValid and len(errors) == 1 and isinstance(errors[0], error)
    assert not tcp._TCPHostSocket(ip, port, timeout)._isValid  # without a list: silent


@pytest.mark.parametrize("timeout, infinite, timed, nonblocking", [
    pytest.param(None, True, False, False, id="without-limit"),
    pytest.param(DEFAULT, False, True, False, id="default-listener-timeout"),
    pytest.param(0, False, False, True, id="non-blocking"),
])
def test_socket_modes(timeout, infinite, timed, nonblocking):
    listener = Listener(LOOPBACK, 0, timeout)
    assert listener._isValid and listener._port > 0 and listener._ip == LOOPBACK
    assert listener._timeout == timeout
    assert (listener._isInfiniteBlocking, listener._isTimeoutBlocking, listener._isNonBlocking,
            listener._isBlocking) == (infinite, timed, nonblocking, not nonblocking)
    assert listener._isHostSocket and listener._isListenerSocket
    assert listener._hostSocket is listener._socket
    listener._CleanUp()


def test_plain_host_socket_is_no_listener():
    host = tcp._TCPHostSocket(LOOPBACK, 0)
    assert host._isHostSocket and not host._isListenerSocket and not host._isConnected
    host._CleanUp()


# ---- The listener check

@pytest.mark.parametrize("port", [pytest.param(0, id="zero"), pytest.param(65536, id="above"),
                                  pytest.param(-1, id="negative"), pytest.param("80", id="text"),
                                  pytest.param(80.0, id="float"), pytest.param(None, id="none")])
def test_check_refuses_ports(port):
    error = Listener._CheckListenerParams(LOOPBACK, port, DEFAULT)
    assert isinstance(error, ValueError)
    assert str(error) == f"Invalid port number {port}, expecting positive integer number <= 65535."


def test_check_of_a_free_port_leaves_it_unbound():
    port = free_port()
    assert Listener._CheckListenerParams(LOOPBACK, port, DEFAULT) is None
    with socket.socket() as again:
        again.bind((LOOPBACK, port))


@pytest.mark.parametrize("ip, timeout, error", [
    pytest.param("no.address", DEFAULT, ipaddress.AddressValueError, id="address"),
    pytest.param(LOOPBACK, -1, ValueError, id="timeout"),
])
def test_check_returns_the_probes_error(ip, timeout, error):
    assert isinstance(Listener._CheckListenerParams(ip, free_port(), timeout), error)


def test_check_refuses_a_port_in_use():
    with socket.socket() as busy:
        busy.bind((LOOPBACK, 0))
        busy.listen()
        assert isinstance(Listener._CheckListenerParams(LOOPBACK, busy.getsockname()[1], DEFAULT), OSError)


# ---- Listening

def test_listen_without_client_gives_none_after_the_timeout():
    listener = Listener(LOOPBACK, 0, DEFAULT)
    started = time.monotonic()
    assert listener._Listen() is None
    assert DEFAULT * 0.5 <= time.monotonic() - started < WAIT
    assert listener._isValid
    listener._CleanUp()
    assert listener._Listen() is None


def test_non_blocking_listener_gives_none_at_once():
    listener = Listener(LOOPBACK, 0, 0)
    assert listener._Listen() is None
    listener._CleanUp()


def test_accepted_connection(connection):
    endpoint, client = connection
    assert endpoint._isConnected and not endpoint._isHostSocket and not endpoint._isListenerSocket
    assert (endpoint._peerIP, endpoint._peerPort) == client.getsockname()
    assert (endpoint._ip, endpoint._port) == client.getpeername()
    assert endpoint._isBlocking and endpoint._isInfiniteBlocking and not endpoint._isTimeoutBlocking


# ---- Sending

X = "x\u00e9"  # a text that ends in neither CR nor LF, beyond ASCII


@pytest.mark.parametrize("msg, terminator, sent", [
    pytest.param(X, "", X, id="no-terminator"),
    pytest.param(X, None, X, id="none-terminator"),
    pytest.param(X, 13, X, id="number-terminator"),
    pytest.param("", "", None, id="empty-without-terminator"),
    pytest.param(X, "\n", X + "\n", id="lf"),
    pytest.param(X + "\n", "\n", X + "\n", id="lf-already"),
    pytest.param(X + "\r", "\n", X + "\r\n", id="cr-then-lf"),
    pytest.param(X + "\n", "\r", X + "\n\r", id="lf-then-cr"),
    pytest.param(X + "\r", "\r", X + "\r", id="cr-already"),
    pytest.param(X, "\r\n", X + "\r\n", id="crlf"),
    pytest.param(X + "\n", "\r\n", X + "\r\n", id="lf-becomes-crlf"),
    pytest.param(X + "\r", "\r\n", X + "\r\n", id="cr-becomes-crlf"),
    pytest.param(X + "\r\n", "\r\n", X + "\r\n", id="crlf-already"),
    pytest.param(X + "\n\r", "\r\n", X + "\n\r\n", id="lf-cr-then-crlf"),
    pytest.param("", "\r\n", "\r\n", id="empty-crlf"),
    pytest.param("", "\n", "\n", id="empty-lf"),
])
def test_line_format(connection, msg, terminator, sent):
    endpoint, client = connection
    assert endpoint._Send(msg, terminator) is (sent is not None)
    assert endpoint._Send("#")  # a marker: nothing else may arrive before it
    expected = ((sent or "") + "#").encode()
    assert received(client, len(expected)) == expected


@pytest.mark.parametrize("msg", [pytest.param(b"x", id="bytes"), pytest.param(None, id="none"),
                                 pytest.param("\ud800", id="lone-surrogate")])
def test_send_refuses_what_is_no_sendable_text(connection, msg):
    endpoint, _ = connection
    assert endpoint._Send(msg, "\n") is False
    assert endpoint._isConnected


def test_long_line_arrives_whole(connection):
    endpoint, client = connection
    line = "y" * (8 << 20)
    got = []
    reader = threading.Thread(target=lambda: got.append(received(client, len(line) + 1)))
    reader.start()
    assert endpoint._Send(line, "\n")
    reader.join(WAIT)
    assert got and got[0] == (line + "\n").encode()


def test_line_that_does_not_go_out_whole_is_a_failure(connection):
    endpoint, _ = connection
    endpoint._socket.settimeout(0)  # the client reads nothing: the buffers fill up
    assert endpoint._Send("z" * (64 << 20), "\n") is False
    assert endpoint._isConnected


def test_send_after_the_peer_reset_reports_false(connection):
    endpoint, client = connection
    client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    client.close()
    deadline = time.monotonic() + WAIT
    while endpoint._Send("after the reset"):
        assert time.monotonic() < deadline, "the reset never showed"
        time.sleep(0.01)
    assert endpoint._isValid and endpoint._isConnected


# ---- Close and clean-up

def test_close_keeps_the_fields(connection):
    endpoint, client = connection
    endpoint._Close(bShutdown_=False)
    assert endpoint._isValid and endpoint._isConnected and not endpoint._Send("x")
    endpoint._Close()  # closing again is harmless
    client.settimeout(WAIT)
    assert client.recv(1) == b""


def test_close_leaves_a_listener_alone():
    listener = Listener(LOOPBACK, 0, DEFAULT)
    listener._Close()
    assert listener._socket.fileno() != -1
    listener._CleanUp()


def test_clean_up_twice(connection):
    endpoint, _ = connection
    endpoint._CleanUp()
    endpoint._CleanUp()
    assert not endpoint._isValid and not endpoint._isConnected and not endpoint._isBlocking
    assert not endpoint._isNonBlocking and not endpoint._isInfiniteBlocking and not endpoint._isTimeoutBlocking
    assert (endpoint._timeout, endpoint._ip, endpoint._port, endpoint._peerIP, endpoint._peerPort,
            endpoint._socket) == (None,) * 6
    assert endpoint._ToString() == "" and not endpoint._Send("x")


def test_clean_up_frees_the_listeners_address():
    listener = Listener(LOOPBACK, 0, DEFAULT)
    port = listener._port
    listener._CleanUp()
    with socket.socket() as again:
        again.bind((LOOPBACK, port))
