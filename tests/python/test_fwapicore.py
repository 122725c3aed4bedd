"""The framework control calls: the forwards to the API director's access point with and
without a published director, the host and version queries, the argument counts, and
the start's refusals in fresh interpreters (a start freezes the runtime configuration)."""
import os
import platform
import threading

import pytest

from apipeers import PASS, framework_available  # noqa: F401  (framework_available: a fixture)
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import _LcFailure
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _FwVersion, _SystemInfo
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapicore import _FwApiCore
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidir import _FwApiDirector
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as E

C = _FwApiCore


def test_not_available_without_a_director():
    assert C.FwApiIsFwAvailable() is False


def test_available_while_a_director_is_published(framework_available):
    assert C.FwApiIsFwAvailable() is True
    framework_available.CleanUpByOwnerRequest(PASS)
    assert C.FwApiIsFwAvailable() is False


@pytest.mark.parametrize("call, expected", [
    pytest.param(lambda: C.FwApiIsXTaskRunning(7), False, id="task-running"),
    pytest.param(C.FwApiStopVmoFW, False, id="stop"),
    pytest.param(C.FwApiJoinVmoFW, False, id="join"),
    pytest.param(C.FwApiJoinTasks, (0, None), id="join-tasks"),
    pytest.param(lambda: C.FwApiJoinProcesses([1], 5), (0, None), id="join-processes"),
    pytest.param(C.FwApiTerminateProcesses, 0, id="terminate"),
    pytest.param(C.FwApiIsLcErrorFree, _LcFailure.IsLcErrorFree(), id="error-free"),
    pytest.param(C.FwApiGetLcFailure, _LcFailure._GetLcFailure(), id="failure"),
])
def test_without_a_director_the_neutral_answers(call, expected):
    assert call() == expected


class Recorder(_FwApiDirector):
    """A director whose lifecycle operations answer what they were given."""

    def _IsLcErrorFree(self):
        return "error-free"

    def _IsXTaskRunning(self, xtUID_):
        return ("running", xtUID_)

    def _GetLcFailure(self):
        return "failure"

    def _StopFW(self):
        return "stopped"

    def _JoinFW(self):
        return "joined"

    def _JoinTasks(self, tasks_, timeout_):
        return [tasks_, timeout_]

    def _JoinProcesses(self, procs_, timeout_):
        return (procs_, timeout_)

    def _TerminateProcesses(self, procs_):
        return ("terminated", procs_)


@pytest.fixture
def recorder():
    director = Recorder(PASS)
    director._FwCNSetFwApiLock(threading.RLock())
    director._FwCNPublishFwApiDirector()
    yield director
    director.CleanUpByOwnerRequest(PASS)


@pytest.mark.parametrize("call, expected", [
    pytest.param(C.FwApiIsLcErrorFree, "error-free", id="error-free"),
    pytest.param(lambda: C.FwApiIsXTaskRunning(2**70), ("running", 2**70), id="task-running-big-uid"),
    pytest.param(C.FwApiGetLcFailure, "failure", id="failure"),
    pytest.param(C.FwApiStopVmoFW, "stopped", id="stop"),
    pytest.param(C.FwApiJoinVmoFW, "joined", id="join"),
    pytest.param(C.FwApiJoinTasks, (None, None), id="join-tasks-defaults"),
    pytest.param(lambda: C.FwApiJoinTasks([3, 4], timeout_=1.5), ([3, 4], 1.5), id="join-tasks"),
    pytest.param(lambda: C.FwApiJoinProcesses(None, 200), (None, 200), id="join-processes"),
    pytest.param(lambda: C.FwApiTerminateProcesses("p"), ("terminated", "p"), id="terminate"),
])
def test_with_a_director_the_calls_reach_the_lifecycle_manager(recorder, call, expected):
    assert call() == expected


def test_a_join_pair_comes_back_as_a_new_pair(recorder):
    tasks = [8]
    res = C.FwApiJoinTasks(tasks)
    assert type(res) is tuple and res[0] is tasks


@pytest.mark.parametrize("call, expected", [
    pytest.param(C.FwApiGetVelmorRteVer, _FwVersion._GetRteVersionInfo(bSkipPrefix_=True), id="runtime-version"),
    pytest.param(C.FwApiGetVelmorFeVer, _FwVersion._GetFeVersionInfo(bSkipPrefix_=True), id="front-end-version"),
    pytest.param(C.FwApiGetPythonVer, platform.python_version(), id="python-version"),
    pytest.param(C.FwApiGetPlatform, platform.system(), id="platform"),
    pytest.param(C.FwApiAvailableCpuCoresCount, os.cpu_count() or 0, id="cpu-cores"),
    pytest.param(C.FwApiIsFTPythonVersion, _SystemInfo._IsPyVersionSupportedOfficialFTPython(), id="ft-version"),
])
def test_host_and_version_queries(call, expected):
    assert call() == expected


def test_the_runtime_version_has_no_prefix():
    assert not C.FwApiGetVelmorRteVer().startswith("v")


@pytest.mark.parametrize("call", [
    pytest.param(lambda: C.FwApiIsXTaskRunning(), id="task-running-without-uid"),
    pytest.param(lambda: C.FwApiIsXTaskRunning(1, 2), id="task-running-two-uids"),
    pytest.param(lambda: C.FwApiStartVmoFW("a", "b"), id="start-two"),
    pytest.param(lambda: C.FwApiJoinTasks(None, None, None), id="join-tasks-three"),
    pytest.param(lambda: C.FwApiJoinProcesses(None, None, None), id="join-processes-three"),
    pytest.param(lambda: C.FwApiTerminateProcesses(None, None), id="terminate-two"),
    pytest.param(lambda: C.FwApiIsFwAvailable(1), id="available-one"),
    pytest.param(lambda: C.FwApiGetPlatform(1), id="platform-one"),
])
def test_a_wrong_argument_count_is_an_argument_error(call):
    with pytest.raises(TypeError):
        call()


PUBLISHED_SCRIPT = """
import threading
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapicore import _FwApiCore
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidir import _FwApiDirector
director = _FwApiDirector(5)
director._FwCNSetFwApiLock(threading.RLock())
director._FwCNPublishFwApiDirector()
assert _FwApiCore.FwApiStartVmoFW("--log-level info") is False
"""

# The failed configure request leaves the configuration invalid; the refused start
# still froze it, which shows once the failure is cleared.
INVALID_CFG_SCRIPT = """
from velmorrte._zolna._rfwa.fwrtesetup import _FwRteSetup
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapicore import _FwApiCore
_FwRteSetup._ConfigureRtePolicy("not a policy")
cfg = _FwRteSetup._GetInstance()
assert not cfg._isValid
assert _FwApiCore.FwApiStartVmoFW() is False
_FwRteSetup._ConfigureRtePolicy(None)
assert cfg._isFrozen
"""


@pytest.mark.parametrize("script, code", [
    pytest.param(PUBLISHED_SCRIPT, E.UE_00001, id="director-published"),
    pytest.param(INVALID_CFG_SCRIPT, E.UE_00210, id="configuration-invalid"),
])
def test_start_refusals_report_once(run_fresh, script, code):
    out = run_fresh(script).stdout
    assert out.count(f"{code.toSInt}") == 1, out
