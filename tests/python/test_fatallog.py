"""The fatal entry as Python code sees it: its checks, the call stack text and its cut,
the wrapped exception, the clean-up permission with the two-step release of shared
entries and the forced release, cloning with and without a log exception, equality,
and the non-owning reference to its log exception."""
import gc

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _EErrorImpact, _ELogType
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwerrh.logs.errorjournal import _ErrorJournal, _FatalLog
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID as P
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore

T = _ELogType
I = _EErrorImpact
CUT_NOTE = _FwTDbCore.GetText(P.eLogMsg_ErrorJournal_TID_006)
MARKER = _FwTDbCore.GetText(P.eLogMsg_ErrorJournal_TID_005).split()[0]


class Wrapped:
    """A stand-in for a wrapped foreign exception: counts its clones and clean-ups."""
    def __init__(self):
        self.clones, self.cleanups = [], 0

    def Clone(self):
        c = Wrapped()
        self.clones.append(c)
        return c

    def CleanUp(self):
        self.cleanups += 1


class Carrier(Exception):
    """A stand-in for a log exception that carries an entry."""
    def __init__(self, entry=None, nested=None):
        super().__init__()
        self._enclosedFatalEntry = entry
        self._nestedLogXcp = nested
        if entry is not None:
            entry._SetLogAnomaly(self)

    def Clone(self):
        clone = Carrier(self._enclosedFatalEntry._Clone(True))
        self.clones.append(clone)  # the entry refers back without owning: someone must hold it
        return clone

    @property
    def clones(self):
        return self.__dict__.setdefault("_clones", [])


@pytest.mark.parametrize("kwargs, valid, report", [
    pytest.param(dict(logType_=T.FTL), True, [], id="plain"),
    pytest.param(dict(logType_=T.FTL_SOX), False, [Code.VFE_00432], id="sox-without-exception"),
    pytest.param(dict(logType_=T.XFTL_SOX), False, [Code.VFE_00432], id="api-sox-without-exception"),
    pytest.param(dict(logType_=T.FTL_SOX, vmoBaseXcp_=Wrapped()), True, [], id="sox-with-exception"),
    pytest.param(dict(logType_=T.FTL, cloneby_=_ErrorJournal(T.ERR, 5)), False, [Code.VFE_00431],
                 id="clone-of-error-entry"),
])
def test_construction_checks(kwargs, valid, report, reported, codes):
    reported()
    e = _FatalLog(**kwargs)
    assert e.isValid is valid
    assert reported() == codes(*report)


def test_clone_of_an_invalid_entry_is_refused(reported, codes):
    source = _FatalLog(T.FTL_SOX)
    reported()
    assert _FatalLog(T.FTL, cloneby_=source).isInvalid
    assert reported() == codes(Code.VFE_00431)


def test_wrapped_exception_is_kept_only_for_the_sox_types():
    x = Wrapped()
    assert _FatalLog(T.FTL_SOX, vmoBaseXcp_=x)._causedBySystemException is x
    assert _FatalLog(T.FTL, vmoBaseXcp_=x)._causedBySystemException is None


def test_call_stack_is_the_callers_without_trailing_white_space():
    e = _FatalLog(T.FTL)
    assert "test_call_stack_is_the_callers" in e.callstack
    assert e.callstack == e.callstack.rstrip()
    assert not e.callstack.endswith(CUT_NOTE)


def test_call_stack_is_cut_after_the_outermost_marker_block():
    # A frame whose file name holds the marker word, called from here, calling on.
    namespace = {"_FatalLog": _FatalLog, "T": T}
    code = compile("def inner():\n    return _FatalLog(T.FTL)\ndef outer():\n    return inner()\n",
                   f"/x{MARKER}y/module.py", "exec")
    exec(code, namespace)
    e = namespace["outer"]()
    assert e.callstack.endswith(CUT_NOTE)
    assert "in outer" in e.callstack and "in inner" not in e.callstack


def test_clone_copies_stack_and_clones_the_wrapped_exception():
    x = Wrapped()
    e = _FatalLog(T.FTL_SOX, vmoBaseXcp_=x)
    e._SetErrorImpact(I.eByFatalError)
    e._SetCleanUpPermission(False)
    c = e._Clone(True)
    assert type(c) is _FatalLog and c.isClone
    assert c.callstack == e.callstack
    assert c._causedBySystemException is x.clones[0]
    assert c._logAnomalyEnclosedBy is None and c.errorImpact == I.eByFatalError
    c.CleanUp()
    assert c.isInvalid  # permitted, though its source is withheld


def test_clone_of_a_carried_entry_is_the_entry_of_a_new_log_exception():
    e = _FatalLog(T.FTL)
    carrier = Carrier(e)
    c = e.Clone()
    assert c is not e and c._logAnomalyEnclosedBy is carrier.clones[0]
    plain = e._Clone(True)
    assert plain._logAnomalyEnclosedBy is None


def test_withheld_entry_survives_clean_up_until_forced():
    x = Wrapped()
    e = _FatalLog(T.FTL_SOX, vmoBaseXcp_=x)
    e._SetCleanUpPermission(False)
    e.CleanUp()
    assert e.isValid
    e._ForceCleanUp()
    assert e.isInvalid and x.cleanups == 1


@pytest.mark.parametrize("value", [pytest.param(None, id="none"), pytest.param(0, id="zero"),
                                   pytest.param("no", id="text")])
def test_permission_takes_only_booleans(value):
    e = _FatalLog(T.FTL)
    e._SetCleanUpPermission(value)
    e.CleanUp()
    assert e.isInvalid


def test_shared_entry_is_released_in_two_steps():
    e = _FatalLog(T.FTL)
    e._SetErrorImpact(I.eByFatalError, _Mutex())
    e.CleanUp()
    assert e.isValid and e.errorImpact == I.eNIBySharedCleanup
    e.CleanUp()
    assert e.isInvalid


def test_forced_release_of_a_shared_withheld_entry_is_at_once():
    m = _Mutex()
    e = _FatalLog(T.FTL)
    e._SetErrorImpact(I.eByFatalError, m)
    e._SetCleanUpPermission(False)
    e._ForceCleanUp()
    assert e.isInvalid
    assert m.Take() and m.Give()  # given back


def test_release_keeps_the_log_exception():
    e = _FatalLog(T.FTL)
    carrier = Carrier(e)
    e.CleanUp()
    assert e.isInvalid and carrier._enclosedFatalEntry is e


@pytest.mark.parametrize("make_rhs, equal", [
    pytest.param(lambda e: e, True, id="itself"),
    pytest.param(lambda e: e.Clone(), False, id="clone-without-unique-id"),
    pytest.param(lambda e: _FatalLog(T.FTL, 5), False, id="distinct-same-contents"),
    pytest.param(lambda e: _ErrorJournal(T.ERR, 5), False, id="error-entry"),
    pytest.param(lambda e: None, False, id="none"),
])
def test_equality(make_rhs, equal):
    e = _FatalLog(T.FTL, 5)
    assert e._IsEqual(make_rhs(e)) is equal


def test_clone_of_a_stamped_entry_is_equal():
    e = _FatalLog(T.FTL, 5)
    e._Adapt(uniqueID_=4711)
    assert e._IsEqual(e.Clone())


def test_log_exception_is_not_kept_alive_by_its_entry():
    e = _FatalLog(T.FTL)
    carrier = Carrier(e, nested="inner")
    assert e._logAnomalyEnclosedBy is carrier and e._nestedLogXcp == "inner"
    carrier._enclosedFatalEntry = None
    del carrier
    gc.collect()
    assert e._logAnomalyEnclosedBy is None and e._nestedLogXcp is None


def test_detach_with_none():
    e = _FatalLog(T.FTL)
    carrier = Carrier(e)
    e._SetLogAnomaly(None)
    assert e._logAnomalyEnclosedBy is None and carrier is not None
