"""The framework control calls: availability follows the published API director."""
from apipeers import PASS, framework_available  # noqa: F401  (framework_available: a fixture)
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapicore import _FwApiCore


def test_not_available_without_a_director():
    assert _FwApiCore.FwApiIsFwAvailable() is False


def test_available_while_a_director_is_published(framework_available):
    assert _FwApiCore.FwApiIsFwAvailable() is True
    framework_available.CleanUpByOwnerRequest(PASS)
    assert _FwApiCore.FwApiIsFwAvailable() is False
