"""The error handler as the runnable and the framework task use it from Python: set-up
through the owner's queries, filing, the callback a subclass replaces, the stored list
of foreign fatal errors kept in place, and the handling of escaped exceptions."""
import pytest

from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ILcDelegate
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _EErrorImpact as I
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogType as T
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as X
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as E
from velmorrte._zoln._rfw.fwssys.fwerrh.logs import vmoexception as vx
from velmorrte._zoln._rfw.fwssys.fwerrh.logs.errorjournal import _ErrorJournal
from velmorrte._zoln._rfw.fwssys.fwerrh.pcfaulthandler import _EPcFaultHandlerCBID as CB
from velmorrte._zoln._rfw.fwssys.fwerrh.pcfaulthandler import _PcErrorBin, _PcFaultHandler, _PcFEBinTable

SELF, OTHER = 7, 9


class Emblem:
    def __init__(self, listener=False, hub=False):
        self.dtaskUID, self.dtaskName = SELF, "Task_7"
        self.hasForeignErrorListnerTaskRight, self.isFwHub = listener, hub


class Delegate(_ILcDelegate):
    def __init__(self):
        super().__init__(1)

    def _PxyIsLcDelegateModeShutdown(self):
        return False

    def _PxyHasLcAnyFailureState(self):
        return False


class Owner(_PcFaultHandler):
    """A running task that answers the handler's queries and records its callbacks."""
    taskError = xrNumber = 1
    isAborting = _isInvalid = _isInLcCeaseMode = isFailed = isCanceling = False
    isRunning = True

    def __init__(self, listener=False):
        super().__init__()
        self.taskEmblem = Emblem(listener)
        self.stored = []
        self.calls = []

    def _GetStoredFFEsList(self):
        return self.stored

    def _UpdateSFFEsPS(self):
        self.stored[:] = [e for e in self.stored if e.isPendingResolution]

    def _ProcErrorHandlerCallback(self, cbID_, curFE_=None, lstFFE_=None):
        self.calls.append((cbID_, curFE_, lstFFE_))
        return X.eStopOrNOK


def entry(task, uid, fatal=True):
    e = _ErrorJournal(T.FTL if fatal else T.ERR, 5, taskName_="t", taskID_=task, shortMsg_="m")
    e._Adapt(uniqueID_=uid)
    e._SetErrorImpact(I.eByFatalError if fatal else I.eByUserError)
    return e


@pytest.fixture
def owner():
    o = Owner(listener=True)
    o._SetUpPcEH(_Mutex())
    o._PcSetLcDelegate(Delegate())
    yield o
    o.CleanUp()


def test_reasons_are_framework_integer_members():
    assert [(m.name, m.value) for m in CB] == [("eAbortTaskDueToUnexpectedCall", 3041), ("eProcessFwHubLcFailure", 3052),
                                               ("eProcessObservedForeignFatalErrors", 3061),
                                               ("eAbortTaskDueToLcFailure", 3071)]
    assert CB.eProcessFwHubLcFailure.compactName == "ProcessFwHubLcFailure"


def test_not_set_up_answers_none_and_abort(reported):
    h = Owner()
    assert (h._isForeignErrorListener, h._curOwnError, h._ToString(), h._AddError(entry(SELF, 1)), h._ProcErrors()) == \
        (None, None, None, False, X.eAbortOrFailed)
    assert reported() == []


@pytest.mark.parametrize("ma", [pytest.param(None, id="none"), pytest.param(object(), id="no-mutex")])
def test_set_up_refuses_what_is_no_mutex(ma, reported):
    h = Owner()
    h._SetUpPcEH(ma)
    assert h._isForeignErrorListener is None
    assert reported() != []  # the type check reports the misuse itself


def test_set_up_without_emblem_reports(reported, codes):
    h = Owner()
    h.taskEmblem = None
    h._SetUpPcEH(_Mutex())
    assert reported() == codes(E.VFE_00499) and h._isForeignErrorListener is None


def test_own_fatal_error_goes_to_the_subclass_callback(owner):
    e = entry(SELF, 1)
    assert owner._AddError(e) and owner._curOwnError is e
    assert owner._ProcErrors() == X.eStopOrNOK
    assert owner.calls == [(CB.eAbortTaskDueToLcFailure, e, None)]


def test_changed_foreign_set_is_told_once_and_the_stored_list_is_emptied_in_place(owner):
    a = entry(OTHER, 1)
    assert owner._AddError(a)
    stored = owner.stored
    stored.append(entry(11, 2))
    assert owner._ProcErrors(bCheckForFEOnly_=True) == X.eStopOrNOK
    assert owner.calls == [(CB.eProcessObservedForeignFatalErrors, None, [a])]
    assert owner.stored is stored and stored == []


class EmblemFault:
    """A descriptor for the owner's taskEmblem that raises `fault` on its next read (once)."""

    def __set_name__(self, owner_, name_):
        self.name = "_" + name_

    def __get__(self, obj_, type_=None):
        fault, obj_.fault = obj_.fault, None
        if fault is not None:
            raise fault
        return getattr(obj_, self.name)

    def __set__(self, obj_, value_):
        setattr(obj_, self.name, value_)


class FaultyOwner(Owner):
    fault = None
    taskEmblem = EmblemFault()


@pytest.mark.parametrize("fault, codes_, booked", [
    pytest.param(KeyboardInterrupt(), [], True, id="keyboard-interrupt-is-booked"),
    pytest.param(RuntimeError("boom"), [E.VFE_00968], False, id="other-exception-is-reported"),
])
def test_exception_while_reading_the_emblem_ends_the_filing(reported, codes, fault, codes_, booked):
    h = FaultyOwner(listener=True)
    h._SetUpPcEH(_Mutex())
    before = _FwSSCommon._LastBookedKBI()
    e = entry(SELF, 1)
    reported()
    h.fault = fault
    assert h._AddError(e) is False
    assert reported() == codes(*codes_)
    assert h._curOwnError is None, "nothing is filed"
    kbi = _FwSSCommon._LastBookedKBI()
    assert (kbi != before and kbi is not None and e.shortMessage in kbi) is booked
    h.CleanUp()


def test_plain_owner_callback_reports_and_aborts(reported, codes):
    class Plain(Owner):
        _ProcErrorHandlerCallback = _PcFaultHandler._ProcErrorHandlerCallback

    h = Plain()
    h._SetUpPcEH(_Mutex())
    h._PcSetLcDelegate(Delegate())
    assert h._AddError(entry(SELF, 1))
    reported()
    assert h._ProcErrors() == X.eAbortOrFailed
    assert reported() == codes(E.VFE_00487)
    h.CleanUp()


def test_text_names_the_task_and_has_the_foreign_part(owner):
    text = owner._ToString()
    assert text.startswith("PcFaultHandler[Task_7]: -") and "Foreign error bins" in text
    assert str(owner) == text


class LogXcp(vx._VmoException):
    def __init__(self, uid, task):
        super().__init__(vx._EVmoXcpType.eLogAnomaly, "log")
        self.uid, self.task = uid, task

    @property
    def _uniqueID(self):
        return self.uid

    @property
    def _taskID(self):
        return self.task


@pytest.mark.parametrize("make_xcp, own, answer, reports", [
    pytest.param(lambda: ValueError("x"), None, False, [E.VFE_00491], id="native-unwrapped"),
    pytest.param(lambda: vx._VmoBaseException(KeyError("k")), None, True, None, id="wrapped-native"),
    pytest.param(lambda: LogXcp(1, OTHER), None, False, [E.VFE_00495], id="other-task"),
    pytest.param(lambda: LogXcp(1, SELF), None, False, [E.VFE_00496], id="no-current-error"),
    pytest.param(lambda: LogXcp(1, SELF), (1, False), False, [], id="same-unique-id"),
    pytest.param(lambda: LogXcp(1, SELF), (2, True), False, [], id="other-fatal-error"),
    pytest.param(lambda: LogXcp(1, SELF), (2, False), False, [E.VFE_00497], id="other-non-fatal-error"),
])
def test_unhandled_exception(owner, make_xcp, own, answer, reports, reported, codes):
    if own is not None:
        assert owner._AddError(entry(SELF, own[0], fatal=own[1]))
    xcp = make_xcp()
    reported()
    assert owner._ProcUnhandledXcp(xcp) is answer
    if reports is not None:
        assert reported() == codes(*reports)


def test_unhandled_exception_before_set_up_is_silent(reported):
    assert Owner()._ProcUnhandledXcp(vx._VmoBaseException(KeyError("k"))) is False
    assert reported() == []


# ---- The error bins

R = _PcErrorBin._EErrBinOpResult


@pytest.mark.parametrize("name, value, success, duplicate", [
    pytest.param("eErrBinOpResultOverwriteError", -4, False, False, id="overwrite"),
    pytest.param("eErrBinOpResultDuplicateInsertion", -3, False, True, id="duplicate"),
    pytest.param("eErrBinOpResultInvalidObject", -2, False, False, id="invalid"),
    pytest.param("eErrBinOpResultImplError", -1, False, False, id="impl-error"),
    pytest.param("eErrBinOpResultSuccess", 0, True, False, id="success"),
    pytest.param("eErrBinOpResultEntryAdded", 1, True, False, id="added"),
])
def test_bin_results_and_their_queries(name, value, success, duplicate):
    member = getattr(R, name)
    assert member == value and member.isErrBinOpResultSuccess is success
    assert member.isErrBinOpResultFailed is (not success)
    assert member.isErrBinOpResultDuplicateInsertionError is duplicate


@pytest.mark.parametrize("owner, with_mutex, code", [
    pytest.param("seven", True, "VFE_00511", id="owner-not-an-integer"),
    pytest.param(7, False, "VFE_00512", id="no-mutex"),
])
def test_a_table_made_of_bad_arguments_is_invalid(reported, codes, owner, with_mutex, code):
    reported()
    table = _PcFEBinTable(owner, _Mutex() if with_mutex else None)
    assert reported() == codes(getattr(E, code))
    assert (table.ownerTaskID, table.feeBinTableSize, table.isEmpty, table.GetAllPending()) == (None, 0, True, None)
    assert table.AddForeginErrorEntry(None) == R.eErrBinOpResultInvalidObject
    assert reported() == codes(E.VFE_00514)


def test_a_fresh_table_has_no_bins_and_a_bin_without_a_registrable_entry_is_invalid():
    table = _PcFEBinTable(7, _Mutex())
    assert (table.ownerTaskID, table.feeBinTableSize, table.isEmpty, table.GetAllPending()) == (7, 0, True, None)
    empty = _PcErrorBin(7, 7, _Mutex(), None)
    assert (empty.ownerTaskID, empty.binTaskID, empty.currentError, empty.isForeignBin) == (None, None, None, False)
    assert empty.SetCurrentError(None) == R.eErrBinOpResultInvalidObject
    assert _PcErrorBin._IsRegistrableEE(7, None) is False
    table.CleanUp()
    assert table.ownerTaskID is None
