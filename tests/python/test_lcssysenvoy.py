"""The subsystem deputy base as Python code sees it: construction and its refusals,
the command a scope step derives, the state it records from a Python subclass's
answer (handed back unchanged), and the owner's release."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcScope as L
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcssysenvoy import _LcSSysEnvoy
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd as D, _ESubSysID, _FwIntEnum
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

PASS = 41
State = _LcSSysEnvoy._ELcSSysEnvoyState
CONFIG = object()


class Deputy(_LcSSysEnvoy):
    """Records each command it is handed and answers what the test set."""

    def __init__(self, answer=True, highest=L.ePreIPC):
        super().__init__(PASS, _ESubSysID.eLogging, highest)
        self.answer, self.handed = answer, []

    def _ProcDeputyCmd(self, tgtScope_, dinjCmd_, subsysCfg_):
        self.handed.append((tgtScope_, dinjCmd_, subsysCfg_))
        return self.answer


def test_state_enumeration():
    assert issubclass(State, _FwIntEnum) and State.__qualname__ == "_LcSSysEnvoy._ELcSSysEnvoyState"
    assert [(m.name, m.value) for m in State] == [("eSSysDFailed", -1), ("eIdle", 0), ("eInjected", 1),
                                                  ("eReInjected", 2), ("eDeInjected", 3)]
    assert State.eIdle.isIdle and State.eSSysDFailed.isSSysDFailed and not State.eInjected.isIdle


def test_new_deputy():
    d = Deputy()
    assert d.isDeputyIdle and not d.isDeputyFailed
    assert (d.deputyID, d.highestScope, d._deputyState) == (_ESubSysID.eLogging, L.ePreIPC, State.eIdle)
    assert d.ToString() == ""


@pytest.mark.parametrize("sid,highest,code", [
    pytest.param(101, L.ePreIPC, Code.VFE_00405, id="subsystem-no-member"),
    pytest.param(_ESubSysID.eLogging, L.eIdle, Code.VFE_00406, id="highest-idle"),
    pytest.param(_ESubSysID.eLogging, None, Code.VFE_00406, id="highest-none"),
])
def test_refused_construction(sid, highest, code, reported, codes):
    reported()
    d = _LcSSysEnvoy(PASS, sid, highest)
    assert reported() == codes(code)
    assert (d.deputyID, d.highestScope, d._deputyState) == (None, None, None)
    assert not d.isDeputyIdle and not d.isDeputyFailed
    assert d.ProcLcScopeUpdateRequest(L.ePreIPC, L.eIdle, CONFIG) is False


# (target, source, force re-injection, finalize, command handed, state after a true answer)
STEPS = [
    pytest.param(L.ePreIPC, L.eIdle, False, False, D.eInject, State.eInjected, id="idle-to-preipc"),
    pytest.param(L.eSemiIPC, L.ePreIPC, False, False, None, State.eIdle, id="above-highest"),
    pytest.param(L.eSemiIPC, L.ePreIPC, True, False, D.eReInject, State.eReInjected, id="above-highest-forced"),
    pytest.param(L.eIdle, L.ePreIPC, False, False, None, State.eIdle, id="down-while-idle"),
    pytest.param(L.ePreIPC, L.ePreIPC, True, True, D.eReInject, State.eReInjected, id="reentry-both-flags"),
    pytest.param(L.ePreIPC, L.ePreIPC, False, True, D.eFinalize, State.eIdle, id="reentry-finalize"),
    pytest.param(L.ePreIPC, L.ePreIPC, False, False, None, State.eIdle, id="reentry-nothing"),
]


@pytest.mark.parametrize("tgt,src,force,final,handed,state", STEPS)
def test_scope_steps(tgt, src, force, final, handed, state):
    d = Deputy(answer="yes")
    result = d.ProcLcScopeUpdateRequest(tgt, src, CONFIG, bForceReinject_=force, bFinalize_=final)
    assert d.handed == ([(tgt, handed, CONFIG)] if handed is not None else [])
    assert result == ("yes" if handed is not None else True)
    assert d._deputyState is state


def test_step_down_after_injection_and_a_false_answer():
    d = Deputy()
    assert d.ProcLcScopeUpdateRequest(L.ePreIPC, L.eIdle, CONFIG) is True
    d.answer = 0
    assert d.ProcLcScopeUpdateRequest(L.eIdle, L.ePreIPC, CONFIG) == 0
    assert d.handed[-1][1] is D.eDeInject and d.isDeputyFailed
    d.answer = True
    assert d.ProcLcScopeUpdateRequest(L.eIdle, L.ePreIPC, CONFIG) is True
    assert d._deputyState is State.eDeInjected


def test_scope_that_is_no_scope(reported, codes):
    d = Deputy()
    reported()
    assert d.ProcLcScopeUpdateRequest(L.ePreIPC, 0, CONFIG) is False
    assert reported() == codes(Code.VFE_00407)
    assert d.handed == [] and d.isDeputyIdle


def test_exception_of_the_override_passes_and_leaves_the_state():
    class Raising(Deputy):
        def _ProcDeputyCmd(self, tgtScope_, dinjCmd_, subsysCfg_):
            raise KeyError("deputy")

    d = Raising()
    with pytest.raises(KeyError):
        d.ProcLcScopeUpdateRequest(L.ePreIPC, L.eIdle, CONFIG)
    assert d.isDeputyIdle
    assert d.ProcLcScopeUpdateRequest(L.ePreIPC, L.ePreIPC, CONFIG) is True


def test_base_carries_out_nothing_and_succeeds():
    d = _LcSSysEnvoy(PASS, _ESubSysID.eSupervisor, L.eFullIPC)
    assert d.ProcLcScopeUpdateRequest(L.eSemiIPC, L.ePreIPC, None) is True
    assert d._deputyState is State.eInjected


def test_owner_release():
    d = Deputy()
    d.CleanUp()
    d.CleanUpByOwnerRequest(PASS + 1)
    assert d.deputyID is _ESubSysID.eLogging
    d.CleanUpByOwnerRequest(PASS)
    assert (d.deputyID, d.highestScope, d._deputyState) == (None, None, None)
    assert d.ProcLcScopeUpdateRequest(L.ePreIPC, L.eIdle, CONFIG) is False and d.handed == []
