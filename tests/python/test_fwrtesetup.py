"""fwrtesetup as the API and the start see it: the policy flags from the API's ids, the
runtime configuration's queries, freezing, text form and clean-up, the configure request
with its refusals, the file and TCP sinks of log redirection, and the file handler."""
import io
import logging
import pathlib
import socket

import pytest

from velmorrte._zolna._rfwa import fwrtesetup as rte
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _ERtePolicyBase
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _AbsSlotsObject
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID as PID
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore
from velmorrte.api import ELineEnding as LE, ERtePolicyID as P

S = rte._FwRteSetup
F = rte._EFwRtePolicyID
LOGGER = "velmorrte.logrd.filesink"
LOOPBACK = "127.0.0.1"
QUERIES = ("_isForcedAutoStopEnabled", "_isTerminalModeEnabled", "_isSubSystemMessagingDisabled",
           "_isSubSystemMultiProcessingDisabled", "_isExceptionTrackingOfChildProcessesDisabled",
           "_isLogRDConsoleSinkDisabled", "_isLogRDFileSinkEnabled", "_isLogRDTcpSinkEnabled")


def our_handlers():
    return [h for h in logging.getLogger(LOGGER).handlers if isinstance(h, rte._RDFileHandler)]


@pytest.fixture(autouse=True)
def fresh(tmp_path, monkeypatch):
    """A new runtime configuration per test, with the working directory in a scratch place."""
    monkeypatch.chdir(tmp_path)
    S._GetInstance().CleanUp()
    yield S._GetInstance()
    S._GetInstance().CleanUp()
    for handler in our_handlers():
        logging.getLogger(LOGGER).removeHandler(handler)
        handler.close()


def free_port():
    with socket.socket() as probe:
        probe.bind((LOOPBACK, 0))
        return probe.getsockname()[1]


def error_lines(codes, *members):
    """A refused configuration is the application's misuse: reported as an API error."""
    return [f"XERR {code}" for code in codes(*members)]


# ---- The policy flags

def test_flags_follow_the_api_ids():
    assert issubclass(F, _ERtePolicyBase) and F.bfEnableAutoStopByDefault == 0x80000000
    names = ["eEnableAutoStop", "eEnableForcedAutoStop", "eEnableTerminalMode", "eDisableSubSystemMessaging",
             "eDisableSubSystemMultiProcessing", "eDisableExceptionTrackingOfChildProcesses",
             "eDisableLogRDConsoleSink", "eEnableLogRDFileSink", "eEnableLogRDTcpSink"]
    assert [member.value for member in list(F)[1:]] == [1 << P[name].value for name in names]
    assert F._FromFwRtePolicyID(P.eEnableTerminalMode) is F.bfEnableTerminalMode
    for other in (F.bfEnableAutoStop, 2, None):
        assert F._FromFwRtePolicyID(other) is None


def test_classes():
    assert S.__bases__ == (_AbsSlotsObject, rte._IFwRteSetup)
    assert rte._RDFileHandler.__bases__ == (logging.FileHandler,)
    interface = rte._IFwRteSetup()
    assert interface._isValid is None and interface._isLogRDTcpSinkEnabled is None


# ---- The configuration

def test_new_instance(fresh):
    assert fresh._isValid and fresh._isAutoStopEnabled and fresh._isAutoStopEnabledByDefault
    assert not any(getattr(fresh, query) for query in QUERIES)
    assert not fresh._isFrozen and not fresh._isRteCfgFrozen and not fresh._isLogRDActiveServiceRequired
    assert (fresh._rdFileSinkConfig, fresh._rdTcpSinkConfig) == (None, None)
    assert S._GetInstance() is fresh
    assert S() is not fresh and S._GetInstance() is fresh


def test_text_form(fresh):
    text = str(fresh)
    assert text.startswith("RtePolicy:") and "Auto-stop: True (default)" in text and "failed" not in text
    S._ConfigureRtePolicy([P.eEnableTerminalMode])
    assert "Auto-stop: False\n" in str(fresh) and "Terminal mode: True" in str(fresh)
    S._ConfigureRtePolicy(7)
    assert str(fresh).endswith("Last failed configuration: Unsupported runtime policy: 7.")


def test_freezing(fresh):
    assert S._GetInstance(bFreeze_=True) is fresh and fresh._isFrozen and fresh._isRteCfgFrozen
    S._GetInstance(True)
    assert fresh._isFrozen


def test_freeze_while_failed_waits_for_the_failure_to_clear(fresh):
    S._ConfigureRtePolicy("not a policy")
    S._GetInstance(bFreeze_=True)
    assert not fresh._isFrozen and not fresh._isValid
    S._ConfigureRtePolicy(None)
    assert fresh._isValid and fresh._isFrozen


def test_frozen_configuration_changes_nothing(fresh, capsys):
    S._GetInstance(bFreeze_=True)
    capsys.readouterr()
    for request in (P.eEnableTerminalMode, [P.eEnableTerminalMode], [], None, [P.eEnableLogRDFileSink]):
        assert S._ConfigureRtePolicy(request) is fresh
    assert S._ConfigureRDSink(P.eEnableLogRDFileSink) is fresh
    assert not fresh._isTerminalModeEnabled and fresh._rdFileSinkConfig is None and fresh._isFrozen
    kinds = [line.split("] ", 2)[2].split(":", 1)[0] for line in capsys.readouterr().out.splitlines()]
    assert kinds == ["XWNG"] * 3, "one warning per request that asks for something, no error"


@pytest.mark.parametrize("request_", [pytest.param(P.eEnableTerminalMode, id="member"),
                                      pytest.param([P.eEnableAutoStop], id="list")])
def test_frozen_configuration_warns_on_the_api_side(fresh, capsys, request_):
    S._GetInstance(bFreeze_=True)
    capsys.readouterr()
    assert S._ConfigureRtePolicy(request_) is fresh
    lines = capsys.readouterr().out.splitlines()
    assert [line.split("] ", 2)[2] for line in lines] == [f"XWNG: {_FwTDbCore.GetText(PID.eLogMsg_FwRteSetup_TID_001)}"]


def test_auto_stop_stays_on_with_its_own_flag(fresh):
    S._ConfigureRtePolicy(P.eEnableAutoStop)
    assert fresh._isAutoStopEnabled and not fresh._isAutoStopEnabledByDefault


def test_clean_up(fresh):
    fresh.CleanUp()
    assert not fresh._isValid and not fresh._isAutoStopEnabled and not fresh._isFrozen
    assert (fresh._rdFileSinkConfig, str(fresh), fresh._ToString()) == (None, "", None)
    renewed = S._GetInstance()
    assert renewed is not fresh and renewed._isValid and renewed._isAutoStopEnabledByDefault


# ---- The configure request

A, FA, TM = P.eEnableAutoStop, P.eEnableForcedAutoStop, P.eEnableTerminalMode
DEFAULT_ONLY = {"_isAutoStopEnabledByDefault": True}


@pytest.mark.parametrize("requests, refusal, queries", [
    pytest.param([None], None, DEFAULT_ONLY, id="none"),
    pytest.param([[]], None, DEFAULT_ONLY, id="empty-list"),
    pytest.param([TM], None, {"_isTerminalModeEnabled": True}, id="one-member-without-list"),
    pytest.param([[TM]], None, {"_isTerminalModeEnabled": True}, id="terminal-mode"),
    pytest.param([[A]], None, {"_isAutoStopEnabled": True}, id="auto-stop"),
    pytest.param([[FA]], None, {"_isForcedAutoStopEnabled": True}, id="forced-auto-stop"),
    pytest.param([[P.eDisableSubSystemMultiProcessing]], None,
                 dict(DEFAULT_ONLY, _isSubSystemMultiProcessingDisabled=True,
                      _isExceptionTrackingOfChildProcessesDisabled=True), id="no-multiprocessing-no-tracking"),
    pytest.param([[P.eDisableLogRDConsoleSink, P.eDisableSubSystemMessaging, TM, TM]], None,
                 {"_isLogRDConsoleSinkDisabled": True, "_isSubSystemMessagingDisabled": True,
                  "_isTerminalModeEnabled": True}, id="disables-combine-freely"),
    pytest.param([(TM,)], Code.UE_00212, DEFAULT_ONLY, id="tuple-is-no-member"),
    pytest.param([[A, 5]], Code.UE_00212, DEFAULT_ONLY, id="item-no-member"),
    pytest.param([[A, FA]], Code.UE_00214, DEFAULT_ONLY, id="auto-stop-with-forced"),
    pytest.param([[A], [FA]], Code.UE_00214, {"_isAutoStopEnabled": True}, id="forced-after-auto-stop"),
    pytest.param([[FA, TM]], Code.UE_00211, DEFAULT_ONLY, id="forced-with-terminal"),
    pytest.param([[A, TM]], Code.UE_00211, DEFAULT_ONLY, id="auto-stop-with-terminal"),
    pytest.param([[TM], [A]], Code.UE_00211, {"_isTerminalModeEnabled": True}, id="auto-stop-after-terminal"),
    pytest.param([[A, FA, TM]], Code.UE_00214, DEFAULT_ONLY, id="all-three-first-check-wins"),
])
def test_policy_requests(fresh, codes, reports, requests, refusal, queries):
    reports()
    for request in requests:
        assert S._ConfigureRtePolicy(request) is fresh
    assert reports() == ([] if refusal is None else error_lines(codes, refusal))
    assert fresh._isValid is (refusal is None)
    expected = {"_isAutoStopEnabledByDefault": False, **{query: False for query in QUERIES}, **queries}
    assert {query: getattr(fresh, query) for query in expected} == expected


def test_refused_message_names_the_item(fresh):
    S._ConfigureRtePolicy([A, 5])
    assert str(fresh).endswith("Last failed configuration: Unsupported runtime policy: 5.")
    assert fresh._isAutoStopEnabledByDefault, "the mask keeps its earlier value"


def test_after_a_refusal_only_an_empty_request_clears(fresh, reports):
    S._ConfigureRtePolicy([A, FA])
    reports()
    S._ConfigureRtePolicy([A])
    assert reports() == [] and not fresh._isValid and fresh._isAutoStopEnabledByDefault
    S._ConfigureRtePolicy(None)
    assert fresh._isValid and fresh._isAutoStopEnabledByDefault


def test_sink_request_with_another_policy_is_refused(fresh, codes, reports):
    reports()
    assert S._ConfigureRDSink(A) is fresh
    assert reports() == error_lines(codes, Code.UE_00261) and not fresh._isValid


# ---- The TCP sink

def test_tcp_sink_on_a_free_port(fresh):
    port = free_port()
    S._ConfigureRtePolicy([P.eEnableLogRDTcpSink], fwrdTcpSinkIpAddr_=LOOPBACK, fwrdTcpSinkPort_=port,
                          fwrdTcpSinkLineEnding_=LE.LF)
    record = fresh._rdTcpSinkConfig
    assert fresh._isValid and fresh._isLogRDTcpSinkEnabled and fresh._isLogRDActiveServiceRequired
    assert (record.isTcpSinkConfig, record.isFileSinkConfig, record.ip, record.port, record.lineEnding) == (
        True, False, LOOPBACK, port, "\n")
    assert (record.filePath, record.fileMode, record.pyLogger) == (None, None, None)
    with socket.socket() as again:
        again.bind((LOOPBACK, port))  # the check's probe let the port go


@pytest.mark.parametrize("ending, terminator", [pytest.param(LE.NOLE, "", id="nole"), pytest.param(LE.LF, "\n", id="lf"),
                                                pytest.param(LE.CR, "\r", id="cr"),
                                                pytest.param(LE.CRLF, "\r\n", id="other-member")])
def test_tcp_line_endings(fresh, ending, terminator):
    S._ConfigureRDSink(P.eEnableLogRDTcpSink, fwrdTcpSinkIpAddr_=LOOPBACK, fwrdTcpSinkPort_=free_port(),
                       fwrdTcpSinkLineEnding_=ending)
    assert fresh._rdTcpSinkConfig.lineEnding == terminator


@pytest.mark.parametrize("kwargs, refusal, fragment", [
    pytest.param({}, Code.UE_00265, "result of type ValueError", id="defaults"),
    pytest.param({"fwrdTcpSinkPort_": 0}, Code.UE_00265, "ValueError", id="port-zero"),
    pytest.param({"fwrdTcpSinkPort_": 65536}, Code.UE_00265, "ValueError", id="port-above"),
    pytest.param({"fwrdTcpSinkIpAddr_": "nowhere", "fwrdTcpSinkPort_": "free"}, Code.UE_00265, "AddressValueError",
                 id="address"),
    pytest.param({"fwrdTcpSinkLineEnding_": "LF"}, Code.UE_00266, "Invalid line ending LF", id="ending-as-text"),
])
def test_tcp_sink_refusals(fresh, codes, reports, kwargs, refusal, fragment):
    if kwargs.get("fwrdTcpSinkPort_") == "free":
        kwargs = dict(kwargs, fwrdTcpSinkPort_=free_port())
    args = {"fwrdTcpSinkIpAddr_": LOOPBACK, "fwrdTcpSinkPort_": free_port()} if refusal is Code.UE_00266 else {}
    reports()
    S._ConfigureRtePolicy(P.eEnableLogRDTcpSink, **{**args, **kwargs})
    assert reports() == error_lines(codes, refusal)
    assert fragment in str(fresh) and fresh._rdTcpSinkConfig is None and not fresh._isLogRDTcpSinkEnabled


def test_refused_request_forgets_the_sink_it_configured(fresh, codes, reports):
    """Kept, the sink's record would refuse every later request for it, although its flag
    never reached the mask: the sink could never be enabled again."""
    tcp = {"fwrdTcpSinkIpAddr_": LOOPBACK, "fwrdTcpSinkPort_": free_port()}
    S._ConfigureRtePolicy([P.eEnableLogRDTcpSink, "no policy"], **tcp)
    assert fresh._rdTcpSinkConfig is None and not fresh._isValid
    S._ConfigureRtePolicy(None)
    reports()
    S._ConfigureRtePolicy([P.eEnableLogRDTcpSink], **tcp)
    assert reports() == [] and fresh._isValid and fresh._isLogRDTcpSinkEnabled
    S._ConfigureRtePolicy([P.eEnableLogRDTcpSink], **tcp)
    assert reports() == error_lines(codes, Code.UE_00263)
    assert fresh._rdTcpSinkConfig is not None, "a refusal of a later request keeps the stored sink"


# ---- The file sink

def test_file_sink_with_defaults(fresh, tmp_path):
    S._ConfigureRtePolicy(P.eEnableLogRDFileSink)
    record = fresh._rdFileSinkConfig
    path = pathlib.Path(record.filePath)
    assert fresh._isValid and fresh._isLogRDFileSinkEnabled and record.isFileSinkConfig and not record.isTcpSinkConfig
    assert path.parent == tmp_path and path.name.startswith("velmor_log__") and path.suffix == ".txt"
    assert path.is_absolute() and path.exists() and record.fileMode == "w"
    assert record.pyLogger is logging.getLogger(LOGGER) and record.pyLogger.level == logging.INFO
    assert record.pyLogger.propagate is False, "the application's handlers do not get the framework's lines"
    assert (record.ip, record.port, record.lineEnding) == (None, None, None)
    record.pyLogger.info("first line\n")
    our_handlers()[0].flush()
    assert path.read_text(encoding="utf-8") == "first line\n"


@pytest.mark.parametrize("append, content", [pytest.param(True, "kept\n", id="append"),
                                             pytest.param(False, "", id="write")])
def test_file_mode(fresh, tmp_path, append, content):
    target = tmp_path / "sink.log"
    target.write_text("kept\n")
    S._ConfigureRtePolicy(P.eEnableLogRDFileSink, fwrdFileSinkPath_=str(target), fwrdFileSinkAppend_=append)
    assert fresh._rdFileSinkConfig.fileMode == ("a" if append else "w")
    assert target.read_text() == content  # emptied when configured, not at the first record


def test_file_in_a_missing_directory_is_refused(fresh, tmp_path, codes, reports):
    reports()
    S._ConfigureRtePolicy(P.eEnableLogRDFileSink, fwrdFileSinkPath_=str(tmp_path / "missing" / "sink.log"))
    assert reports() == error_lines(codes, Code.UE_00264)
    assert "FileNotFoundError" in str(fresh) and fresh._rdFileSinkConfig is None


def test_second_file_sink_is_refused(fresh, tmp_path, codes, reports):
    S._ConfigureRtePolicy(P.eEnableLogRDFileSink, fwrdFileSinkPath_=str(tmp_path / "one.log"))
    first = fresh._rdFileSinkConfig
    reports()
    S._ConfigureRDSink(P.eEnableLogRDFileSink, fwrdFileSinkPath_=str(tmp_path / "two.log"))
    assert reports() == error_lines(codes, Code.UE_00262)
    assert fresh._rdFileSinkConfig is first and not (tmp_path / "two.log").exists() and len(our_handlers()) == 1


def test_same_file_sink_twice_in_one_request(fresh, tmp_path, codes, reports):
    reports()
    S._ConfigureRtePolicy([P.eEnableLogRDFileSink, P.eEnableLogRDFileSink], fwrdFileSinkPath_=str(tmp_path / "a.log"))
    assert reports() == error_lines(codes, Code.UE_00262)
    assert not fresh._isValid and not fresh._isLogRDFileSinkEnabled
    assert fresh._rdFileSinkConfig is None and our_handlers() == []


def test_file_sink_configured_again_has_one_handler(fresh, tmp_path):
    """A new configuration after the clean-up of the old one gets the same logger; a second
    handler on it would write every record twice."""
    S._ConfigureRtePolicy(P.eEnableLogRDFileSink, fwrdFileSinkPath_=str(tmp_path / "old.log"))
    fresh.CleanUp()
    S._ConfigureRtePolicy(P.eEnableLogRDFileSink, fwrdFileSinkPath_=str(tmp_path / "new.log"))
    handlers = our_handlers()
    assert len(handlers) == 1 and handlers[0].baseFilename == str(tmp_path / "new.log")
    logging.getLogger(LOGGER).info("once")
    handlers[0].flush()
    assert (tmp_path / "new.log").read_text() == "once\n" and (tmp_path / "old.log").read_text() == ""


# ---- The file handler and the sink record

@pytest.mark.parametrize("msg, written", [
    pytest.param("x\n", "x", id="one-lf-removed"), pytest.param("x\n\n", "x\n", id="two-lf-keep-one"),
    pytest.param("x\r\n", "x\r", id="crlf-keeps-cr"), pytest.param("", "", id="empty"),
    pytest.param("x", "x", id="no-final-lf"),
])
def test_handler_drops_one_final_line_feed(tmp_path, msg, written):
    target = tmp_path / "h.log"
    handler = rte._RDFileHandler(str(target), mode_="w", encoding_="utf-8")
    handler.setFormatter(logging.Formatter("%(message)s"))
    record = logging.makeLogRecord({"msg": msg})
    handler.emit(record)
    handler.close()
    assert target.read_bytes().decode() == written + "\n" and record.msg == written


def test_handler_defaults_to_append(tmp_path):
    target = tmp_path / "h.log"
    target.write_text("kept\n")
    handler = rte._RDFileHandler(str(target))
    assert handler.mode == "a" and handler.encoding == io.text_encoding(None) and handler.stream is not None
    handler.close()
    assert target.read_text() == "kept\n"


def test_sink_record_holds_what_it_is_given():
    record = rte._RDSinkConfig(True)
    assert (record.isFileSinkConfig, record.isTcpSinkConfig) == (True, False)
    assert (record.filePath, record.fileMode, record.pyLogger, record.ip, record.port, record.lineEnding) == (None,) * 6
    tcp = rte._RDSinkConfig(False, ip_="h", port_="p", lineEnding_="\r")
    assert (tcp.isTcpSinkConfig, tcp.ip, tcp.port, tcp.lineEnding) == (True, "h", "p", "\r")


@pytest.mark.parametrize("first", [
    pytest.param("velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2", id="object-bases-first"),
    pytest.param("velmorrte._zolna._rfwa.fwrtesetup", id="configuration-first"),
])
def test_loads_in_either_order(run_fresh, first):
    """The object bases reach this module through the logging interface while they load."""
    run_fresh(f"""
    import importlib
    importlib.import_module("{first}")
    from velmorrte._zolna._rfwa.fwrtesetup import _FwRteSetup
    from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _AbsSlotsObject
    assert _FwRteSetup.__bases__[0] is _AbsSlotsObject and _FwRteSetup._GetInstance()._isValid
    """)
