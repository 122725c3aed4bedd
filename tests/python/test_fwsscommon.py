"""The shared registry's queries and bookings that the lifecycle manager relies on."""
import pytest

from velmorrte._zoln._rfw.fwssys.assys import fwsscommon
from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon as R
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID as P
from velmorrte._zolna._rfwa.fwrtesetup import _FwRteSetup


class Unprintable:
    def __str__(self):
        raise RuntimeError("no text")


@pytest.mark.parametrize("text,booked", [
    pytest.param("caught in a join", "caught in a join", id="text"),
    pytest.param(Unprintable(), "", id="unprintable-booked-empty"),
])
def test_book_kbi_never_raises(text, booked):
    R._BookKBI(text)
    assert R._LastBookedKBI() == booked


@pytest.mark.parametrize("warn", [
    pytest.param(R._WarnOnDisabledSubsysMP, id="static"),
    pytest.param(fwsscommon._WarnOnDisabledSubsysMP, id="module-function"),
])
def test_warn_on_disabled_mp(warn, capsys):
    assert warn(annexID_=P.eMisc_Shared_Disabled_Subsys_MP) is False
    R._SetSubsysMPDisabled(True)
    try:
        assert warn(annexID_=P.eMisc_Shared_Disabled_Subsys_MP) is True
    finally:
        R._SetSubsysMPDisabled(False)


def test_runtime_configuration_queries():
    cfg = R._GetRteConfig()
    assert cfg is _FwRteSetup._GetInstance()
    assert R._IsRteCfgFrozen() is cfg._isFrozen
    assert R._IsLogRDConsoleSinkEnabled() is (not cfg._isLogRDConsoleSinkDisabled)
    assert R._IsLogRDActiveServiceRequired() is cfg._isLogRDActiveServiceRequired


def test_main_task_none_until_set():
    before = R._GetMainXTask()
    task = object()
    R._SetMainXTask(task)
    try:
        assert R._GetMainXTask() is task
    finally:
        R._SetMainXTask(before)
