"""The log sinks: buffer, flush results and put-back, colouring, console printing, the
file sink's logger calls and its batched write, and the TCP sink against real loopback
clients."""
import contextlib
import logging
import select
import socket
import threading
import time

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp import tcpendpoint as tcp
from velmorrte._zoln._rfw.fwssys.fwcore.logrd.logpacket import _EColorCode as C, _ELRType as T, _LogPacket
from velmorrte._zoln._rfw.fwssys.fwcore.logrd.rdoutlets import _ConsoleSink, _FileSink, _LogSinkBase, _TCPSink
from velmorrte._zolna._rfwa import fwrtesetup as rte

ESC = "\x1b"
LOOPBACK = "127.0.0.1"
WAIT = 5  # seconds: far beyond any loopback step that must end


def rec(text, logType=T.LR_FREE, color=C.NONE):
    return _LogPacket(text, color, logType)


class Recorder(_LogSinkBase):
    """A sink whose writes are listed; the write of each text in fail_on fails."""
    def __init__(self, fail_on=()):
        super().__init__()
        self.fail_on = set(fail_on)
        self.written = []

    def _FlushLR(self, logRec_):
        if logRec_._recToStr in self.fail_on:
            return False
        self.written.append(logRec_._recToStr)
        return True


# ---- Base and console sink

def test_new_sinks():
    base, console = _LogSinkBase(), _ConsoleSink()
    assert (base.capacity, base.isValidSink, base.isActiveSink, base.isHighLightingEnabled) == (1000, True, True, False)
    assert console.isHighLightingEnabled is True and _ConsoleSink(bHLEnabled_=False).isHighLightingEnabled is False


@pytest.mark.parametrize("capacity, error", [
    pytest.param(0, ValueError, id="none-held"),
    pytest.param("10", TypeError, id="text"),
    pytest.param(2 ** 70, OverflowError, id="beyond-64-bits"),
])
def test_a_capacity_that_is_no_count_is_refused_as_the_host_refuses_it(capacity, error):
    with pytest.raises(error):
        _LogSinkBase(capacity)


def test_full_buffer_drops_the_oldest(capsys):
    sink = _ConsoleSink(bHLEnabled_=False)
    for i in range(1001):
        sink.AddLR(rec(f"r{i}"))
    capsys.readouterr()
    assert sink.Flush() is T.LR_FREE
    assert capsys.readouterr().out.splitlines() == [f"r{i}" for i in range(1, 1001)]
    sink.Flush()
    assert capsys.readouterr().out == ""


def test_add_buffers_a_copy(capsys):
    sink = _ConsoleSink(bHLEnabled_=False)
    given = rec("kept")
    sink.AddLR(given)
    given._CleanUp()
    sink.Flush()
    assert capsys.readouterr().out == "kept\n"


@pytest.mark.parametrize("types, result", [
    pytest.param([T.LR_INF, T.LR_FTL, T.LR_WNG, T.LR_ERR], T.LR_ERR, id="error-last"),
    pytest.param([T.LR_INF, T.LR_ERR, T.LR_FTL], T.LR_FTL, id="fatal-last"),
    pytest.param([T.LR_INF, T.LR_WNG], T.LR_FREE, id="no-error"),
    pytest.param([], T.LR_FREE, id="empty"),
])
def test_flush_result_is_the_last_error_type(types, result):
    sink = Recorder()
    for i, t in enumerate(types):
        sink.AddLR(rec(f"r{i}", t))
    assert sink.Flush() is result
    assert sink.written == [f"r{i}" for i in range(len(types))]


@pytest.mark.parametrize("types, result", [
    pytest.param([T.LR_INF, T.LR_INF, T.LR_INF, T.LR_ERR, T.LR_ERR], T.LR_FREE, id="error-after-the-failure"),
    pytest.param([T.LR_ERR, T.LR_INF, T.LR_FTL, T.LR_INF, T.LR_INF], T.LR_FTL, id="failed-record-counts"),
    pytest.param([T.LR_FTL, T.LR_ERR, T.LR_INF, T.LR_INF, T.LR_INF], T.LR_ERR, id="fatal-then-error"),
])
def test_failed_write_of_a_list_keeps_copies_of_the_rest(types, result):
    sink = Recorder(fail_on={"r2"})
    sink.AddLR(rec("held before"))
    given = [rec(f"r{i}", t) for i, t in enumerate(types)]
    assert sink.Flush(given) is result
    for packet in given:
        packet._CleanUp()
    assert sink.written == ["r0", "r1"]
    sink.fail_on.clear()
    sink.Flush()
    assert sink.written == ["r0", "r1", "r2", "r3", "r4"]


def test_failed_first_write_of_a_long_list_keeps_the_newest():
    sink = Recorder(fail_on={"r0"})
    sink.Flush([rec(f"r{i}") for i in range(1500)])
    sink.fail_on.clear()
    sink.Flush()
    assert sink.written == [f"r{i}" for i in range(500, 1500)]


def test_list_flush_leaves_the_buffer_when_every_write_succeeds():
    sink = Recorder()
    sink.AddLR(rec("buffered"))
    sink.Flush([rec("a"), rec("b")])
    assert sink.written == ["a", "b"]
    sink.Flush()
    assert sink.written == ["a", "b", "buffered"]


def test_failed_write_of_the_buffer_puts_it_back_in_order():
    sink = Recorder(fail_on={"b"})
    for text in "abc":
        sink.AddLR(rec(text))
    sink.Flush()
    sink.fail_on.clear()
    sink.Flush()
    assert sink.written == ["a", "b", "c"]


def test_record_logged_by_a_write_stays_behind_the_put_back_ones():
    """A write that itself hands the sink a record must neither lose it nor reorder."""
    class Logging(Recorder):
        def _FlushLR(self, logRec_):
            if logRec_._recToStr == "b" and "b" in self.fail_on:
                self.AddLR(rec("logged by the write"))
            return super()._FlushLR(logRec_)
    sink = Logging(fail_on={"b"})
    for text in "abc":
        sink.AddLR(rec(text))
    sink.Flush()
    sink.fail_on.clear()
    sink.Flush()
    assert sink.written == ["a", "b", "c", "logged by the write"]


@pytest.mark.parametrize("record_type, result", [pytest.param(T.LR_ERR, T.LR_ERR, id="error"),
                                                 pytest.param(T.LR_INF, T.LR_FREE, id="info")])
def test_single_record_flush_leaves_the_buffer(record_type, result):
    sink = Recorder(fail_on={"single"})
    sink.AddLR(rec("buffered"))
    assert sink.Flush(rec("single", record_type)) is result
    sink.fail_on.clear()
    sink.Flush()
    assert sink.written == ["buffered"]


def test_base_sink_writes_nothing_and_keeps_everything():
    base = _LogSinkBase()
    for text in "ab":
        base.AddLR(rec(text))
    assert base.Flush() is T.LR_FREE and base.Flush(rec("single")) is T.LR_FREE
    assert base._FlushLR(rec("x")) is False


def test_cleaned_up_sink(capsys):
    sink = _ConsoleSink()
    sink.AddLR(rec("gone"))
    sink._CleanUp()
    sink.AddLR(rec("ignored"))
    assert sink.Flush() is T.LR_FREE and sink.Flush([rec("x", T.LR_ERR)]) is T.LR_FREE
    assert (sink.capacity, sink.isValidSink, sink.isActiveSink, sink.isHighLightingEnabled) == (None, False, False, None)
    sink._CleanUp()
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("color, add_end, text", [
    pytest.param(C.GREEN, True, ESC + "[32mabc" + ESC + "[0m", id="green"),
    pytest.param(C.GREEN, False, ESC + "[32mabc", id="no-end"),
    pytest.param(C.END, True, ESC + "[0mabc", id="end"),
    pytest.param(C.NONE, True, "abc", id="none"),
])
def test_color_text(color, add_end, text):
    assert _LogSinkBase._ColorText("abc", color, add_end) == text


@pytest.mark.parametrize("highlight, color, out", [
    pytest.param(True, C.RED, ESC + "[31mabc" + ESC + "[0m\n", id="red"),
    pytest.param(False, C.BLUE, "abc\n", id="highlighting-off"),
    pytest.param(True, C.NONE, "abc\n", id="none"),
    pytest.param(True, C.END, "abc\n", id="end"),
])
def test_console_output(capsys, highlight, color, out):
    _ConsoleSink(highlight).Flush(rec("abc", color=color))
    assert capsys.readouterr().out == out


def test_console_swallows_attribute_errors_only(monkeypatch):
    class NoWrite:
        pass
    monkeypatch.setattr("sys.stdout", NoWrite())
    sink = _ConsoleSink()
    assert sink._FlushLR(rec("x")) is True

    class Broken:
        def write(self, text):
            raise OSError("gone")
    monkeypatch.setattr("sys.stdout", Broken())
    sink.AddLR(rec("y"))
    with pytest.raises(OSError):
        sink.Flush()


# ---- File sink

@pytest.fixture
def logger_over(tmp_path):
    """Makes loggers shaped as the runtime configuration prepares them, each writing to
    the file given; takes their handlers off afterwards."""
    made = []

    def make(path, encoding="utf-8"):
        logger = logging.getLogger(f"velmorrte.test.rdoutlets.{tmp_path.name}.{len(made)}")
        logger.setLevel(logging.INFO)
        logger.propagate = False
        handler = rte._RDFileHandler(str(path), mode_="w", encoding_=encoding)
        handler.setFormatter(logging.Formatter("%(message)s"))
        logger.addHandler(handler)
        made.append((logger, handler))
        return logger

    yield make
    for logger, handler in made:
        logger.removeHandler(handler)
        with contextlib.suppress(OSError):  # a full device still refuses what the stream holds
            handler.close()


@pytest.fixture
def plain_logger(tmp_path, logger_over):
    """A logger shaped as the runtime configuration prepares it, writing to a scratch file."""
    return logger_over(tmp_path / "sink.log"), tmp_path / "sink.log"


def only_ours(logger):
    """Takes off the handlers that the test runner's log capture adds for the test."""
    for handler in [h for h in logger.handlers if not isinstance(h, rte._RDFileHandler)]:
        logger.removeHandler(handler)


class CountingStream:
    """Wraps the handler's stream, counting its writes and flushes."""
    def __init__(self, inner):
        self.inner, self.writes, self.flushes = inner, 0, 0

    def write(self, text):
        self.writes += 1
        return self.inner.write(text)

    def flush(self):
        self.flushes += 1
        self.inner.flush()


TEXTS = ["plain", "ends with a line feed\n", "non-ASCII: äöü → ✓", "two\nlines", "percent %s %d"]


def test_file_sink_batch_is_byte_identical_to_one_call_per_record(plain_logger):
    logger, path = plain_logger
    only_ours(logger)
    for text in TEXTS:
        logger.info(text)
    logger.handlers[0].flush()
    expected = path.read_bytes()
    logger.handlers[0].stream.truncate(0)
    logger.handlers[0].stream.seek(0)
    counting = CountingStream(logger.handlers[0].stream)
    logger.handlers[0].stream = counting
    sink = _FileSink(logger)
    for text in TEXTS:
        sink.AddLR(rec(text, color=C.RED))
    assert sink.Flush() is T.LR_FREE
    assert (counting.writes, counting.flushes) == (1, 1)
    assert path.read_bytes() == expected


@pytest.mark.parametrize("change", [
    pytest.param(lambda lg: lg.addHandler(logging.NullHandler()), id="second-handler"),
    pytest.param(lambda lg: setattr(lg, "propagate", True) or logging.getLogger().addHandler(logging.NullHandler()),
                 id="propagated"),
    pytest.param(lambda lg: lg.handlers[0].setFormatter(logging.Formatter("%(levelname)s %(message)s")), id="format"),
    pytest.param(lambda lg: lg.addFilter(lambda r: True), id="filter"),
])
def test_file_sink_calls_the_logger_per_record_unless_prepared(plain_logger, change):
    logger, _ = plain_logger
    only_ours(logger)
    calls = []
    change(logger)
    try:
        logger.info = lambda msg: calls.append(msg)
        sink = _FileSink(logger)
        for text in TEXTS:
            sink.AddLR(rec(text))
        sink.Flush()
        assert calls == TEXTS
    finally:
        for h in [h for h in logging.getLogger().handlers if isinstance(h, logging.NullHandler)]:
            logging.getLogger().removeHandler(h)


@pytest.mark.parametrize("second_handler", [pytest.param(False, id="batched"), pytest.param(True, id="per-record")])
def test_file_sink_escapes_what_the_encoding_cannot_hold(tmp_path, logger_over, capsys, second_handler):
    logger = logger_over(tmp_path / "ascii.log", encoding="ascii")
    only_ours(logger)
    if second_handler:
        logger.addHandler(logging.NullHandler())
    sink = _FileSink(logger)
    sink.AddLR(rec("w\u00f6rld \u2603"))
    sink.AddLR(rec("plain"))
    sink.Flush()
    logger.handlers[0].flush()
    assert (tmp_path / "ascii.log").read_text(encoding="ascii") == "w\\xf6rld \\u2603\nplain\n"
    assert "Logging error" not in capsys.readouterr().err


@pytest.mark.parametrize("buffered", [pytest.param(True, id="buffer"), pytest.param(False, id="list")])
def test_file_sink_that_cannot_write_stops_without_a_report_per_line(logger_over, capsys, buffered):
    logger = logger_over("/dev/full")
    only_ours(logger)
    sink = _FileSink(logger)
    records = [rec(text) for text in TEXTS]
    if buffered:
        for record in records:
            sink.AddLR(record)
        sink.Flush()
    else:
        sink.Flush(records)
    assert sink.isValidSink and not sink.isActiveSink, "the owner's flushes of active sinks skip it from now on"
    assert sink._FlushLR(rec("later")) is False
    assert "Logging error" not in capsys.readouterr().err


def test_file_sink_without_logger():
    sink = _FileSink(None)
    assert (sink.isValidSink, sink.isActiveSink, sink._FlushLR(rec("x"))) == (False, True, False)
    sink.AddLR(rec("stays"))
    sink._CleanUp()
    assert sink.capacity == 1000, "the clean-up of a sink that is not valid does nothing"


def test_file_sink_clean_up_leaves_the_handlers(plain_logger):
    logger, _ = plain_logger
    only_ours(logger)
    sink = _FileSink(logger)
    sink._CleanUp()
    assert not sink.isValidSink and sink._FlushLR(rec("x")) is False and len(logger.handlers) == 1


# ---- TCP sink against loopback clients

def free_port():
    with socket.socket() as probe:
        probe.bind((LOOPBACK, 0))
        return probe.getsockname()[1]


def accepted_pair():
    """An endpoint accepted from a real client, and that client."""
    listener = tcp._TCPListenerSocket(LOOPBACK, 0, WAIT)
    accepted = []
    thread = threading.Thread(target=lambda: accepted.append(listener._Listen()))
    thread.start()
    deadline = time.monotonic() + WAIT
    while True:
        try:
            client = socket.create_connection((LOOPBACK, listener._port), timeout=WAIT)
            break
        except ConnectionRefusedError:
            assert time.monotonic() < deadline
            time.sleep(0.01)
    thread.join(WAIT)
    listener._CleanUp()
    return accepted[0], client


def read_exactly(client, count):
    data = b""
    while len(data) < count:
        chunk = client.recv(count - len(data))
        assert chunk, "the connection closed early"
        data += chunk
    return data


def read_until(client, ending):
    data = b""
    while not data.endswith(ending):
        chunk = client.recv(4096)
        assert chunk, "the connection closed early"
        data += chunk
    return data


def test_new_tcp_sink_waits():
    sink = _TCPSink("\n")
    assert (sink.isValidSink, sink.isActiveSink) == (True, False)
    assert (sink._ip, sink._port, sink._peerIP, sink._peerPort) == (None, None, None, None)
    assert sink._FlushLR(rec("x")) is False


@pytest.mark.parametrize("terminator, texts, sent", [
    pytest.param("\n", ["abc", "ends\n", "äö"], "abc\nends\näö\n".encode(), id="lf"),
    pytest.param("\r\n", ["abc"], b"abc\r\n", id="crlf"),
    pytest.param("", ["abc", "def"], b"abcdef", id="empty"),
    pytest.param(None, ["abc", "def"], b"abcdef", id="none"),
])
def test_buffered_records_go_to_the_client_in_order(terminator, texts, sent):
    endpoint, client = accepted_pair()
    sink = _TCPSink(terminator)
    for text in texts:
        sink.AddLR(rec(text, color=C.RED))
    sink._SetSocket(endpoint)
    assert sink.isActiveSink and sink._peerPort == client.getsockname()[1] and sink._port == client.getpeername()[1]
    sink.Flush()
    assert read_exactly(client, len(sent)) == sent
    sink._CleanUp()
    client.close()


def test_lost_client_drops_the_connection_and_keeps_the_records():
    endpoint, client = accepted_pair()
    sink = _TCPSink("\n")
    sink._SetSocket(endpoint)
    client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    client.close()  # reset: the next sends fail
    deadline = time.monotonic() + WAIT
    n = 0
    while sink.isActiveSink:
        assert time.monotonic() < deadline
        sink.AddLR(rec(f"r{n}"))
        n += 1
        sink.Flush()
        time.sleep(0.01)
    assert (sink._ip, sink._peerPort) == (None, None)
    second, client2 = accepted_pair()
    sink._SetSocket(second)
    sink.Flush()
    assert read_until(client2, f"r{n - 1}\n".encode()).startswith(b"r")
    sink._CleanUp()
    client2.close()


@pytest.mark.parametrize("leaves", [
    pytest.param(True, id="closed"),     # orderly: only a second send into it would fail
    pytest.param(False, id="wrote"),     # readable too, but no end: the client stays
])
def test_only_a_client_that_closed_loses_its_connection_before_the_next_line(leaves):
    endpoint, client = accepted_pair()
    sink = _TCPSink("\n")
    sink._SetSocket(endpoint)
    if leaves:
        client.close()
    else:
        client.sendall(b"a client may say something")
    assert select.select([endpoint._socket], [], [], WAIT)[0], "what the client did reached the sink's side"
    sink.AddLR(rec("after"))
    sink.Flush()
    assert sink.isActiveSink is not leaves
    if leaves:  # the line waited for the next client
        endpoint, client = accepted_pair()
        sink._SetSocket(endpoint)
        sink.Flush()
    assert read_until(client, b"after\n") == b"after\n"
    sink._CleanUp()
    client.close()


def test_client_that_never_reads_does_not_block_the_writer():
    endpoint, client = accepted_pair()
    client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sink = _TCPSink("\n")
    sink._SetSocket(endpoint)
    line = "x" * 65536
    started = time.monotonic()
    while sink.isActiveSink:
        assert time.monotonic() - started < WAIT, "a send blocked past its bound"
        sink.AddLR(rec(line))
        sink.Flush()
    assert not sink.isActiveSink
    sink._CleanUp()
    client.close()


def test_set_socket_replaces_and_none_drops():
    first, client1 = accepted_pair()
    second, client2 = accepted_pair()
    sink = _TCPSink("\n")
    sink._SetSocket(first)
    sink._SetSocket(second)
    assert client1.recv(1) == b"", "the first connection was closed"
    sink._SetSocket(None)
    assert not sink.isActiveSink and client2.recv(1) == b""
    sink._CleanUp()
    sink._CleanUp()
    assert sink._FlushLR(rec("x")) is False
    client1.close()
    client2.close()
