"""The error entry as Python code sees it: construction with its code checks and
reports, the impact queries, setting and updating the impact under the entry's mutex,
binding a task, cloning, locking and clean-up."""
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _EErrorImpact, _ELogType, _LogErrorCode
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logitem import _LogItem
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwerrh.logs.errorjournal import _ErrorJournal

T = _ELogType
I = _EErrorImpact
ANON = _LogErrorCode._GetAnonymousErrorCode()
WAIT = 10  # seconds: the bound of every wait on a test thread


class Task:
    def __init__(self, valid=True):
        self.isValid = valid
        self.dtaskName = "Worker"
        self.dtaskUID = 1234


@pytest.mark.parametrize("log_type, code, valid, expected_code, report", [
    pytest.param(T.ERR, None, True, ANON, [], id="err-anonymous"),
    pytest.param(T.FTL_IE, -32800, True, -32800, [], id="fatal-negative-code"),
    pytest.param(T.ERR, 0, True, None, [Code.VFE_00430], id="invalid-code"),
    pytest.param(T.ERR, "x", True, None, [Code.VFE_00430], id="text-code"),
    pytest.param(T.WNG, 5, False, None, [Code.VFE_00429], id="warning-type"),
    pytest.param(42, 5, False, None, [Code.VFE_00429], id="no-log-type"),
])
def test_construction_checks_type_and_code(log_type, code, valid, expected_code, report, reported, codes):
    e = _ErrorJournal(log_type, code)
    assert e.isValid is valid
    assert e.errorCode == expected_code
    assert reported() == codes(*report)
    assert e.isAnonymousError is (expected_code == ANON)


def test_api_type_with_a_text_code_is_the_callers_error(capsys):
    capsys.readouterr()
    e = _ErrorJournal(T.XERR, "oops")
    out = capsys.readouterr().out
    assert e.isValid and e.errorCode is None
    assert str(Code.UE_00260.toSInt) in out or str(Code.UE_00260.toInt) in out
    assert "str" in out and "oops" in out


def test_skipped_setup_is_silent_and_invalid(reported):
    e = _ErrorJournal(T.ERR, 7, doSkipSetup_=True)
    assert e.isInvalid and e.errorCode is None
    assert reported() == []


@pytest.mark.parametrize("code, text", [
    pytest.param(-32800, "-32800", id="negative"),
    pytest.param(17, "17", id="positive"),
    pytest.param(None, None, id="anonymous"),
])
def test_code_as_text(code, text):
    assert _ErrorJournal(T.ERR, code)._errorCode2String == text


@pytest.mark.parametrize("impact, has, has_no, frc", [
    pytest.param(None, False, True, False, id="not-set"),
    pytest.param(I.eNoImpact, False, True, False, id="no-impact"),
    pytest.param(I.eNIBySharedCleanup, False, True, False, id="shared-cleanup"),
    pytest.param(I.eNIByFrcLinkage, False, True, True, id="frc-linkage"),
    pytest.param(I.eNIByFrcLinkageDueAbortCmd, False, True, True, id="frc-linkage-abort"),
    pytest.param(I.eByUserError, True, False, False, id="user-error"),
    pytest.param(I.eByFatalError, True, False, False, id="fatal-error"),
    pytest.param(I.eByAbortCmd, True, False, False, id="abort-cmd"),
])
def test_impact_queries(impact, has, has_no, frc):
    e = _ErrorJournal(T.ERR, 5)
    if impact is not None:
        e._SetErrorImpact(impact)
    assert (e.hasErrorImpact, e.isPendingResolution, e.hasNoErrorImpact, e.hasNoImpactByFrcLinkage) == \
        (has, has, has_no, frc)
    assert e.errorImpact == impact


def test_first_impact_is_set_once(reported, codes):
    e = _ErrorJournal(T.ERR, 5)
    e._SetErrorImpact(I.eNoImpact)
    e._SetErrorImpact(I.eByUserError)
    assert reported() == codes(Code.VFE_00425)
    assert e.errorImpact == I.eNoImpact and not e.hasErrorImpact


@pytest.mark.parametrize("argument, code", [
    pytest.param(3832, Code.VFE_00424, id="plain-integer"),
    pytest.param(None, Code.VFE_00424, id="none"),
])
def test_impact_must_be_a_member(argument, code, reported, codes):
    e = _ErrorJournal(T.ERR, 5)
    e._SetErrorImpact(argument)
    assert reported() == codes(code)
    assert e.errorImpact is None


def test_second_set_with_a_mutex_is_refused_and_keeps_the_first(reported, codes):
    m1, m2 = _Mutex(), _Mutex()
    e = _ErrorJournal(T.ERR, 5)
    e._SetErrorImpact(I.eByUserError, m1)
    assert e._isShared and reported() == []
    e._SetErrorImpact(I.eByFatalError, m2)
    assert reported() == codes(Code.VFE_00425)
    assert e._LockInstance() is m1
    m1.Give()


@pytest.mark.parametrize("current, argument, result", [
    pytest.param(I.eByAbortCmd, I.eNIByFrcLinkage, I.eNIByFrcLinkageDueAbortCmd, id="abort-keeps-cause"),
    pytest.param(I.eByAbortCmd, I.eNIByFrcLinkageDueAbortCmd, I.eNIByFrcLinkageDueAbortCmd, id="abort-due"),
    pytest.param(I.eByAbortCmd, I.eByUserError, I.eByUserError, id="abort-other"),
    pytest.param(I.eByFatalError, I.eNIByFrcLinkage, I.eNIByFrcLinkage, id="fatal-to-frc"),
    pytest.param(I.eNoImpact, I.eByAbortCmd, I.eByAbortCmd, id="towards-more"),
])
def test_update_rules(current, argument, result):
    e = _ErrorJournal(T.ERR, 5)
    e._SetErrorImpact(current)
    e._UpdateErrorImpact(argument)
    assert e.errorImpact == result


@pytest.mark.parametrize("prepare, argument, code", [
    pytest.param(False, I.eByUserError, Code.VFE_00428, id="no-impact-yet"),
    pytest.param(True, 7, Code.VFE_00427, id="not-a-member"),
])
def test_update_refusals(prepare, argument, code, reported, codes):
    e = _ErrorJournal(T.ERR, 5)
    if prepare:
        e._SetErrorImpact(I.eNoImpact)
    reported()
    e._UpdateErrorImpact(argument)
    assert reported() == codes(code)


def test_clone_copies_code_impact_and_task_but_not_the_mutex():
    task = Task()
    e = _ErrorJournal(T.ERR, 5, shortMsg_="m")
    e._SetErrorImpact(I.eByUserError, _Mutex())
    e._SetTaskInstance(task)
    c = e.Clone()
    assert type(c) is _ErrorJournal
    assert c.isClone and not e.isClone
    assert (c.uniqueID, c.errorCode, c._taskInstance, c.errorImpact) == (e.uniqueID, 5, task, I.eByUserError)
    assert not c._isShared and e._isShared
    c._UpdateErrorImpact(I.eNoImpact)
    assert e.errorImpact == I.eByUserError


def test_clone_of_an_entry_without_code_has_none():
    e = _ErrorJournal(T.ERR, 0)
    assert e.Clone().errorCode is None


def test_invalid_entry_gives_no_clone_and_no_lock():
    e = _ErrorJournal(T.WNG)
    assert e._Clone() is None and e._LockInstance() is None


def test_lock_instance_takes_the_mutex_reentrantly():
    m = _Mutex()
    e = _ErrorJournal(T.ERR, 5)
    assert e._LockInstance() is None
    e._SetErrorImpact(I.eByFatalError, m)
    got = e._LockInstance()
    assert got is m
    assert e.isPendingResolution  # takes it again on this thread
    e._UpdateErrorImpact(I.eNIByFrcLinkage)
    assert got.Give()


def test_impact_change_waits_for_the_holder():
    m = _Mutex()
    e = _ErrorJournal(T.ERR, 5)
    e._SetErrorImpact(I.eByFatalError, m)
    held = e._LockInstance()
    done = threading.Event()

    def update():
        e._UpdateErrorImpact(I.eNoImpact)
        done.set()

    t = threading.Thread(target=update)
    t.start()
    assert not done.wait(0.2)
    assert e.errorImpact == I.eByFatalError
    held.Give()
    assert done.wait(WAIT)
    t.join(WAIT)
    assert e.errorImpact == I.eNoImpact


@pytest.mark.parametrize("task, adapt, stamped", [
    pytest.param(Task(), True, True, id="valid-adapted"),
    pytest.param(Task(valid=False), True, False, id="invalid-task"),
    pytest.param(Task(), False, False, id="not-adapted"),
])
def test_set_task_instance(task, adapt, stamped):
    e = _ErrorJournal(T.ERR, 5, taskName_="Reporter", taskID_=9)
    e._SetTaskInstance(task, adapt)
    assert e._taskInstance is task
    assert (e.dtaskName, e.dtaskUID) == (("Worker", 1234) if stamped else ("Reporter", 9))


def test_invalid_entry_binds_nothing_but_stores_an_impact():
    e = _ErrorJournal(T.WNG)
    e._SetTaskInstance(Task())
    e._MakeClone(I.eByUserError, Task())
    assert e._taskInstance is None and not e.isClone
    e._SetErrorImpact(I.eByUserError)
    assert e.errorImpact == I.eByUserError and not e.hasErrorImpact


def test_clean_up_clears_everything_once():
    e = _ErrorJournal(T.ERR, 5)
    e._SetErrorImpact(I.eByFatalError)
    e._SetTaskInstance(Task())
    e.CleanUp()
    e.CleanUp()
    assert e.isInvalid
    assert (e.errorCode, e.errorImpact, e._taskInstance) == (None, None, None)
    assert e.hasNoErrorImpact and e._logAnomalyEnclosedBy is None


def test_clone_source_that_is_no_error_entry(reported, codes):
    e = _ErrorJournal(T.ERR, 5, cloneby_=_LogItem(T.ERR, shortMsg_="m"))
    assert e.isValid and e.errorCode == 5
    assert Code.VFE_00422.toSInt in reported()
