"""The log exceptions as Python code sees them: real exceptions carrying a fatal entry,
the seven kinds with their log types, construction checks in release mode, cloning,
equality, detaching, the text form and the explicit ownership of the entry."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _EErrorImpact, _ELogType
from velmorrte._zoln._rfw.fwssys.fwerrh.logs import loganomaly as L
from velmorrte._zoln._rfw.fwssys.fwerrh.logs.errorjournal import _ErrorJournal, _FatalLog
from velmorrte._zoln._rfw.fwssys.fwerrh.logs.vmoexception import _VmoBaseException, _VmoException

T = _ELogType
KIND_QUERIES = ["isFatalException", "isBadUseException", "isImplErrorException", "isNotImplementedException",
                "isSystemOperationErrorException", "isSystemOperationRaisedException", "isNestedErrorException"]


def sox(**kwargs):
    return L._LogAnomalySystemOpXCP(ValueError("v"), "traceback", **kwargs)


@pytest.mark.parametrize("make, log_type, api_type, query", [
    pytest.param(L._LogAnomalyFatal, T.FTL, T.XFTL, "isFatalException", id="fatal"),
    pytest.param(L._LogAnomalyBadUse, T.FTL_BU, T.FTL_BU, "isBadUseException", id="bad-use"),
    pytest.param(L._LogAnomalyImplError, T.FTL_IE, T.FTL_IE, "isImplErrorException", id="impl-error"),
    pytest.param(L._LogAnomalyNotImplemented, T.FTL_NIY, T.FTL_NIY, "isNotImplementedException", id="niy"),
    pytest.param(L._LogAnomalySystemOpERR, T.FTL_SOE, T.FTL_SOE, "isSystemOperationErrorException", id="soe"),
    pytest.param(lambda **kw: sox(**kw), T.FTL_SOX, T.XFTL_SOX, "isSystemOperationRaisedException", id="sox"),
])
def test_kinds_carry_their_log_type(make, log_type, api_type, query):
    x = make(shortMsg_="boom")
    assert isinstance(x, L._LogAnomaly) and isinstance(x, _VmoException) and isinstance(x, Exception)
    assert x._enclosedFatalEntry.logType == log_type
    assert [getattr(x, q) for q in KIND_QUERIES] == [q == query for q in KIND_QUERIES]
    assert make(bFwApiLog_=True)._enclosedFatalEntry.logType == api_type
    clone = x.Clone()
    assert type(clone) is type(x) and clone._isClone
    assert clone._enclosedFatalEntry is not x._enclosedFatalEntry


def test_exception_carries_its_entry_and_is_raised_as_one():
    x = L._LogAnomalyFatal(5, "Task", 3, "boom")
    entry = x._enclosedFatalEntry
    assert isinstance(entry, _FatalLog) and entry._logAnomalyEnclosedBy is x
    assert (x.errorCode, x.shortMessage, x.message, x.dtaskUID, x.dtaskName) == (5, "boom", "boom", 3, "Task")
    assert x.callstack == entry.callstack
    with pytest.raises(L._LogAnomaly) as caught:
        raise x
    assert caught.value is x


def test_system_exception_is_wrapped_and_cloned_from_the_own_entry():
    x = sox()
    assert isinstance(x._causedBySystemException, _VmoBaseException)
    clone = x.Clone()
    assert isinstance(clone._causedBySystemException, _VmoBaseException)
    assert clone._causedBySystemException is not x._causedBySystemException


@pytest.mark.parametrize("kwargs", [
    pytest.param(dict(initByFE_=_ErrorJournal(T.ERR, 5)), id="not-a-fatal-entry"),
    pytest.param(dict(initByFE_=_FatalLog(T.FTL_SOX)), id="invalid-entry"),
    pytest.param(dict(logType_=T.FTL_SOX), id="sox-without-exception"),
])
def test_refused_construction_leaves_no_entry(kwargs):
    x = L._LogAnomaly(**kwargs)
    assert x._enclosedFatalEntry is None and x.message == "-"
    assert not any(getattr(x, q) for q in KIND_QUERIES)
    assert x.Clone() is None and x.ToString() is None


def test_adopted_entry_is_not_released_with_the_exception():
    entry = _FatalLog(T.FTL, 7)
    x = L._LogAnomalyBadUse(initByFE_=entry)
    assert x._enclosedFatalEntry is entry and entry._logAnomalyEnclosedBy is x
    x.CleanUp()
    assert entry.isValid and x._enclosedFatalEntry is None


def test_own_entry_is_released_with_the_exception():
    x = L._LogAnomalyFatal(5)
    entry = x._enclosedFatalEntry
    x.CleanUp()
    assert entry.isInvalid


def test_clone_owns_its_entry():
    x = L._LogAnomalyImplError(5)
    clone = x.Clone()
    entry = clone._enclosedFatalEntry
    clone.CleanUp()
    assert entry.isInvalid and x._enclosedFatalEntry.isValid


@pytest.mark.parametrize("make", [pytest.param(lambda: L._LogAnomalyFatal(5, "Task", 3, "boom"), id="fatal"),
                                  pytest.param(sox, id="sox")])
def test_entry_clone_carries_the_new_log_exception(make):
    x = make()
    fe = x._enclosedFatalEntry
    clone = fe.Clone()
    carrier = clone._logAnomalyEnclosedBy
    assert isinstance(carrier, L._LogAnomaly) and carrier is not x and type(carrier) is type(x)
    assert carrier._enclosedFatalEntry is clone and clone._isClone
    assert fe._logAnomalyEnclosedBy is x
    clone.CleanUp()  # the clone's release lets its log exception go
    assert clone.isInvalid and clone._logAnomalyEnclosedBy is None


class CountedFatal(_FatalLog):
    """A fatal entry whose subclass clones it its own way."""
    calls = []

    def _Clone(self, bCalledByLogXcp_=False):
        CountedFatal.calls.append(bCalledByLogXcp_)
        return super()._Clone(bCalledByLogXcp_)


def test_exception_clones_its_entry_through_the_entry_subclass():
    entry = CountedFatal(T.FTL_BU, 7)  # held: the exception carries the entry, not its face
    x = L._LogAnomalyBadUse(initByFE_=entry)
    CountedFatal.calls.clear()
    clone = x.Clone()
    assert CountedFatal.calls == [True]
    assert clone._enclosedFatalEntry.isClone and clone._enclosedFatalEntry is not x._enclosedFatalEntry
    clone.CleanUp()


def test_detach_hands_the_entry_over():
    x = L._LogAnomalyFatal(5)
    entry = x._DetachEnclosedFatalEntry()
    assert entry._logAnomalyEnclosedBy is None and x._enclosedFatalEntry is None
    assert x._DetachEnclosedFatalEntry() is None
    x.CleanUp()
    assert entry.isValid


def test_invalid_entry_is_forgotten_without_release():
    entry = _FatalLog(T.FTL, 7)
    x = L._LogAnomalyFatal(initByFE_=entry)
    entry.CleanUp()
    assert x._enclosedFatalEntry is None and x.shortMessage is None and not x.isFatalException


@pytest.mark.parametrize("make_rhs, equal", [
    pytest.param(lambda x: x, True, id="itself"),
    pytest.param(lambda x: L._LogAnomalyFatal(5), False, id="distinct"),
    pytest.param(lambda x: ValueError(), False, id="foreign"),
    pytest.param(lambda x: None, False, id="none"),
])
def test_equality(make_rhs, equal):
    x = L._LogAnomalyFatal(5)
    assert (x == make_rhs(x)) is equal


def test_exceptions_without_entry_are_equal():
    assert L._LogAnomaly(logType_=T.FTL_SOX) == L._LogAnomaly(logType_=T.FTL_SOX)


@pytest.mark.parametrize("make", [
    pytest.param(lambda: L._LogAnomalyFatal(5, bFwApiLog_=True), id="xftl"),
    pytest.param(lambda: sox(bFwApiLog_=True), id="xftl-sox"),
    pytest.param(lambda: L._LogAnomaly(logType_=T.FTL_SOX), id="no-entry"),
])
def test_text_form_is_always_a_string(make):
    assert isinstance(str(make()), str)


def test_api_fatal_text_names_its_framework_kind():
    x = L._LogAnomalyFatal(5, shortMsg_="boom", bFwApiLog_=True)
    assert x.ToString().startswith(L._LogAnomalyFatal(5).ToString().split(":")[0])


def test_nested_error_takes_over_the_main_entry():
    main = L._LogAnomalyImplError(1, shortMsg_="main")
    main._enclosedFatalEntry._SetErrorImpact(_EErrorImpact.eByFatalError)
    inner = L._LogAnomalyFatal(2, shortMsg_="inner")
    n = L._LogAnomalyNestedError(main, inner)
    entry = n._enclosedFatalEntry
    assert entry is main._enclosedFatalEntry and entry._logAnomalyEnclosedBy is n
    assert entry.logType == T.FTL_NERR and main.isNestedErrorException
    assert n.shortMessage.startswith("_LogAnomalyNestedError") and n.message == "main"
    assert n._nestedLogXcp is inner and entry.errorImpact == _EErrorImpact.eByFatalError
    n.CleanUp()
    assert entry.isValid  # the main exception's to release
    clone = L._LogAnomalyNestedError(main, inner).Clone()
    assert type(clone) is L._LogAnomalyNestedError and clone._nestedLogXcp is not inner


@pytest.mark.parametrize("main, nested", [
    pytest.param(_FatalLog(T.FTL), L._LogAnomalyFatal(2), id="main-not-exception"),
    pytest.param(L._LogAnomaly(logType_=T.FTL_SOX), L._LogAnomalyFatal(2), id="main-without-entry"),
    pytest.param(L._LogAnomalyFatal(1), ValueError(), id="nested-not-log-exception"),
])
def test_nested_error_refusals_change_nothing(main, nested):
    n = L._LogAnomalyNestedError(main, nested)
    assert n._nestedLogXcp is None
    if isinstance(main, L._LogAnomaly) and main._enclosedFatalEntry is not None:
        assert main._enclosedFatalEntry.logType == T.FTL
