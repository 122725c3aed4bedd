"""Real child processes write their result into the token; the parent reads it back.
Each start method of the host: forkserver (the default here), spawn and fork."""
import multiprocessing
import os
import pathlib
import sys
import warnings

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsconsts import _EPxsTXErrorID as X, _PxsSeed
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsdataswap import _ChildProcExitData, _PxsDataExchange
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsfault import _PxsPSException, _PxsTSException
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxstdirector import _FwPxsTokenMgr, _PxsTokenGuide

JOIN_TIMEOUT = 60  # seconds; a spawned child imports the modules in well under one
MAX_SD = 1024
DIED = 3
METHODS = ["forkserver", "spawn", "fork"]


def child_main(dx, kind):
    """The child's side, as the target wrapper runs it: attach, open, write, exit."""
    dx.AttchToChildProcess()
    if kind == "die":
        os._exit(DIED)
    guide = _PxsTokenGuide(bXcpTrackingDisabled_=not dx.isXcpTrackingEnabled, bForce_=True)
    token = _FwPxsTokenMgr.OpenToken(dx.rteTokenName)
    xd = _ChildProcExitData()
    xd.errorID, xd.exitCode = X.eSuccess, 0
    xd.exitData = {"value": dx.childProcessStartArgs, "seed": dx.childRteSeed.seed}
    if kind == "oversize":
        xd.exitData = b"x" * (2 * dx.childProcessMaxSDSize)
    record = "not exit data" if kind == "refused" else xd
    failure = token._WriteClose(record, guide, dx.childProcessMaxSDSize)
    sys.exit(xd.errorID.value if failure is None else failure.code)


@pytest.fixture(scope="module", autouse=True)
def guide():
    if _PxsTokenGuide._mstr is None:
        assert _FwPxsTokenMgr._DepInjection(_EDepInjCmd.eInject)
    yield _PxsTokenGuide._mstr
    leftovers = sorted(p.name for p in pathlib.Path("/dev/shm").glob(f"zolnt_{os.getpid()}_*"))
    assert leftovers == []


_uids = iter(range(2001, 100_000))


def run_child(method, kind, tracking=True):
    """Runs one child to its end; gives its exit code, the token's verdict before the
    read, and what the read gave."""
    token = _FwPxsTokenMgr.CreateToken(next(_uids), MAX_SD)
    try:
        dx = _PxsDataExchange(_PxsSeed.CheckCreateMasterSeed(), token._tokenName, MAX_SD, tracking)
        assert dx._SetPStartArgs("start", 7)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)  # fork in a threaded process on 3.14t
            process = multiprocessing.get_context(method).Process(target=child_main, args=(dx, kind), daemon=False)
            process.start()
        process.join(JOIN_TIMEOUT)
        if process.is_alive():
            process.kill()
            process.join(JOIN_TIMEOUT)
            pytest.fail(f"child of {method} did not end within {JOIN_TIMEOUT} s")
        return process.exitcode, token._IsReadyToLoad(), token._ReadUnlink()
    finally:
        token._CloseUnlink()


@pytest.mark.parametrize("method", METHODS)
def test_child_writes_its_value(method):
    exitcode, ready, result = run_child(method, "value")
    assert (exitcode, ready) == (0, X.eSuccess)
    assert type(result) is _ChildProcExitData and result.isProcessSucceeded
    assert result.exitData["value"] == ("start", 7) and result.exitData["seed"] != os.getpid()


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("tracking", [pytest.param(True, id="tracking-on"), pytest.param(False, id="tracking-off")])
def test_oversize_result(method, tracking):
    exitcode, ready, result = run_child(method, "oversize", tracking)
    assert (exitcode, ready) == (X.eWriteRteToken, X.eSuccess)
    if tracking:
        assert type(result) is _PxsTSException and result.code == X.eWriteRteToken and result.message
    else:
        assert result is None


@pytest.mark.parametrize("method", METHODS)
def test_refused_payload(method):
    exitcode, ready, result = run_child(method, "refused")
    assert (exitcode, ready) == (X.eWriteRteToken, X.eDontCare)
    assert type(result) is _PxsPSException and result.code == X.eUnlinkRteToken


@pytest.mark.parametrize("method", METHODS)
def test_child_dying_before_writing_leaves_dont_care(method):
    exitcode, ready, result = run_child(method, "die")
    assert (exitcode, ready) == (DIED, X.eDontCare)
    assert type(result) is _PxsPSException
