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
