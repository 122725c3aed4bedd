"""The lifecycle manager's Python face: the module's bound names, the class on its two
bases with its nested records, the construction and its refusals as the API's start
meets them, the release, and the queries of a manager that has no set-up yet."""
import threading

import pytest

import velmorrte.api as api
from velmorrte._zoln._rfw.fwssys.assys import fwsscommon
from velmorrte._zoln._rfw.fwssys.assys.ifs.tiflcdirector import _TILcManager
from velmorrte._zoln._rfw.fwssys.fwcore.config.fwstartuprules import _FwStartupRules
from velmorrte._zoln._rfw.fwssys.fwcore.lc import lcdirector
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdirector import _LcManager
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import _ELcXPhase, _LcFailure, _LcXPhaseDriver, _LcXPhaseHistory
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidir import _FwApiDirector
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID as P
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore

PASS = 5151


@pytest.fixture
def history():
    """A fresh process-wide failure record with a new execution history."""
    _LcFailure._ClearInstance()
    old = _LcFailure._GetLcXPhaseHistory()
    if old is not None:
        old.CleanUpByOwnerRequest(old._myPPass)
    hist = _LcXPhaseHistory(PASS)
    _LcFailure._SetLcXPhaseHistory(hist)
    yield hist
    _LcFailure._ClearInstance()


@pytest.fixture
def made(history):
    """Constructs managers; releases each at the end."""
    managers = []

    def make(options=None, ppass=PASS):
        mgr = _LcManager(ppass, _FwStartupRules(PASS), options)
        managers.append(mgr)
        return mgr
    yield make
    for mgr in managers:
        mgr.CleanUpByOwnerRequest(PASS)


def recorded():
    failure = _LcFailure._GetLcFailure()
    return None if failure is None else failure.errorCode


def run_state_normal():
    """The verdict the last construction published in the shared registry."""
    return fwsscommon._FwSSCommon._HMDivCF()._HMLZAA()


def test_module_binds_its_names():
    assert lcdirector._PyRLock is threading.RLock
    assert lcdirector._ssshare is fwsscommon
    assert lcdirector.EXmsgPredefinedID is api.EXmsgPredefinedID
    assert lcdirector._FwApiDirector is _FwApiDirector and lcdirector._TILcManager is _TILcManager


def test_class_has_two_bases_and_three_nested_records():
    assert _LcManager.__bases__ == (_FwApiDirector, _TILcManager)
    assert issubclass(_LcManager, _LcXPhaseDriver)
    assert _LcManager._FwApiReturnRecord.__qualname__ == "_LcManager._FwApiReturnRecord"
    assert _LcManager._LcDirectorSetupRunner.__qualname__ == "_LcManager._LcDirectorSetupRunner"
    assert _LcManager._LcSDHelper.__qualname__ == "_LcManager._LcSDHelper"
    assert _LcManager._LcManager__MSG_PREFIX == _FwTDbCore.GetText(P.eLcManager_MsgPrefix)


def test_return_record_holds_what_it_was_given():
    sem = threading.Semaphore(0)
    rec = _LcManager._FwApiReturnRecord("main", sem)
    assert rec.mainXTask == "main" and rec.syncSem is sem


def test_setup_runner_reports_failure_until_a_result_is_stored():
    options = ["--opt"]
    runner = _LcManager._LcDirectorSetupRunner(PASS, options)
    assert (runner._p, runner._a, runner._m, runner._bS) == (PASS, options, None, False)
    assert runner.isLcDirectorSetupRunnerSucceeded is False
    runner._bS = True
    assert runner.isLcDirectorSetupRunnerSucceeded is True
    runner.CleanUp()
    assert (runner._p, runner._a, runner._m, runner._bS) == (None, None, None, None)
    assert runner.isLcDirectorSetupRunnerSucceeded is None


@pytest.mark.parametrize("options", [
    pytest.param(None, id="none"),
    pytest.param([], id="empty-list"),
    pytest.param(type("Words", (list,), {})(["-x"]), id="list-subclass"),
])
def test_construction_accepts_none_or_a_list(made, options):
    mgr = made(options)
    assert recorded() is None and run_state_normal()
    assert mgr._ToString() is None  # no dependency manager before the set-up
    assert mgr._IsLcErrorFree() is True
    assert mgr._GetCurXTask() == (None, None)
    assert mgr._GetXTask() is None  # no target scope yet


@pytest.mark.parametrize("options", [pytest.param((), id="tuple"), pytest.param("--opt", id="text")])
def test_construction_refuses_other_start_options(made, options):
    mgr = made(options)
    assert recorded() == Code.FE_LCSF_093.toSInt and not run_state_normal()
    made()  # the refused one never became the singleton
    assert recorded() == Code.FE_LCSF_093.toSInt


def test_construction_without_pre_configuration_phase_is_refused(made, history):
    history._RemoveExecutionState(_ELcXPhase.ePreConfigPhase, _LcXPhaseDriver(PASS))
    made()
    assert recorded() == Code.FE_LCSF_092.toSInt


def test_a_pass_that_is_no_integer_releases_the_manager(made):
    mgr = made(ppass="no pass")
    assert mgr._IsLcErrorFree() is True  # answered from the failure record
    made()  # the refused one never became the singleton
    assert recorded() is None and run_state_normal()


def test_queries_of_a_released_manager_answer_from_the_failure_record(made):
    mgr = made()
    mgr.CleanUpByOwnerRequest(PASS)
    assert mgr._IsLcErrorFree() is True and mgr._GetLcFailure() is None
    assert mgr._IsXTaskRunning(api.EXmsgPredefinedID.MainTask) is False
    assert mgr._GetCurRcTask() is None
    _LcFailure.CheckSetLcSetupFailure(Code.FE_LCSF_002)
    assert mgr._IsLcErrorFree() is False and mgr._GetLcFailure() is not None


@pytest.mark.parametrize("uid", [pytest.param(2 ** 80, id="beyond-64-bits"), pytest.param("7", id="text"),
                                 pytest.param(True, id="bool"), pytest.param(None, id="none")])
def test_any_task_id_is_answered_without_raising(made, uid):
    mgr = made()
    assert mgr._IsXTaskRunning(uid) is False
    assert mgr._GetXTask(uid) is None


def test_a_creation_while_a_manager_exists_returns_none(made):
    made()
    assert _LcManager._CreateLcDirector(_FwStartupRules(PASS), None) is None
