"""The log-redirection service as the broker and the lifecycle use it: the singleton,
the sinks its backlog flush creates from the runtime configuration, record intake,
post-mortem mode, the cycle without a running task, the text form and the clean-up."""
import logging
import socket
import sys
import threading
import types

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.afwfacility import _AbsFwService
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svclogrd import _SvcLogRD
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import coretaskprf
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.coretaskprf import _CoreTaskProfile
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _EFwsID, _ERblType, _ETaskRightFlag
from velmorrte._zoln._rfw.fwssys.fwcore.logrd.logrdbroker import _LogRDBroker
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwcore.logrd.iflogrdhost import _ILogRDService
from velmorrte._zoln._rfw.fwssys.fwcore.logrd.logpacket import _EColorCode as C, _ELRType as T, _LogPacket
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zolna._rfwa import fwrtesetup as rte
from velmorrte.api import ELineEnding as LE, ERtePolicyID as P

S = rte._FwRteSetup
LOGGER = "velmorrte.logrd.filesink"
LOOPBACK = "127.0.0.1"
CYCLE_LIMIT_S = 5.0   # an idle cycle takes microseconds; a loaded machine far less than this
HOLD_LIMIT_S = 30.0   # only a failing test keeps a line held this long


def rec(text, logType=T.LR_INF):
    return _LogPacket(text, C.NONE, logType)


def free_port():
    with socket.socket() as probe:
        probe.bind((LOOPBACK, 0))
        return probe.getsockname()[1]


@pytest.fixture(autouse=True)
def service_table():
    """The service table, filled before a service registers and emptied after the last clean-up."""
    _AbsFwService._ClsDepInjection(_EDepInjCmd.eInject, lstFwcIDs_=list(_EFwsID))
    yield
    _AbsFwService._ClsDepInjection(_EDepInjCmd.eDeInject)


@pytest.fixture
def configure(tmp_path):
    """Configures the runtime policy; gives the log file's path. Releases the service and the configuration."""
    path = tmp_path / "svc.log"

    def apply(*policies, tcp=False):
        S._GetInstance().CleanUp()
        kwargs = {"fwrdFileSinkPath_": str(path)} if P.eEnableLogRDFileSink in policies else {}
        if tcp:
            kwargs.update(fwrdTcpSinkIpAddr_=LOOPBACK, fwrdTcpSinkPort_=free_port(), fwrdTcpSinkLineEnding_=LE.LF)
        S._ConfigureRtePolicy(list(policies), **kwargs)
        assert S._GetInstance()._isValid
        logging.getLogger(LOGGER).propagate = False
        return path

    yield apply
    svc = _SvcLogRD._GetInstance()
    if svc is not None:
        svc.CleanUp()
    S._GetInstance().CleanUp()
    lg = logging.getLogger(LOGGER)
    for h in list(lg.handlers):
        lg.removeHandler(h)
        h.close()


def written(path):
    return path.read_text(encoding="utf-8") if path.exists() else ""


def test_singleton_access(configure):
    configure()
    assert _SvcLogRD._GetInstance() is None
    svc = _SvcLogRD._GetInstance(True)
    assert _SvcLogRD._GetInstance(bCreate_=True) is svc and isinstance(svc, _ILogRDService)
    assert svc._IsPMEnabled() is False and not svc._isInvalid


def test_second_construction_is_reported_and_invalid(configure, reported, codes):
    configure()
    svc = _SvcLogRD._GetInstance(True)
    reported()
    second = _SvcLogRD()
    assert reported() == codes(Code.VFE_00984) and second._isInvalid
    second.CleanUp()
    assert _SvcLogRD._GetInstance() is svc and not svc._isInvalid


def test_backlog_goes_to_console_and_file_and_waits_for_a_client(configure, capsys):
    path = configure(P.eEnableLogRDFileSink, P.eEnableLogRDTcpSink, tcp=True)
    svc = _SvcLogRD._GetInstance(True)
    capsys.readouterr()
    svc._FlushBacklog([rec("b1"), rec("b2")], False)
    assert capsys.readouterr().out == "b1\nb2\n" and written(path) == "b1\nb2\n"


def test_empty_backlog_writes_nothing(configure, capsys):
    path = configure(P.eEnableLogRDFileSink)
    svc = _SvcLogRD._GetInstance(True)
    capsys.readouterr()
    svc._FlushBacklog([], True)
    assert capsys.readouterr().out == "" and written(path) == ""


def test_intake_waits_for_the_cycle_until_post_mortem(configure, capsys):
    path = configure(P.eEnableLogRDFileSink)
    svc = _SvcLogRD._GetInstance(True)
    svc._FlushBacklog([], False)
    capsys.readouterr()
    svc._AddLR(rec("waits"))
    assert capsys.readouterr().out == "" and written(path) == ""
    svc._EnablePM()
    assert svc._IsPMEnabled() and written(path) == "waits\n" and capsys.readouterr().out == "waits\n"
    svc._AddLR(rec("at once"))
    assert written(path) == "waits\nat once\n"


def test_without_sinks_records_are_dropped(configure, capsys):
    configure(P.eDisableLogRDConsoleSink)
    svc = _SvcLogRD._GetInstance(True)
    svc._FlushBacklog([rec("b")], True)
    svc._AddLR(rec("dropped", T.LR_FTL))
    svc._EnablePM()
    assert capsys.readouterr().out == ""


def test_cycle_without_a_running_task_switches_to_post_mortem(configure, capsys):
    path = configure(P.eEnableLogRDFileSink)
    svc = _SvcLogRD._GetInstance(True)
    svc._FlushBacklog([], False)
    svc._AddLR(rec("buffered"))
    assert svc.isRunning is False
    assert svc._RunExecutable() is False and svc._IsPMEnabled() and written(path) == "buffered\n"
    assert svc._TearDownExecutable() is False and written(path) == "buffered\n"


def test_text_form_and_clean_up(configure):
    configure()
    svc = _SvcLogRD._GetInstance(True)
    assert svc._ToString().endswith("[highlighting=True]")
    assert svc._ToString(True, "ignored") == svc._ToString()
    svc.CleanUp()
    assert _SvcLogRD._GetInstance() is None and svc._ToString() is None and svc._isInvalid
    svc.CleanUp()


def test_class_frame_on_the_service_base(configure):
    configure()
    assert _SvcLogRD.__bases__ == (_AbsFwService, _ILogRDService) and _SvcLogRD._SvcLogRD__bHL is True
    assert _SvcLogRD._GetInstance() is None and _SvcLogRD._SvcLogRD__tskPrf is None
    svc = _SvcLogRD._GetInstance(True)
    assert svc._fwSID is _EFwsID.eSvcLogRD and _AbsFwService._GetFwsInstance(_EFwsID.eSvcLogRD) is svc
    assert svc._rblType is _ERblType.eFwLogRDRbl and not svc.isRunning


def test_singleton_comes_with_its_task_profile(configure):
    configure()
    svc = _SvcLogRD._GetInstance(True)
    profile = _SvcLogRD._SvcLogRD__tskPrf
    assert profile.isValid and profile.runnable is svc
    assert profile.taskRightsMask == _ETaskRightFlag._CoreTaskRightDefaultMask()
    svc.CleanUp()
    assert _SvcLogRD._SvcLogRD__tskPrf is None and not profile.isValid


class RefusedProfile:
    """A task profile that fails its validation and records its clean-up."""
    _ATTR_KEY_RUNNABLE = _CoreTaskProfile._ATTR_KEY_RUNNABLE
    _ATTR_KEY_TASK_RIGHTS = _CoreTaskProfile._ATTR_KEY_TASK_RIGHTS
    made = []

    def __init__(self, tpAttrs_=None):
        self.isValid, self.cleanedUp = False, False
        RefusedProfile.made.append(self)

    def CleanUp(self):
        self.cleanedUp = True


def test_profile_given_up_on_leaves_no_singleton_and_no_table_entry(configure, monkeypatch, reported, codes):
    configure()
    monkeypatch.setattr(coretaskprf, "_CoreTaskProfile", RefusedProfile)
    reported()
    assert _SvcLogRD._GetInstance(True) is None
    assert reported() == codes(Code.VFE_00985) and RefusedProfile.made[-1].cleanedUp
    assert _SvcLogRD._GetInstance() is None and _SvcLogRD._SvcLogRD__tskPrf is None
    assert not _AbsFwService.IsActiveFws(_EFwsID.eSvcLogRD)
    monkeypatch.undo()
    svc = _SvcLogRD._GetInstance(True)
    assert svc is not None and _AbsFwService._GetFwsInstance(_EFwsID.eSvcLogRD) is svc


def test_broker_reaches_the_service_itself(configure):
    path = configure(P.eEnableLogRDFileSink)
    svc = _SvcLogRD._GetInstance(True)
    _LogRDBroker._GetInstance()._CleanUp()
    broker = _LogRDBroker._GetInstance()
    try:
        broker._AActivate()
        broker._PutLR("collected")
        broker._ADeactivate(False, False, svc)
        broker._PutLR("redirected")
        assert written(path) == "collected\n"  # the later line waits in the service's buffer
        svc._EnablePM()
        assert written(path) == "collected\nredirected\n"
    finally:
        broker._CleanUp()
        plain = _LogRDBroker._GetInstance()
        plain._AActivate()
        plain._ADeactivate(True, False, None)


class DrivingTask:
    """Stands in for the service's running task; anything else unset."""

    def __init__(self):
        self.isRunning = True
        self.ceaseTLBState = types.SimpleNamespace(_isNone=True)

    def __getattr__(self, name):
        return None


class HeldConsole:
    """A console whose write holds the line's writer (and so the broker's lock) until released."""

    def __init__(self):
        self.entered, self.release = threading.Event(), threading.Event()

    def write(self, text):
        self.entered.set()
        self.release.wait(HOLD_LIMIT_S)
        return len(text)

    def flush(self):
        pass


def test_idle_cycle_does_not_wait_for_a_line_being_written(configure, monkeypatch):
    configure(P.eDisableLogRDConsoleSink)
    svc = _SvcLogRD._GetInstance(True)
    svc._FlushBacklog([], False)
    broker = _LogRDBroker._GetInstance()
    console = HeldConsole()
    cycles = []
    writer = threading.Thread(target=broker._PutLR, args=("held",))
    cycle = threading.Thread(target=lambda: cycles.append(svc._RunExecutable()))
    try:
        svc._AbsRunnable__ft = DrivingTask()
        assert svc._RunExecutable() is True  # the hand-over's cycle: it finds nothing left
        monkeypatch.setattr(sys, "stdout", console)
        writer.start()
        assert console.entered.wait(HOLD_LIMIT_S)
        cycle.start()
        cycle.join(CYCLE_LIMIT_S)
        assert cycles == [True]  # an idle cycle takes no lock a logging thread holds
    finally:
        console.release.set()
        for thread in (writer, cycle):
            if thread.is_alive():
                thread.join()
        monkeypatch.undo()
        svc._AbsRunnable__ft = None


class AlwaysRunning(_SvcLogRD):
    """Answers isRunning itself, whatever drives it."""

    @property
    def isRunning(self):
        return True


def test_cycle_asks_an_override_of_is_running(configure):
    configure(P.eDisableLogRDConsoleSink)
    svc = AlwaysRunning()
    try:
        assert svc._RunExecutable() is True and not svc._IsPMEnabled()
        assert svc._TearDownExecutable() is True
    finally:
        svc.CleanUp()
