"""The framework configuration as Python code sees it, over the installed package root."""
import os

from lctasks import PASS
from velmorrte._zoln._rfw.fwssys.fwcore.config.fwschoicesimpl import _FwSChoicesImpl
from velmorrte._zoln._rfw.fwssys.fwcore.config.fwstartuprules import _FwStartupRules
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdepdirector import _FwConfig
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID as P
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore


def test_valid_over_the_package_root():
    rules = _FwStartupRules(PASS)
    options = _FwSChoicesImpl(PASS, rules, [])
    cfg = _FwConfig(PASS, rules, options)
    assert cfg.isValid and cfg._ToString() == ""
    assert cfg.fwCoreDirPath == os.path.join(rules._velmorRootDir, _FwTDbCore.GetText(P.eFwConfig_TID_001))
    assert cfg.fwStartOptions is options and cfg.fwStartupSetup._isValid
    cfg.CleanUpByOwnerRequest(PASS)
    assert (cfg.isValid, cfg.fwStartOptions, cfg.fwStartupSetup, cfg._ToString()) == (False, None, None, None)


def test_a_pass_that_is_no_integer_leaves_it_invalid():
    rules = _FwStartupRules(PASS)
    assert _FwConfig("pass", rules, _FwSChoicesImpl(PASS, rules, [])).isValid is False


# ---- The dependency manager

from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcScope, _ILcWarden  # noqa: E402
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdepdirector import _LcDepManager  # noqa: E402
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import _LcFailure  # noqa: E402
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID  # noqa: E402
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code  # noqa: E402

import pytest  # noqa: E402

PREAMBLE_START = "-" * 80 + "\n"


@pytest.fixture
def no_failure():
    """No set-up failure recorded before or after."""
    _LcFailure._ClearInstance()
    yield lambda: (None if _LcFailure._GetLcFailure() is None else _LcFailure._GetLcFailure().errorCode)
    _LcFailure._ClearInstance()
    _ILcWarden._sgltn = None


def released_rules():
    rules = _FwStartupRules(PASS)
    rules.CleanUpByOwnerRequest(PASS)
    return rules


@pytest.mark.parametrize("policy, guard, code", [
    pytest.param(lambda: object(), lambda: _ILcWarden(PASS), Code.FE_LCSF_026, id="no-policy"),
    pytest.param(lambda: _FwStartupRules(PASS), lambda: object(), Code.FE_LCSF_027, id="no-guard"),
])
def test_a_refused_argument_prints_nothing_and_records(no_failure, capsys, policy, guard, code):
    mgr = _LcDepManager(PASS, policy(), guard(), [])
    assert capsys.readouterr().out == ""
    assert (mgr.lcScope, mgr.fwConfig, mgr.subsystemConfigSupervisor, mgr._ToString()) == (None, None, None, None)
    assert no_failure() == code.toSInt
    assert mgr.UpdateLcScope(_ELcScope.ePreIPC) == _EExecutionCmdID.eStopOrNOK


def test_a_policy_that_is_not_valid_prints_the_preamble_then_reports(no_failure, capsys, reports, codes):
    mgr = _LcDepManager(PASS, released_rules(), _ILcWarden(PASS), [])
    out = capsys.readouterr().out
    assert out.startswith(PREAMBLE_START) and str(_FwRteSetupInstance()) in out
    assert out.index("Python ") < out.index(str(Code.FE_LCSF_037.toSInt))
    assert mgr.lcScope is None and no_failure() == Code.FE_LCSF_037.toSInt


def _FwRteSetupInstance():
    from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
    return _FwSSCommon._GetRteConfig()


def test_start_options_that_do_not_parse_record_nothing(no_failure, capsys):
    # The preamble is printed after the parser's report: no valid options turn it off.
    mgr = _LcDepManager(PASS, _FwStartupRules(PASS), _ILcWarden(PASS), ["--no-such-option"])
    assert PREAMBLE_START in capsys.readouterr().out
    assert mgr.lcScope is None and no_failure() is None


def test_a_failed_construction_runs_the_subclass_clean_up_hook(no_failure):
    class Sub(_LcDepManager):
        calls = []

        def _CleanUpByOwnerRequest(self):
            Sub.calls.append("own")
            super()._CleanUpByOwnerRequest()

    mgr = Sub(PASS, object(), _ILcWarden(PASS), [])
    assert Sub.calls == ["own"] and mgr.lcScope is None
    mgr.CleanUpByOwnerRequest(PASS)
    assert Sub.calls == ["own"]  # cleaned up once


@pytest.mark.parametrize("target", [
    pytest.param(_ELcScope.ePreIPC, id="scope"), pytest.param(0, id="plain-int"), pytest.param("x", id="no-scope"),
    pytest.param(None, id="none")])
def test_an_invalid_manager_answers_nok(no_failure, target):
    mgr = _LcDepManager(PASS, object(), _ILcWarden(PASS), [])
    assert mgr.UpdateLcScope(target, bForceReinject_=1) == _EExecutionCmdID.eStopOrNOK


def test_a_pass_that_is_no_integer_leaves_the_manager_invalid(no_failure):
    assert _LcDepManager("pass", _FwStartupRules(PASS), _ILcWarden(PASS), []).lcScope is None


START_AND_RELEASE = """
    import io, contextlib
    from velmorrte._zoln._rfw.fwssys.fwcore.config.fwstartuprules import _FwStartupRules
    from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcScope, _ILcWarden
    from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdepdirector import _LcDepManager
    from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import _LcFailure
    from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as X
    from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
    from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID as P
    from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore
    out = io.StringIO()
    guard = _ILcWarden(7)
    with contextlib.redirect_stdout(out):
        mgr = _LcDepManager(7, _FwStartupRules(7), guard, OPTIONS)
    text = out.getvalue()
    assert _LcFailure.IsLcErrorFree(), _LcFailure._GetLcFailure()
    assert mgr.lcScope is _ELcScope.ePreIPC
    assert mgr.fwConfig.isValid and mgr.subsystemConfigSupervisor.subsystemID is not None
    assert mgr._ToString() == _FwTDbCore.GetText(P.eLcDepManager_ToString_01).format("_LcDepManager", "PreIPC", None)
    assert _FwTDbCore.GetText(P.eFwApiCore_StartPreamble_FT_Python) not in text
    from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
    print("PRINTED", repr((text, str(_FwSSCommon._GetRteConfig()))))
    with contextlib.redirect_stdout(out):
        again = _LcDepManager(7, _FwStartupRules(7), guard, [])
    assert again.lcScope is None and _LcFailure._GetLcFailure().errorCode == Code.FE_LCSF_025.toSInt
    assert mgr.UpdateLcScope(_ELcScope.eSemiIPC) == X.eContinueOrOK
    assert mgr.UpdateLcScope(_ELcScope.ePreIPC) == X.eContinueOrOK
    assert mgr.UpdateLcScope(_ELcScope.eIdle) == X.eContinueOrOK
    assert mgr.UpdateLcScope(0) == X.eContinueOrOK  # the plain value of the current scope
    assert mgr.UpdateLcScope(1) == X.eStopOrNOK and mgr.UpdateLcScope(0, bForceReinject_=True) == X.eStopOrNOK
    assert mgr.lcScope is _ELcScope.eIdle
    mgr.CleanUpByOwnerRequest(7)
    assert (mgr.lcScope, mgr.fwConfig, mgr.subsystemConfigSupervisor, mgr._ToString()) == (None, None, None, None)
"""


PRINTING = ["--fw-log-level", "warning"]  # a framework level with warnings, the preamble not suppressed


def printed(result):
    """What the construction printed, and the runtime configuration's text form."""
    return eval(next(line for line in result.stdout.splitlines() if line.startswith("PRINTED "))[len("PRINTED "):])


def test_a_start_prints_the_preamble_then_the_runtime_configuration_line(run_fresh):
    text, rte = printed(run_fresh(START_AND_RELEASE.replace("OPTIONS", repr(PRINTING))))
    assert text.startswith(PREAMBLE_START) and "Python " in text
    assert text.endswith(PREAMBLE_START + rte + "\n")  # the preamble, then the runtime configuration line


@pytest.mark.parametrize("options", [
    pytest.param(PRINTING + ["--suppress-start-preamble"], id="suppressed"),
    pytest.param([], id="silent-framework-level-by-default"),
])
def test_options_can_turn_the_preamble_off(run_fresh, options):
    assert printed(run_fresh(START_AND_RELEASE.replace("OPTIONS", repr(options))))[0] == ""
