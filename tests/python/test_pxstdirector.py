"""The result token: header, size guide, token operations and token manager."""
import datetime
import os
import pathlib
import pickle
import re
import threading
import types

import pytest

import velmorrte.api
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsconsts import _EPxsTXErrorID as X
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsdataswap import _ChildProcExitData
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsfault import _PxsPSException, _PxsTSException
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxstdirector import (_FwPxsToken, _FwPxsTokenMgr, _PxsTokenGuide,
                                                                _PxsTokenHeader)
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore

HO = 0x80000000
MAX_SD = 0x7FF00000
MAC = 32
SHM = pathlib.Path("/dev/shm")


def text(text_id, *values):
    return _FwTDbCore.GetText(text_id).format(*values)


def prefix():
    return text(_EFwPhraseID.eLogMsg_PxsException_TID_009, os.getpid())


@pytest.fixture(scope="module")
def guide():
    """The registered guide, tracking on."""
    if _PxsTokenGuide._mstr is None:
        assert _FwPxsTokenMgr._DepInjection(_EDepInjCmd.eInject)
    return _PxsTokenGuide._mstr


@pytest.fixture
def private_guide():
    """A forced guide with the given tracking setting."""
    return lambda tracking: _PxsTokenGuide(bXcpTrackingDisabled_=not tracking, bForce_=True)


_uids = iter(range(5000, 1_000_000))


@pytest.fixture
def token(guide):
    """A new token (the parent's handle) and the child's handle on it; removed afterwards."""
    def make(maxSDSize=None):
        parent = _FwPxsTokenMgr.CreateToken(next(_uids), maxSDSize)
        made.append(parent)
        return parent, _FwPxsTokenMgr.OpenToken(parent._tokenName)
    made = []
    yield make
    for parent in made:
        parent._CloseUnlink()


def exit_data(data=None, error_id=X.eSuccess):
    xd = _ChildProcExitData()
    xd.errorID, xd.exitData = error_id, data
    return xd


def exists(tkn):
    return (SHM / tkn._tokenName).exists()


# ---- Header and guide.

def test_header_pickles_to_one_length(guide):
    lengths = {len(pickle.dumps(_PxsTokenHeader(sz))) for sz in (HO, HO + 1, HO + 512 + MAX_SD, 0xFFFFFFFF)}
    assert lengths == {guide._headerSize}
    assert guide._initialPayload == pickle.dumps(_PxsTokenHeader(HO))


@pytest.mark.parametrize("tracking, sizes", [
    pytest.param(True, (9728, 4, 512 + 9728, 10752), id="tracking-on"),
    pytest.param(False, (0, 4, 516, 10752), id="tracking-off"),
])
def test_guide_sizes(private_guide, tracking, sizes):
    g = private_guide(tracking)
    h = g._headerSize
    assert (g._maxXcpPayloadSize, g._minProcessSDataSize) == sizes[:2]
    assert (g._GetProcessPayloadSize(4), g._GetProcessPayloadSize()) == (h + sizes[2], h + sizes[3])
    assert g._isTrackingProcessXcp is tracking
    assert (g._headerOffset, g._maxProcessSDataSize, g._processFailurePayload) == (HO, MAX_SD, pickle.dumps(None))
    assert (g._minTokenPldSize, g._maxTokenPldSize) == (h + 4, h + 512 + MAX_SD)


@pytest.mark.parametrize("api_default, expected", [
    pytest.param(0, 10240, id="zero"), pytest.param(-1, 10240, id="negative"),
    pytest.param("4096", 10240, id="text"), pytest.param(1, 4, id="below-minimum"),
    pytest.param(5000, 5000, id="kept"), pytest.param(2**40, MAX_SD, id="above-maximum"),
])
def test_guide_default_size_from_the_api(monkeypatch, private_guide, api_default, expected):
    monkeypatch.setattr(velmorrte.api, "EXmpPredefinedID", types.SimpleNamespace(DefaultSuppliedDataMaxSize=api_default))
    assert private_guide(True)._defaultProcessSDataSize == expected


def test_forced_guide_leaves_the_registered_one(guide, private_guide):
    assert private_guide(False) is not guide and _PxsTokenGuide._mstr is guide
    with pytest.raises(_PxsPSException):
        _PxsTokenGuide()


def test_racing_guides_register_once(run_fresh):
    run_fresh("""
        import threading
        from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxstdirector import _PxsTokenGuide
        from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsfault import _PxsPSException
        THREADS = 8
        barrier, made, refused = threading.Barrier(THREADS), [], []
        def build():
            barrier.wait(timeout=10)
            try:
                made.append(_PxsTokenGuide())
            except _PxsPSException:
                refused.append(1)
        threads = [threading.Thread(target=build) for _ in range(THREADS)]
        for t in threads: t.start()
        for t in threads: t.join(timeout=10)
        assert len(made) == 1 and len(refused) == THREADS - 1
        assert _PxsTokenGuide._mstr is made[0]
    """)


# ---- Manager.

@pytest.mark.parametrize("size, refused", [
    pytest.param(3, True, id="below"), pytest.param(4, False, id="minimum"),
    pytest.param(MAX_SD, False, id="maximum"), pytest.param(MAX_SD + 1, True, id="above"),
    pytest.param("100", True, id="text"), pytest.param(1024.0, True, id="float"),
])
def test_check_supplied_data_size(guide, size, refused):
    message = text(_EFwPhraseID.eLogMsg_PxsTokenMgr_TID_005, str(size), 4, MAX_SD) if refused else None
    assert _FwPxsTokenMgr.CheckSuppliedDataSize(size) == (size, message)


def test_check_supplied_data_size_default(guide):
    assert _FwPxsTokenMgr.CheckSuppliedDataSize() == (10240, None)
    assert _FwPxsTokenMgr.IsXcpTrackingDisabled() is True


def test_create_token_names_and_sizes_it(guide, token):
    parent, child = token()
    assert re.fullmatch(rf"zolnt_{os.getpid()}_\d+__\d\d_\d\d_\d\d__\d{{3}}", parent._tokenName)
    assert parent.size == guide._headerSize + 10752
    assert parent._IsReadyToLoad() is X.eDontCare
    child._Close()


def test_create_token_refuses_an_existing_name(guide, token, monkeypatch):
    class Fixed(datetime.datetime):
        @classmethod
        def now(cls, tz=None):
            return cls(2026, 1, 1, 14, 3, 7, 42000)
    monkeypatch.setattr(datetime, "datetime", Fixed)
    first = _FwPxsTokenMgr.CreateToken(4242)
    try:
        assert first._tokenName == f"zolnt_{os.getpid()}_4242__14_03_07__042"
        with pytest.raises(_PxsPSException) as caught:
            _FwPxsTokenMgr.CreateToken(4242)
        assert caught.value.code == X.eCreateRteToken
        assert caught.value.message.endswith(text(_EFwPhraseID.eLogMsg_PxsTokenMgr_TID_002, first._tokenName))
    finally:
        first._CloseUnlink()


@pytest.mark.parametrize("name", [pytest.param("", id="empty"), pytest.param("   ", id="blank"),
                                  pytest.param(None, id="none")])
def test_open_token_refuses_a_bad_name(name):
    with pytest.raises(_PxsTSException) as caught:
        _FwPxsTokenMgr.OpenToken(name)
    assert caught.value.code == X.eOpenRteToken
    assert caught.value.message == text(_EFwPhraseID.eLogMsg_PxsTokenMgr_TID_003, str(name))


def test_open_token_strips_and_reports_a_missing_block(token):
    parent, child = token()
    child._Close()
    padded = _FwPxsTokenMgr.OpenToken(f"  {parent._tokenName}\n")
    assert padded._tokenName == parent._tokenName
    padded._Close()
    with pytest.raises(_PxsTSException) as caught:
        _FwPxsTokenMgr.OpenToken("zolnt_no_such_token")
    assert caught.value.code == X.eOpenRteToken and "FileNotFoundError" in caught.value.message


def test_injection(run_fresh):
    run_fresh("""
        from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
        from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxstdirector import _FwPxsToken, _FwPxsTokenMgr, _PxsTokenGuide
        from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsfault import _PxsException
        for call in (_FwPxsTokenMgr.IsXcpTrackingDisabled, _FwPxsTokenMgr.CheckSuppliedDataSize,
                     lambda: _FwPxsTokenMgr.CreateToken(1)):
            try:
                call()
                raise SystemExit("no AttributeError before the injection")
            except AttributeError:
                pass
        assert _FwPxsToken._GetTokenGuide() is None
        assert _FwPxsTokenMgr._DepInjection(_EDepInjCmd.eDeInject) is True and _PxsTokenGuide._mstr is None
        assert _FwPxsTokenMgr._DepInjection(_EDepInjCmd.eInject, bXcpTrackingDisabled_=True) is True
        assert _FwPxsTokenMgr.IsXcpTrackingDisabled() is False
        assert _PxsException._PxsException__MAX_XPS is None
        assert _FwPxsTokenMgr._DepInjection(_EDepInjCmd.eReInject) is False
        assert _FwPxsTokenMgr.IsXcpTrackingDisabled() is False
    """)


def test_injection_with_tracking_sets_the_exception_budget(run_fresh):
    run_fresh("""
        from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
        from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxstdirector import _FwPxsTokenMgr
        from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsfault import _PxsException
        assert _FwPxsTokenMgr._DepInjection(_EDepInjCmd.eFinalize) is True
        assert _FwPxsTokenMgr.IsXcpTrackingDisabled() is True
        assert _PxsException._PxsException__MAX_XPS == 9728
    """)


# ---- Token.

def test_write_then_read(token, guide):
    parent, child = token()
    assert child._WriteClose(exit_data({"v": 42}), guide, 10240) is None
    assert child.buf is None and exists(parent)
    assert parent._IsReadyToLoad() is X.eSuccess
    result = parent._ReadUnlink()
    assert (type(result), result.exitData, result.isProcessSucceeded) == (_ChildProcExitData, {"v": 42}, True)
    assert not exists(parent)
    assert parent._IsReadyToLoad() is X.eLowLevelTokenError


def test_fresh_token_reads_as_nothing_written(token):
    parent, child = token()
    child._Close()
    result = parent._ReadUnlink()
    assert isinstance(result, _PxsPSException) and result.code == X.eUnlinkRteToken
    assert result.message.startswith(prefix())
    assert not exists(parent)


def test_zeroed_header(token):
    parent, child = token()
    child._Close()
    parent.buf[:100] = bytes(100)
    assert parent._IsReadyToLoad() is X.eLowLevelTokenError
    result = parent._ReadUnlink()
    assert result.message == prefix() + text(_EFwPhraseID.eLogMsg_PxsException_TID_011, parent.size)
    assert result.reasonType is not None


def payload_size(xd):
    return len(pickle.dumps(xd))


@pytest.mark.parametrize("tracking", [pytest.param(True, id="tracking-on"), pytest.param(False, id="tracking-off")])
def test_result_beyond_the_maximum(token, private_guide, tracking):
    parent, child = token()
    xd = exit_data(b"x" * 300)
    n = payload_size(xd)
    failure = child._WriteClose(xd, private_guide(tracking), n - 1)
    assert failure.code == X.eWriteRteToken
    assert failure.message == prefix() + text(_EFwPhraseID.eLogMsg_PxsException_TID_015, n, n - 1)
    result = parent._ReadUnlink()
    if tracking:
        assert type(result) is _PxsTSException and result.code == X.eWriteRteToken
    else:
        assert result is None


def test_result_of_exactly_the_maximum_is_written(token, guide):
    parent, child = token()
    xd = exit_data(b"x" * 300)
    assert child._WriteClose(xd, guide, payload_size(xd)) is None
    assert parent._ReadUnlink().exitData == b"x" * 300


def test_result_beyond_the_room(token, guide):
    parent, child = token(maxSDSize=4)
    room = parent.size - guide._headerSize - MAC
    xd = exit_data(b"y" * (room + 100))
    failure = child._WriteClose(xd, guide, MAX_SD)
    assert failure.message == prefix() + text(_EFwPhraseID.eLogMsg_PxsException_TID_004, payload_size(xd), room)


def test_result_that_fills_the_room_to_the_last_byte(token, guide):
    parent, child = token(maxSDSize=4)
    room = parent.size - guide._headerSize - MAC
    xd = exit_data(b"")
    xd.exitData = b"z" * (room - payload_size(xd) - 16)
    while payload_size(xd) < room:
        xd.exitData += b"z"
    assert payload_size(xd) == room
    assert child._WriteClose(xd, guide, MAX_SD) is None
    assert parent._ReadUnlink().exitData == xd.exitData


def test_result_that_does_not_pickle(token, guide):
    parent, child = token()
    failure = child._WriteClose(exit_data(lambda: None), guide, 10240)
    assert failure.message == prefix() + _FwTDbCore.GetText(_EFwPhraseID.eLogMsg_PxsException_TID_005)
    assert failure.reasonType is not None
    assert parent._ReadUnlink().code == X.eWriteRteToken


def test_refused_record_writes_nothing(token, guide):
    parent, child = token()
    failure = child._WriteClose("not exit data", guide, 10240)
    assert failure.message == text(_EFwPhraseID.eLogMsg_PxsException_TID_014, child._tokenName, child.size,
                                   guide._minTokenPldSize)
    assert child.buf is None and parent._IsReadyToLoad() is X.eDontCare


def test_token_below_the_minimum(guide):
    name = f"zolnt_small_{os.getpid()}"
    small = _FwPxsToken(name, True, guide._minTokenPldSize - 1)
    child = _FwPxsToken(name)
    assert child._WriteClose(exit_data(), guide, 10240).code == X.eWriteRteToken
    result = small._ReadUnlink()
    assert result.message == prefix() + text(_EFwPhraseID.eLogMsg_PxsException_TID_010, small.size)
    assert not (SHM / name).exists()


def test_header_announcing_more_than_the_block(token, guide):
    parent, child = token()
    child._Close()
    parent.buf[:guide._headerSize] = pickle.dumps(_PxsTokenHeader(HO + parent.size))
    result = parent._ReadUnlink()
    n = parent.size
    assert result.message == prefix() + text(_EFwPhraseID.eLogMsg_PxsException_TID_012, n, guide._headerSize, n)


def test_close_and_unlink_of_the_base_do_nothing(token, guide):
    parent, child = token()
    parent.close()
    parent.unlink()
    child.close()
    assert child._WriteClose(exit_data(1), guide, 10240) is None
    second = child._WriteClose(exit_data(2), guide, 10240)
    assert second.message == prefix() + text(_EFwPhraseID.eLogMsg_PxsException_TID_008, guide._headerSize +
                                             payload_size(exit_data(2)))
    assert parent._ReadUnlink().exitData == 1
    assert parent._ReadUnlink().message.startswith(prefix() + text(_EFwPhraseID.eLogMsg_PxsException_TID_011, parent.size))
    parent._CloseUnlink()
    parent._CloseUnlink()


def test_every_way_out_closes(token, monkeypatch):
    parent, child = token()
    with pytest.raises(AttributeError):
        child._WriteClose(exit_data(), None, 10240)
    assert child.buf is None
    monkeypatch.setattr(_PxsTokenGuide, "_mstr", None)
    with pytest.raises(AttributeError):
        parent._ReadUnlink()
    assert parent.buf is None and not exists(parent)


# ---- Forged content.

class Marker:
    """Leaves a directory behind when it is unpickled."""

    def __init__(self, path):
        self.path = str(path)

    def __reduce__(self):
        return os.mkdir, (self.path,)


def test_forged_payload_is_never_loaded(token, guide, tmp_path):
    parent, child = token()
    child._Close()
    marker = tmp_path / "forged-payload"
    payload = pickle.dumps(Marker(marker))
    header = pickle.dumps(_PxsTokenHeader(HO + len(payload)))
    parent.buf[:len(header) + len(payload) + MAC] = header + payload + bytes(MAC)
    assert parent._IsReadyToLoad() is X.eSuccess
    result = parent._ReadUnlink()
    assert result.code == X.eUnlinkRteToken
    assert result.message == prefix() + text(_EFwPhraseID.eLogMsg_PxsException_TID_013, parent.size,
                                             guide._headerSize, len(payload))
    assert not marker.exists()


def test_forged_header_is_never_loaded(token, guide, tmp_path, monkeypatch):
    parent, child = token()
    child._Close()
    monkeypatch.chdir(tmp_path)
    marker = tmp_path / "m"
    forged = pickle.dumps(Marker("m"))
    assert len(forged) <= guide._headerSize
    parent.buf[:len(forged)] = forged
    assert parent._IsReadyToLoad() is X.eLowLevelTokenError
    assert parent._ReadUnlink().reasonType is pickle.UnpicklingError
    assert not marker.exists()


def test_content_of_another_token_is_refused(token, guide):
    first, first_child = token()
    second, second_child = token()
    second_child._Close()
    assert first_child._WriteClose(exit_data("moved"), guide, 10240) is None
    second.buf[:] = first.buf[:second.size]
    assert second._IsReadyToLoad() is X.eSuccess
    assert isinstance(second._ReadUnlink(), _PxsPSException)
    assert first._ReadUnlink().exitData == "moved"
