"""The log-redirection broker: its states against its operations, the packets it
owns, the service hand-over, the fallback on an invalid configuration, and output that
logs itself."""
import sys
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.logrd.iflogrdhost import _ILogRDService
from velmorrte._zoln._rfw.fwssys.fwcore.logrd.logpacket import _EColorCode as C, _ELRType as T, _LogPacket
from velmorrte._zoln._rfw.fwssys.fwcore.logrd.logrdbroker import _LogRDBroker
from velmorrte._zolna._rfwa import fwrtesetup as rte

ESC = "\x1b"
WAIT = 5  # seconds: far beyond a line's output
Setup = rte._FwRteSetup
ChkHL = _LogRDBroker._LogRDBroker__ChkHL


class Recording(_ILogRDService):
    """A service that lists what the broker hands it."""
    def __init__(self):
        super().__init__()
        self.backlogs, self.added = [], []

    def _FlushBacklog(self, backlog_, bHLEnabled_):
        self.backlogs.append(([p._recToStr for p in backlog_], bHLEnabled_))

    def _AddLR(self, logRec_):
        self.added.append(logRec_._recToStr)


@pytest.fixture
def broker(capsys):
    """A new singleton broker over a valid configuration, released afterwards."""
    Setup._GetInstance().CleanUp()
    _LogRDBroker._GetInstance()._CleanUp()
    fresh = _LogRDBroker._GetInstance()
    capsys.readouterr()
    yield fresh
    fresh._CleanUp()
    Setup._GetInstance().CleanUp()
    plain = _LogRDBroker._GetInstance()  # the console of the other tests: without colours
    plain._AActivate()
    plain._ADeactivate(True, False, None)


def out(capsys):
    return capsys.readouterr().out


@pytest.mark.parametrize("lrec, printed", [pytest.param("abc", "abc\n", id="text"), pytest.param(None, "\n", id="none"),
                                           pytest.param(7, "7\n", id="integer")])
def test_direct_lines_print_at_once(broker, capsys, lrec, printed):
    broker._PutLR(lrec)
    assert out(capsys) == printed


@pytest.mark.parametrize("color, printed", [
    pytest.param(C.RED, ESC + "[31mabc" + ESC + "[0m\n", id="red"),
    pytest.param(C.END, "abc\n", id="end"),
    pytest.param(C.NONE, "abc\n", id="none"),
    pytest.param("red", "abc\n", id="no-member"),
])
def test_only_the_four_colours_colour_a_line(broker, capsys, color, printed):
    broker._PutLR("abc", color_=color)
    assert out(capsys) == printed


def test_packet_keeps_its_colour_and_type_and_is_cleaned_up(broker, capsys):
    svc = Recording()
    packet = _LogPacket("p", C.GREEN, T.LR_ERR)
    broker._PutLR(packet, color_=C.RED, logType_=T.LR_INF)
    assert out(capsys) == ESC + "[32mp" + ESC + "[0m\n"
    assert packet._recType is None, "the broker cleans up what it was given"
    broker._AActivate()
    broker._ADeactivate(True, None, svc)
    given = _LogPacket("q", C.GREEN, T.LR_ERR)
    broker._PutLR(given)
    assert svc.added == ["q"] and given._recType is None


def test_activation_collects_until_printed(broker, capsys):
    broker._AActivate()
    collected = [_LogPacket(f"line {i}", C.RED, T.LR_INF) for i in range(3)]
    for packet in collected:
        broker._PutLR(packet)
    assert out(capsys) == ""
    broker._ADeactivate(True, False, None)
    assert out(capsys) == "line 0\nline 1\nline 2\n"
    assert all(p._recType is None for p in collected)


def test_deactivation_without_console_discards_everything(broker, capsys):
    broker._AActivate()
    broker._PutLR("collected")
    broker._ADeactivate(False, None, None)
    later = _LogPacket("later", C.NONE, T.LR_INF)
    broker._PutLR(later)
    assert out(capsys) == "" and later._recType is None


@pytest.mark.parametrize("console", [pytest.param(True, id="console-on"), pytest.param(False, id="console-off")])
def test_deactivation_with_service_hands_everything_over(broker, capsys, console):
    svc = Recording()
    broker._AActivate()
    broker._PutLR("first")
    broker._PutLR("second")
    broker._ADeactivate(console, True, svc)
    broker._PutLR("third")
    assert svc.backlogs == [(["first", "second"], True)] and svc.added == ["third"]
    assert out(capsys) == ""


@pytest.mark.parametrize("before, then_activate, collects", [
    pytest.param("activating", True, True, id="second-activation-keeps-backlog"),
    pytest.param("redirected", True, False, id="redirected-is-final"),
    pytest.param("direct-again", True, True, id="direct-activates-again"),
])
def test_activation_by_state(broker, capsys, before, then_activate, collects):
    svc = Recording()
    broker._AActivate()
    broker._PutLR("kept")
    if before == "redirected":
        broker._ADeactivate(True, False, svc)
    elif before == "direct-again":
        broker._ADeactivate(True, False, None)
    out(capsys)
    broker._AActivate()
    broker._PutLR("next")
    assert (out(capsys) == "") is (collects or before == "redirected")
    broker._ADeactivate(True, False, None)
    printed = out(capsys)
    if before == "activating":
        assert printed == "kept\nnext\n"
    elif before == "direct-again":
        assert printed == "next\n"
    else:
        assert printed == "" and svc.added == ["next"]


def test_deactivation_without_activation_changes_nothing(broker, capsys):
    svc = Recording()
    broker._ADeactivate(True, False, svc)
    broker._PutLR("abc", color_=C.RED)
    assert svc.backlogs == [] and out(capsys) == ESC + "[31mabc" + ESC + "[0m\n"


@pytest.mark.parametrize("wish, decision", [pytest.param(None, sys.platform != "win32", id="platform-default"),
                                            pytest.param(True, True, id="wish-on"),
                                            pytest.param(False, False, id="wish-off")])
def test_highlighting_decision(wish, decision):
    assert ChkHL(wish) is decision


def test_second_broker_is_invalid(broker):
    second = _LogRDBroker()
    assert broker._isValid and not second._isValid
    assert _LogRDBroker._GetInstance() is broker
    second._AActivate()
    second._CleanUp()
    assert _LogRDBroker._GetInstance() is broker


def test_invalid_configuration_ends_activation_and_prints_the_backlog(broker, capsys):
    """The first line after the configuration failed (here the refusal's own report)
    ends the activation; the lines collected before go out first instead of being lost."""
    broker._AActivate()
    broker._PutLR("collected 1")
    broker._PutLR("collected 2")
    Setup._ConfigureRtePolicy("no policy")
    assert not Setup._GetInstance()._isValid
    broker._PutLR("own line")
    printed = out(capsys).splitlines()
    assert printed[:2] == ["collected 1", "collected 2"] and printed[-1] == "own line" and len(printed) > 3
    svc = Recording()
    broker._ADeactivate(True, False, svc)
    broker._PutLR("after")
    assert svc.backlogs == [] and svc.added == [] and out(capsys) == "after\n"


def test_clean_up_releases_the_backlog_and_the_singleton(broker):
    broker._AActivate()
    collected = _LogPacket("collected", C.NONE, T.LR_INF)
    broker._PutLR(collected)
    broker._CleanUp()
    assert collected._recType is None and not broker._isValid
    assert _LogRDBroker._GetInstance() is not broker and _LogRDBroker._GetInstance()._isValid
    broker._CleanUp()


def test_output_that_logs_neither_deadlocks_nor_loses_lines(broker):
    """A stdout that logs each line it gets (once) re-enters the broker on the same thread."""
    written = []

    class LoggingStdout:
        def write(self, text):
            written.append(text)
            if not text.startswith("echo"):
                broker._PutLR("echo " + text.strip())

        def flush(self):
            pass

    def run():
        saved = sys.stdout
        sys.stdout = LoggingStdout()
        try:
            broker._PutLR("direct")
            broker._AActivate()
            broker._PutLR("collected")
            broker._ADeactivate(True, False, None)
        finally:
            sys.stdout = saved

    thread = threading.Thread(target=run)
    thread.start()
    thread.join(WAIT)
    assert not thread.is_alive(), "the broker deadlocked on its own output"
    assert written == ["direct\n", "echo direct\n", "collected\n", "echo collected\n"]


def test_racing_first_calls_get_one_broker(broker):
    broker._CleanUp()
    barrier = threading.Barrier(8, timeout=WAIT)
    got = []

    def first():
        barrier.wait()
        got.append(_LogRDBroker._GetInstance())

    threads = [threading.Thread(target=first) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(WAIT)
    assert len(got) == 8 and all(b is got[0] for b in got) and got[0]._isValid
