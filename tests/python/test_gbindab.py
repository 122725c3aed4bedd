"""The runtime configuration view: live answers from the configuration object it was
made over, through configuration requests, failures, the freeze and the clean-up."""
import pytest

from velmorrte.api import ERtePolicyID, IRteConfig
from velmorrte._zolna._rfwa.fwrtesetup import _FwRteSetup
from velmorrte._zolng._rfwg.gbindab import _RteConfig

POLICIES = ("isAutoStopEnabled", "isForcedAutoStopEnabled", "isTerminalModeEnabled", "isSubSystemMessagingDisabled",
            "isSubSystemMultiProcessingDisabled", "isExceptionTrackingOfChildProcessesDisabled",
            "isLogRDConsoleSinkDisabled", "isLogRDFileSinkEnabled", "isLogRDTcpSinkEnabled")


def policies(view):
    return {name for name in POLICIES if getattr(view, name)}


@pytest.fixture
def fresh_config():
    """A fresh process-wide configuration, cleaned up afterwards."""
    _FwRteSetup._GetInstance().CleanUp()
    yield _FwRteSetup._GetInstance()
    _FwRteSetup._GetInstance().CleanUp()


def test_fresh_view_reports_the_defaults_without_freezing(fresh_config):
    view = _RteConfig()
    assert isinstance(view, IRteConfig)
    assert view.isValid is True and policies(view) == {"isAutoStopEnabled"}
    assert str(view) == str(fresh_config) and not fresh_config._isRteCfgFrozen


def test_older_views_follow_accepted_requests(fresh_config):
    older = _RteConfig()
    _FwRteSetup._ConfigureRtePolicy(ERtePolicyID.eEnableTerminalMode)
    newer = _RteConfig()
    assert older.isTerminalModeEnabled is True
    assert [getattr(older, n) for n in POLICIES] == [getattr(newer, n) for n in POLICIES]


def test_failed_request_turns_every_view_invalid_until_one_is_accepted(fresh_config, reports):
    older = _RteConfig()
    _FwRteSetup._ConfigureRtePolicy(ERtePolicyID.eEnableTerminalMode)
    accepted = policies(older)
    _FwRteSetup._ConfigureRtePolicy("not a policy")
    assert older.isValid is False and _RteConfig().isValid is False
    assert "isTerminalModeEnabled" in accepted and policies(older) == accepted
    _FwRteSetup._ConfigureRtePolicy(None)
    assert older.isValid is True
    reports()


def test_frozen_configuration_reads_as_before(fresh_config, capsys):
    _FwRteSetup._GetInstance(bFreeze_=True)
    before = _RteConfig()
    capsys.readouterr()
    _FwRteSetup._ConfigureRtePolicy(ERtePolicyID.eEnableTerminalMode)
    after = _RteConfig()
    assert after.isTerminalModeEnabled is False and after.isValid is before.isValid is True
    assert " XWNG: " in capsys.readouterr().out  # the ignored request is the application's to hear of


def test_cleaned_up_configuration_reads_neutral_and_a_new_view_reads_defaults(fresh_config):
    older = _RteConfig()
    fresh_config.CleanUp()
    assert (older.isValid, policies(older), str(older)) == (False, set(), "")
    assert _RteConfig().isValid is True and policies(_RteConfig()) == {"isAutoStopEnabled"}


def test_view_takes_no_argument():
    with pytest.raises(TypeError):
        _RteConfig(1)
