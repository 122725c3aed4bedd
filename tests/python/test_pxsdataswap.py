"""The exit data of a child run and the exchange object handed to the child."""
import os
import pickle

import pytest

from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsconsts import _EPxsTXErrorID as X, _PxsSeed
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsdataswap import _ChildProcExitData, _PxsDataExchange
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsfault import _PxsException
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore

S = _PxsDataExchange._ERteDataState


def text(text_id, *values):
    return _FwTDbCore.GetText(text_id).format(*values)


def test_new_exit_data():
    xd = _ChildProcExitData()
    assert (xd.exitCode, xd.exitData, xd.errorID, xd.isProcessSucceeded, str(xd)) == (0, None, X.eDontCare, False, "")


@pytest.mark.parametrize("prop, value, kept", [
    pytest.param("exitCode", "3", 0, id="code-text-ignored"),
    pytest.param("exitCode", True, True, id="code-bool-stored"),
    pytest.param("exitCode", 2**70, 2**70, id="code-huge-stored"),
    pytest.param("errorID", 0, X.eDontCare, id="id-plain-int-ignored"),
    pytest.param("errorID", X.eSuccess, X.eSuccess, id="id-member-stored"),
    pytest.param("exitData", None, None, id="data-none"),
    pytest.param("exitData", {"k": [1]}, {"k": [1]}, id="data-any"),
])
def test_exit_data_setters(prop, value, kept):
    xd = _ChildProcExitData()
    setattr(xd, prop, value)
    assert getattr(xd, prop) == kept


def test_exit_data_pickles_whole():
    xd = _ChildProcExitData()
    xd.errorID, xd.exitCode, xd.exitData = X.eSuccess, 7, ("r", 1)
    loaded = pickle.loads(pickle.dumps(xd))
    assert (loaded.errorID, loaded.exitCode, loaded.exitData, loaded.isProcessSucceeded) == (X.eSuccess, 7, ("r", 1), True)


def test_state_enumeration():
    import enum
    assert [(m.name, m.value) for m in S] == [("eInit", 20), ("eAttachedToChild", 21)]
    assert issubclass(S, enum.IntEnum) and S.eAttachedToChild.compactName == "AttachedToChild"
    assert S.__qualname__ == "_PxsDataExchange._ERteDataState"
    assert pickle.loads(pickle.dumps(S.eInit)) is S.eInit


def exchange(tracking=True):
    return _PxsDataExchange(_PxsSeed(), "zolnt_x", 1024, tracking)


@pytest.mark.parametrize("seed", [pytest.param(None, id="none"), pytest.param(os.getpid(), id="pid"),
                                  pytest.param(object(), id="object")])
def test_exchange_without_a_seed_is_invalid(seed):
    dx = _PxsDataExchange(seed, "zolnt_x", 1024, True)
    assert (dx.isValid, dx.isXcpTrackingEnabled) == (False, False)
    assert [dx.childRteSeed, dx.rteTokenName, dx.childProcessStartArgs, dx.childProcessStartKwargs,
            dx.childProcessMaxSDSize] == [None] * 5
    assert (str(dx), dx._SetPStartArgs(1)) == ("", False)
    assert dx.AttchToChildProcess() is None


def test_exchange_keeps_its_arguments_by_name():
    seed = _PxsSeed()
    dx = _PxsDataExchange(rteSeed_=seed, rteTokenName_="zolnt_y", maxSDSize_=77, bXcpTracking_="as given")
    assert (dx.childRteSeed, dx.rteTokenName, dx.childProcessMaxSDSize, dx.isXcpTrackingEnabled) == (
        seed, "zolnt_y", 77, "as given")
    assert dx._PxsDataExchange__st is S.eInit


def test_start_arguments_replace_and_copy():
    dx = exchange()
    assert dx._SetPStartArgs() is True
    assert (dx.childProcessStartArgs, dx.childProcessStartKwargs) == ((), {})
    kwargs = {"k": 1}
    assert dx._SetPStartArgs(1, 2, **kwargs)
    kwargs["k"] = 2
    assert (dx.childProcessStartArgs, dx.childProcessStartKwargs) == ((1, 2), {"k": 1})
    assert str(dx) == text(_EFwPhraseID.eLogMsg_PxsDataExchange_TID_004,
                           text(_EFwPhraseID.eLogMsg_PxsDataExchange_TID_003, "PxsDataExchange", "Init"), "", 2, 1)


def test_attach_splits_the_seed_and_refuses_a_second_time():
    dx = exchange()
    dx.childRteSeed._PxsSeed__s, dx.childRteSeed._PxsSeed__bM = 4242, True
    dx.AttchToChildProcess()
    parent = dx._PxsDataExchange__p
    assert (parent.seed, parent._PxsSeed__bM, dx.childRteSeed.seed) == (4242, True, os.getpid())
    assert dx._SetPStartArgs() is False
    assert str(dx) == text(_EFwPhraseID.eLogMsg_PxsDataExchange_TID_005,
                           text(_EFwPhraseID.eLogMsg_PxsDataExchange_TID_003, "PxsDataExchange", "AttachedToChild"), "", "")
    with pytest.raises(_PxsException) as caught:
        dx.AttchToChildProcess()
    assert caught.value.code == X.eAttchToChildProcess
    assert caught.value.message == text(_EFwPhraseID.eLogMsg_PxsDataExchange_TID_001, str(dx))
    assert dx._PxsDataExchange__st is S.eAttachedToChild and dx._PxsDataExchange__p is parent


@pytest.mark.parametrize("tracking", [pytest.param(False, id="off"), pytest.param(True, id="on")])
def test_clean_up_invalidates(tracking):
    dx = exchange(tracking)
    assert dx.isXcpTrackingEnabled is tracking
    dx._CleanUp()
    dx._CleanUp()
    assert (dx.isValid, dx.isXcpTrackingEnabled, str(dx), dx._SetPStartArgs()) == (False, False, "", False)


def test_exchange_pickles_in_its_initial_state():
    dx = exchange()
    dx._SetPStartArgs("a", k=1)
    loaded = pickle.loads(pickle.dumps(dx))
    assert (loaded.isValid, loaded.rteTokenName, loaded.childProcessStartArgs, loaded.childProcessStartKwargs) == (
        True, "zolnt_x", ("a",), {"k": 1})
    assert loaded._PxsDataExchange__st is S.eInit
