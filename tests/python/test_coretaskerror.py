"""The task error holder as Python code sees it: construction with its checks, the
queries with the reset check, the clear, the text form, clean-up, and the
notification outcomes of both holder classes. Rows marked "mended" differ from the
plain reading of the holder's rules where those rules drop a failure silently."""
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.base.fwinvocable import _FwInvocable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.coretaskerror import _CoreTaskError, _TaskErrorExtended
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskemblem import _TaskEmblem
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _ETaskRightFlag as R, _ETaskType
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _EErrorImpact as I, _ELogType as T
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logitem import _LogItem
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwerrh.logs.errorjournal import _ErrorJournal, _FatalLog

TID, OTHER = 1002, 1003
PREFIX = "[TaskError][Tsk] "  # the prefix trimmed, the name, one space
WAIT = 5.0  # seconds: the bound of every wait on a test thread


def emblem(rights=R.eAppTask):
    return _TaskEmblem(taskName_="Tsk", taskID_=TID, threadUID_=1, taskType_=_ETaskType.eCoreTask, trMask_=rights)


def entry(impact=I.eByUserError, tid=TID, fatal=False):
    e = _FatalLog(T.FTL, 7, "Tsk", tid, "bad") if fatal else _ErrorJournal(T.ERR, 7, "Tsk", tid, "bad")
    if impact is not None:
        e._SetErrorImpact(impact)
    return e


class Callback:
    def __init__(self, answer=True, raises=None):
        self.got, self.answer, self.raises = [], answer, raises

    def __call__(self, errLog_):
        self.got.append(errLog_)
        if self.raises:
            raise self.raises
        return self.answer


@pytest.fixture
def cb():
    return Callback()


def holder(cls=_CoreTaskError, rights=R.eAppTask, callback=None):
    return cls(_Mutex(), emblem(rights), None if callback is None else _FwInvocable(callback))


def current(h, e):
    assert h._OnErrorNotification(e) is True
    return e


def test_a_new_holder(reported, cb):
    h = holder(callback=cb)
    assert reported() == []
    assert h.isErrorFree and h.ClearError() is True
    assert (h.currentErrorUniqueID, h.currentErrorShortMessage, h.currentErrorCode, h._currentErrorEntry) == (None,) * 4
    assert (h.dtaskUID, h.dtaskName) == (TID, "Tsk") and h.taskEmblem.dtaskUID == TID
    assert isinstance(h._apiMutex, _Mutex)
    assert h._ToString() == PREFIX + "None" == str(h)


@pytest.mark.parametrize("cls, rights, cbif, code", [
    pytest.param(_CoreTaskError, R.eDieXcpTarget, None, Code.VFE_00255, id="listener-without-callback"),
    pytest.param(_TaskErrorExtended, R.eDieXcpDelegateTarget, None, Code.VFE_00255, id="extended-without-callback"),
    pytest.param(_CoreTaskError, R.eAppTask, lambda: _FwInvocable(42), Code.VFE_00256, id="invalid-invocable"),
    pytest.param(_CoreTaskError, R.eAppTask, lambda: print, Code.VFE_00256, id="not-an-invocable"),
    pytest.param(_CoreTaskError, R.eAppTask, lambda: (lambda f: (f.CleanUp(), f)[1])(_FwInvocable(print)),
                 Code.VFE_00256, id="cleaned-up-invocable"),
])
def test_refused_construction(cls, rights, cbif, code, reported):
    h = cls(_Mutex(), emblem(rights), None if cbif is None else cbif())
    assert reported() == [code.toSInt]
    assert h.isErrorFree and h.ClearError() is False
    assert h._apiMutex is None and h.taskEmblem is None and h._ToString() is None


@pytest.mark.parametrize("ma, tb", [
    pytest.param(lambda: threading.RLock(), emblem, id="host-lock"),
    pytest.param(_Mutex, lambda: "Tsk", id="no-emblem"),
])
def test_refused_arguments_are_reported_by_the_checks(ma, tb, reported):
    h = _CoreTaskError(ma(), tb())
    assert reported() == [Code.FE_00103.toSInt]
    assert h._apiMutex is None and not h.isUserError


def test_no_callback_without_the_right_is_accepted(reported):
    h = holder()
    e = entry()
    assert h._OnErrorNotification(e) is False  # no callback: the answer is false, the entry current
    assert reported() == [] and h._currentErrorEntry is e


def test_user_error_and_its_clear(cb):
    h = holder(callback=cb)
    e = current(h, entry())
    assert cb.got == [e]
    assert h.isUserError and not h.isFatalError and not h.isErrorFree
    assert h.currentErrorUniqueID == e.uniqueID and h.currentErrorShortMessage == e.shortMessage
    assert h.currentErrorCode == e.errorCode and h._ToString() == PREFIX + e.ToString()
    assert h.ClearError() is True
    assert h.isErrorFree and e._bCleanedUp


def test_fatal_error_stays(cb):
    h = holder(callback=cb)
    e = current(h, entry(I.eByFatalError, fatal=True))
    assert h.isFatalError and h.isNoImpactFatalErrorByFrcLinkage
    assert h.ClearError() is False  # with a warning, which release mode keeps off the console
    assert h._currentErrorEntry is e and not e._bCleanedUp


@pytest.mark.parametrize("fatal, linkage", [
    pytest.param(True, I.eNIByFrcLinkage, id="fatal-linked"),
    pytest.param(True, I.eNIByFrcLinkageDueAbortCmd, id="fatal-linked-abort"),
    pytest.param(False, I.eNIByFrcLinkage, id="user-linked"),
])
def test_linked_entries_stay_current(fatal, linkage, cb):
    h = holder(callback=cb)
    e = current(h, entry(I.eByFatalError if fatal else I.eByUserError, fatal=fatal))
    e._UpdateErrorImpact(linkage)
    assert not h.isErrorFree and not h.isUserError and not h.isFatalError
    assert h.isNoImpactFatalErrorByFrcLinkage is fatal
    assert h.ClearError() is (not fatal)
    assert h.isErrorFree is (not fatal)


@pytest.mark.parametrize("spoil", [
    pytest.param(lambda e: e._UpdateErrorImpact(I.eNIByLogTypePrecedence), id="impact-lowered"),
    pytest.param(lambda e: e.CleanUp(), id="cleaned-up-elsewhere"),
])
def test_reset_check_drops_a_stale_entry(spoil, cb):
    h = holder(callback=cb)
    e = current(h, entry())
    spoil(e)
    assert h.isErrorFree and h.currentErrorCode is None and h._currentErrorEntry is None


def test_clean_up_with_a_fatal_entry(cb, capsys):
    f = _FwInvocable(cb)
    h = _CoreTaskError(_Mutex(), emblem(), f)
    e = current(h, entry(I.eByFatalError, fatal=True))
    capsys.readouterr()
    h.CleanUp()
    h.CleanUp()
    assert capsys.readouterr().out == ""
    assert not e._bCleanedUp and not f.isValid
    assert h.isErrorFree and h.ClearError() is False and h._currentErrorEntry is None and h.dtaskUID is None


def test_prefix_of_an_invalid_emblem():
    e = emblem()
    h = _CoreTaskError(_Mutex(), e)
    e.CleanUp()
    assert h._ToString() == "[TaskError] None"


# ---- Notification outcomes.

def test_a_new_user_error_supersedes_the_current_one(cb):
    h = holder(callback=cb)
    old = current(h, entry())
    new = current(h, entry())
    assert old.errorImpact is I.eNIByLogTypePrecedence and not old._bCleanedUp
    assert h._currentErrorEntry is new and cb.got == [old, new]


def test_a_fatal_current_error_refuses_further_ones(cb, reported):
    h = holder(callback=cb)
    fatal = current(h, entry(I.eByFatalError, fatal=True))
    reported()
    assert h._OnErrorNotification(entry()) is False
    assert reported() == [Code.VFE_00260.toSInt]
    assert h._currentErrorEntry is fatal and cb.got == [fatal]


# (holder class, rights, entry, result, reported codes, becomes current, reaches the callback)
OUTCOMES = [
    pytest.param(_CoreTaskError, R.eAppTask, lambda: entry(I.eNoImpact), False, [Code.VFE_00258], False, False,
                 id="own-without-impact"),
    pytest.param(_CoreTaskError, R.eAppTask, lambda: entry(None), False, [Code.VFE_00258], False, False,
                 id="own-impact-unset"),
    pytest.param(_CoreTaskError, R.eAppTask, lambda: entry(tid=OTHER), False, [Code.VFE_00259], False, False,
                 id="plain-holder-foreign"),
    pytest.param(_CoreTaskError, R.eAppTask, lambda: None, False, [Code.VFE_00257], False, False,
                 id="plain-holder-none"),
    pytest.param(_CoreTaskError, R.eAppTask, lambda: _LogItem(T.ERR), False, [Code.VFE_00257], False, False,
                 id="plain-holder-log-item"),
    pytest.param(_TaskErrorExtended, R.eDieXcpTarget, lambda: entry(tid=OTHER), True, [], False, True,
                 id="extended-foreign"),
    pytest.param(_TaskErrorExtended, R.eAppTask, lambda: entry(tid=OTHER), False, [Code.VFE_00262], False, False,
                 id="extended-without-right"),
    pytest.param(_TaskErrorExtended, R.eDieXcpTarget, lambda: entry(I.eNoImpact, tid=OTHER), False,
                 [Code.VFE_00258], False, False, id="extended-foreign-without-impact"),
    pytest.param(_TaskErrorExtended, R.eDieXcpTarget, lambda: entry(), True, [], True, True, id="extended-own"),
    pytest.param(_TaskErrorExtended, R.eDieXcpTarget, lambda: None, False, [], False, False, id="extended-none"),
    pytest.param(_TaskErrorExtended, R.eDieXcpTarget, lambda: _LogItem(T.ERR), False, [], False, False,
                 id="extended-log-item"),
]


@pytest.mark.parametrize("cls, rights, make, result, codes_, becomes_current, called", OUTCOMES)
def test_notification_outcomes(cls, rights, make, result, codes_, becomes_current, called, cb, reported):
    h = holder(cls, rights, cb)
    e = make()
    reported()
    assert h._OnErrorNotification(e) is result
    assert reported() == [c.toSInt for c in codes_]
    assert h.isErrorFree is (not becomes_current)
    assert h._currentErrorEntry is (e if becomes_current else None)
    assert cb.got == ([e] if called else [])


def test_foreign_errors_do_not_take_the_mutex(cb):
    h = holder(_TaskErrorExtended, R.eDieXcpTarget, cb)
    e = entry(tid=OTHER)
    got, start = [], threading.Barrier(2, timeout=WAIT)

    def notify():
        start.wait()
        got.append(h._OnErrorNotification(e))

    assert h._apiMutex.Take()
    t = threading.Thread(target=notify)
    t.start()
    start.wait()
    t.join(WAIT)
    assert got == [True]
    assert h._apiMutex.Give()


@pytest.mark.parametrize("answer", [pytest.param(False, id="false"), pytest.param(None, id="none"),
                                    pytest.param("verdict", id="any-object")])
def test_the_callbacks_answer_comes_back_unchanged(answer):
    h = holder(callback=Callback(answer))
    assert h._OnErrorNotification(entry()) is answer


def test_a_raising_callback_is_reported(capsys):
    """mended: the callback's exception is reported through the plain logging."""
    cbk = Callback(raises=ValueError("boom"))
    h = holder(callback=cbk)
    e = entry()
    capsys.readouterr()
    assert h._OnErrorNotification(e) is False
    assert "boom" in capsys.readouterr().out
    assert h._currentErrorEntry is e and cbk.got == [e]


@pytest.mark.parametrize("xcp", [pytest.param(KeyboardInterrupt, id="interrupt"),
                                 pytest.param(SystemExit, id="exit")])
def test_an_interrupt_in_the_callback_leaves_after_the_mutex(xcp):
    """mended: an interrupt or exit is not swallowed; the mutex is given back first."""
    h = holder(callback=Callback(raises=xcp()))
    e = entry()
    with pytest.raises(xcp):
        h._OnErrorNotification(e)
    assert h._currentErrorEntry is e
    got = []
    t = threading.Thread(target=lambda: got.append(h.isErrorFree))
    t.start()
    t.join(WAIT)
    assert got == [False]


def test_notifications_after_clean_up(cb, reported):
    for cls, rights in ((_CoreTaskError, R.eAppTask), (_TaskErrorExtended, R.eDieXcpTarget)):
        h = holder(cls, rights, cb)
        h.CleanUp()
        reported()
        assert h._OnErrorNotification(entry()) is False
        assert h._OnErrorNotification(entry(tid=OTHER)) is False
        assert reported() == [] and cb.got == []


def test_the_callback_runs_under_the_mutex():
    seen = []
    h = None

    def callback(errLog_):
        t = threading.Thread(target=lambda: seen.append(h._apiMutex.TakeNowait()))
        t.start()
        t.join(WAIT)
        return True

    h = holder(callback=callback)
    assert h._OnErrorNotification(entry()) is True
    assert seen == [False]
