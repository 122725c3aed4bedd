"""The log director as Python code sees it: its class shape, the one published
instance, the refused constructions, the intake paths that reach the Python delegate
and task, the current error of application tasks, and the release by injection."""
import gc
import sys

import pytest

from lctasks import Delegate, FakeTask, startup_setup
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdelegateclient import _LcDelegateClient
from velmorrte._zoln._rfw.fwssys.fwcore.logging import logapi
from velmorrte._zoln._rfw.fwssys.fwcore.logging.alogdirector import _AbsLogDirector
from velmorrte._zoln._rfw.fwssys.fwcore.logging.fwfaultrp import _FwFaultRp
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogApiOperationOption as O, _ELogType as T
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logdirector import _LogDirector
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwerrh.logs.errorjournal import _FatalLog


@pytest.fixture
def task():
    return FakeTask()


@pytest.fixture
def delegate(task):
    return Delegate(task)


@pytest.fixture
def director(delegate):
    published = _LogDirector._GetInstance(delegate, startup_setup())
    assert published is not None
    yield published
    published.CleanUp()
    assert _AbsLogDirector.GetInstance() is None


def test_class_shape():
    assert _LogDirector.__bases__ == (_FwFaultRp, _AbsLogDirector)
    assert _FwFaultRp.__bases__ == (_LcDelegateClient,)
    mro = _LogDirector.__mro__
    assert mro.index(_LcDelegateClient) < mro.index(_AbsLogDirector)
    assert _LogDirector.CleanUp is not _AbsLogDirector.CleanUp


def test_the_one_instance_is_published(director, delegate):
    assert director.isValid and director._isReleaseModeEnabled
    assert _AbsLogDirector.GetInstance() is director
    assert _LogDirector._GetInstance() is director
    assert director._PcIsLcDelegateSet() and director._PcGetLcDelegate() is delegate
    assert "_LogDirector" in director.ToString()


def test_a_second_director_is_refused_and_leaves_the_first(director, reported, codes):
    reported()
    second = _LogDirector(Delegate(), startup_setup())
    assert not second.isValid and second.ToString() == ""
    assert reported() == codes(Code.VFE_00437)
    second.CleanUp()
    assert _AbsLogDirector.GetInstance() is director


def failing_delegate():
    d = Delegate()
    d.anyFailure = True
    return d


@pytest.mark.parametrize("make", [
    pytest.param(lambda: (object(), startup_setup()), id="no-delegate"),
    pytest.param(lambda: (failing_delegate(), startup_setup()), id="lifecycle-failed"),
    pytest.param(lambda: (Delegate(), None), id="no-startup-configuration"),
])
def test_refused_construction(make, reported, codes):
    lcpxy, setup = make()
    reported()
    assert _LogDirector._GetInstance(lcpxy, setup) is None
    assert reported() == codes(Code.VFE_00438)
    assert _AbsLogDirector.GetInstance() is None


def test_a_type_that_is_no_log_type_is_reported(director, reported, codes):
    reported()
    assert director._AddLog(60, "m") is None
    assert reported() == codes(Code.VFE_00443)


def test_error_report_reaches_the_task_and_releases_the_delegate_information(director, delegate, task):
    assert director._AddLog(T.ERR, "broken", Code.VFE_00001) is None
    entry = task.holder._currentErrorEntry
    assert entry is not None and entry.shortMessage == "broken"
    assert delegate.obtained == delegate.releases > 0


def test_fatal_report_answers_the_log_exception(director, task):
    xcp = director._AddLog(T.FTL, "fatal", Code.VFE_00001)
    assert isinstance(xcp, BaseException)
    assert isinstance(xcp._enclosedFatalEntry, _FatalLog)
    assert task.holder._currentErrorEntry.isFatalError


def test_create_only_answers_the_entry_unprinted(director, capsys):
    capsys.readouterr()
    entry = director._AddLog(T.FTL, "made", Code.VFE_00001, logApiOpOption_=O.eCreateLogOnly)
    assert isinstance(entry, _FatalLog)
    assert "made" not in capsys.readouterr().out


def test_request_without_delegate_information_prints_plainly(director, delegate, capsys):
    delegate.task = None
    capsys.readouterr()
    assert director._AddLog(T(-T.ERR.value), "plain line") is None  # plain logging shows API lines in release mode
    assert "plain line" in capsys.readouterr().out


def test_current_error_of_the_application_task(director, task):
    assert director._GetCurrentXTaskError() == "the API's error"
    assert director._ClearCurrentXTaskError() is True
    task.conn.clearAnswer = False
    assert director._ClearCurrentXTaskError() is False


def test_current_error_entry_by_unique_id(director, task, reported, codes):
    director._AddLog(T.ERR, "kept", Code.VFE_00001)
    entry = task.holder._currentErrorEntry
    assert director._GetCurrentXTaskErrorEntry(entry.uniqueID).uniqueID == entry.uniqueID
    reported()
    assert director._GetCurrentXTaskErrorEntry(entry.uniqueID + 1) is None
    assert reported() == codes(Code.VFE_00446)
    assert director._GetCurrentXTaskErrorEntry("no id") is None


class RecordingDirector(_LogDirector):
    """A published subclass whose intake records each request before the base's."""
    seen = []

    def _AddLog(self, logType_, msg_=None, errCode_=None, sysOpXcp_=None, xcpTraceback_=None, unhVmoBaseXcp_=None,
                logApiOpOption_=None):
        RecordingDirector.seen.append((logType_, msg_, errCode_, logApiOpOption_))
        return super()._AddLog(logType_, msg_, errCode_, sysOpXcp_, xcpTraceback_, unhVmoBaseXcp_, logApiOpOption_)


def test_logging_reaches_the_intake_of_a_subclass(delegate):
    d = RecordingDirector(delegate, startup_setup())
    RecordingDirector.seen.clear()
    try:
        assert _AbsLogDirector.GetInstance() is d
        logapi._LogWarning("careful")
        logapi._XLogErrorEC(Code.UE_00212, "refused")
        assert RecordingDirector.seen == [(T.WNG, "careful", None, None),
                                          (T.XERR, "refused", Code.UE_00212, None)]
    finally:
        d.CleanUp()


class FailingDirector(_LogDirector):
    def _AddLog(self, logType_, msg_=None, errCode_=None, sysOpXcp_=None, xcpTraceback_=None, unhVmoBaseXcp_=None,
                logApiOpOption_=None):
        raise RuntimeError("intake broken")


def test_an_intake_override_that_raises_never_fails_the_logging_call(delegate, monkeypatch):
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)
    d = FailingDirector(delegate, startup_setup())
    try:
        assert logapi._LogWarning("careful") is None
        assert [type(u.exc_value) for u in unraisable] == [RuntimeError]
    finally:
        d.CleanUp()


def test_injection_releases_the_published_director(delegate):
    d = _LogDirector._GetInstance(delegate, startup_setup())
    _LogDirector._DepInjection(_EDepInjCmd.eDeInject)
    assert _AbsLogDirector.GetInstance() is None
    assert not d.isValid and not d._PcIsLcDelegateSet()


def test_a_director_without_face_gets_one_for_python(delegate):
    assert _LogDirector._GetInstance(delegate, startup_setup()) is not None  # this face is dropped at once
    gc.collect()
    again = _AbsLogDirector.GetInstance()
    assert isinstance(again, _LogDirector) and again.isValid
    assert again._PcGetLcDelegate() is delegate
    again.CleanUp()
    assert _AbsLogDirector.GetInstance() is None


@pytest.mark.parametrize("lcCall,dashes", [pytest.param(False, False, id="logging-interface"),
                                           pytest.param(True, True, id="lifecycle")])
def test_summary_counts_what_was_logged(director, capsys, lcCall, dashes):
    director._AddLog(T.ERR, "counted", Code.VFE_00001)
    capsys.readouterr()
    assert director._PrintSummary(lcCall) is None
    printed = capsys.readouterr().out
    assert "error: 1" in printed
    assert ("-" * 80 in printed) is dashes


def test_delegate_information_without_a_task_is_released_and_unused(director, delegate, capsys):
    class NoTask:
        curTaskInfo = fwHubInfo = None

        def CleanUp(self):
            delegate.releases += 1

    delegate._PxyGetCurProxyInfo = NoTask
    capsys.readouterr()
    assert director._AddLog(T(-T.ERR.value), "no task") is None
    assert delegate.releases == 1 and "no task" in capsys.readouterr().out
