"""The deputy supervisor as Python code sees it: the transition ids, its refusals and
its state once the owner released it."""
import pytest

from lctasks import PASS
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcScope as L
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcssysenvoy import _LcSSysEnvoy
from velmorrte._zoln._rfw.fwssys.fwcore.ssdoverseer import _SSDeputySupervisor
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

T = _SSDeputySupervisor._ESingleScopeTransID


def test_transition_ids():
    assert [(m.name, m.value) for m in T] == [
        ("ePreIPC_2_Idle", -11001), ("eSemiIPC_2_PreIPC", -11002), ("eFullIPC_2_SemiIPC", -11003),
        ("eReEnter", 11000), ("eIdle_2_PreIPC", 11001), ("ePreIPC_2_SemiIPC", 11002), ("eSemiIPC_2_FullIPC", 11003)]


@pytest.mark.parametrize("config", [
    pytest.param(None, id="none"),
    pytest.param("a configuration", id="another-type"),
])
def test_configuration_of_another_type_is_refused(config, reported, codes):
    reported()
    s = _SSDeputySupervisor(PASS, config)
    assert isinstance(s, _LcSSysEnvoy)
    assert reported() == codes(Code.VFE_00002)
    assert (s.deputyID, s.numSubsystems, s._ToString()) == (None, 0, "")
    assert s.SwitchLcScope(L.ePreIPC, L.eIdle) is False
    assert reported() == []
