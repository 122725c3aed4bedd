"""The error ids of the process exchange and the run-time seed."""
import os
import pickle
import signal

import pytest

from velmorrte._zoln._rfw.fwssys.fwmp.pxs import pxsconsts
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsconsts import _EPxsTXErrorID as X, _PxsSeed
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore

MEMBERS = [("eSuccess", 0), ("eDontCare", 40), ("eLowLevelTokenError", 41), ("eInvalidXprocessTarget", 42),
           ("eInvalidDXParam", 43), ("eAttchToChildProcess", 44), ("eCreateRteToken", 45), ("eOpenRteToken", 46),
           ("eWriteRteToken", 47), ("eUnlinkRteToken", 48), ("eUnexpectedTokenPayload", 49),
           ("eInvalidExitCodeByHostProc", 50), ("eDetachedFromFW", 51), ("eDisallowedXcpDataType", 52),
           ("eDisallowedSuppliedDataType", 53), ("eSysExitXcpByChildProcess", 54), ("eOtherXcpByChildProcess", 55)]


def test_error_ids_are_plain_unique_integers():
    import enum
    assert [(m.name, m.value) for m in X] == MEMBERS
    assert X.__bases__ == (enum.IntEnum,)
    assert X.eWriteRteToken == 47 and X(47) is X.eWriteRteToken
    assert X.eDontCare.compactName == "DontCare"
    assert (X.eSuccess._isSuccess, X.eDontCare._isSuccess) == (True, False)
    assert (X.eDontCare._isDontCare, X.eLowLevelTokenError._isLowLevelTokenError) == (True, True)
    assert pickle.loads(pickle.dumps(X.eOpenRteToken)) is X.eOpenRteToken


def test_sigkill_is_the_hosts():
    assert pxsconsts.SIGKILL == signal.SIGKILL


def signal_text(code, text_id):
    return f"{code}:{_FwTDbCore.GetText(text_id)}"


@pytest.mark.parametrize("value, text", [
    pytest.param(0, "0:Success", id="success"),
    pytest.param(40, "40:DontCare", id="dont-care"),
    pytest.param(41, "41:LowLevelTokenError", id="low-level"),
    pytest.param(55, "55:OtherXcpByChildProcess", id="last"),
    pytest.param(X.eWriteRteToken, "47:WriteRteToken", id="member"),
    pytest.param(39, "39", id="below-range"),
    pytest.param(56, "56", id="above-range"),
    pytest.param(1, "1", id="one"),
    pytest.param(255, "255", id="exit-255"),
    pytest.param(2**80, str(2**80), id="huge"),
    pytest.param(None, "None", id="none"),
    pytest.param("41", "41", id="text"),
    pytest.param(-signal.SIGTERM, signal_text(-15, _EFwPhraseID.eLogMsg_XProcessLink_TID_021), id="sigterm"),
    pytest.param(-signal.SIGKILL, signal_text(-9, _EFwPhraseID.eLogMsg_XProcessLink_TID_022), id="sigkill"),
])
def test_from_int_to_str(value, text):
    assert X._FromInt2Str(value) == text


SENTINEL = object()


@pytest.mark.parametrize("value, expected", [
    pytest.param(X.eLowLevelTokenError, X.eLowLevelTokenError, id="member"),
    pytest.param(0, X.eSuccess, id="zero"),
    pytest.param(41, X.eLowLevelTokenError, id="in-range"),
    pytest.param(55, X.eOtherXcpByChildProcess, id="last"),
    pytest.param(1, SENTINEL, id="gap"),
    pytest.param(-15, SENTINEL, id="negative"),
    pytest.param(56, SENTINEL, id="above"),
    pytest.param(2**70, SENTINEL, id="huge"),
    pytest.param(None, SENTINEL, id="none"),
    pytest.param("41", SENTINEL, id="text"),
    pytest.param(41.0, SENTINEL, id="float"),
])
def test_from_int(value, expected):
    assert X._FromInt(value, SENTINEL) is expected


def test_seed_in_a_fresh_process_claims_master(run_fresh):
    run_fresh("""
        import os
        from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsconsts import _PxsSeed
        first, second = _PxsSeed.CheckCreateMasterSeed(), _PxsSeed.CheckCreateMasterSeed()
        assert first is not second
        assert (first.seed, first._PxsSeed__bM) == (second.seed, second._PxsSeed__bM) == (os.getpid(), True)
        _PxsSeed._Reset()
        assert _PxsSeed.CheckCreateMasterSeed()._PxsSeed__bM is True
    """)


def test_plain_seed_first_decides_master_false(run_fresh):
    run_fresh("""
        import os
        from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsconsts import _PxsSeed
        assert (_PxsSeed().seed, _PxsSeed()._PxsSeed__bM) == (os.getpid(), False)
        assert _PxsSeed.CheckCreateMasterSeed()._PxsSeed__bM is False
    """)


def test_clone_and_update_child_splits_the_seed():
    seed = _PxsSeed()
    seed._PxsSeed__s, seed._PxsSeed__bM = 4242, True
    parent = seed.CloneAndUpdateChild()
    assert (parent.seed, parent._PxsSeed__bM) == (4242, True)
    assert (seed.seed, seed._PxsSeed__bM) == (os.getpid(), False)


def test_seed_text_is_empty_and_pickles_with_its_values():
    seed = _PxsSeed()
    seed._PxsSeed__s, seed._PxsSeed__bM = 77, True
    loaded = pickle.loads(pickle.dumps(seed))
    assert (str(seed), f"{loaded}") == ("", "")
    assert (loaded.seed, loaded._PxsSeed__bM) == (77, True)


def test_unpickled_seed_runs_the_class_set_up(run_fresh):
    seed = _PxsSeed()
    seed._PxsSeed__s, seed._PxsSeed__bM = 11, True
    run_fresh(f"""
        import os, pickle
        from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsconsts import _PxsSeed
        loaded = pickle.loads({pickle.dumps(seed)!r})
        assert (loaded.seed, loaded._PxsSeed__bM) == (11, True)
        fresh = _PxsSeed.CheckCreateMasterSeed()
        assert (fresh.seed, fresh._PxsSeed__bM) == (os.getpid(), False)
    """)
