"""The execution card as Python code sees it: construction with its checks and
defaults, the cards the system builds, the deviation and the revision against the
lifecycle monitor's run pause, the injection of that pause, renaming, start arguments,
copies and clean-up. Rows marked "mended" differ from the plain reading of the card's
rules where those rules lose data or give a wrong result."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.base.gdeadline import _Timeout
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet import _TaskXSheet as X
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd as Cmd
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _AbsSlotsObject
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code


@pytest.fixture(autouse=True)
def no_run_pause():
    X._ClsDepInjection(Cmd.eDeInject)
    yield
    X._ClsDepInjection(Cmd.eDeInject)


class Setup:
    """A stand-in for the task configuration extension: the two timing properties only."""

    def __init__(self, freq, mpt):
        self.runPhaseFrequencyMS, self.runPhaseMaxProcessingTimeMS = freq, mpt


def timing(card):
    return card.runPhaseFreqMS, card.runPhaseMaxProcTimeMS, card.cyclicCeaseTimespanMS


# (keywords, run pause injected first, valid, (frequency, max processing time, cease cycle), reported codes)
BUILDERS = [
    pytest.param({}, None, True, (200, 200, 20), [], id="runnable-without-card"),
    pytest.param(dict(runPhaseFreqMS_=20, cceaseFreqMS_=20), None, True, (20, 20, 20), [], id="dispatcher"),
    pytest.param(dict(runPhaseFreqMS_=40, cceaseFreqMS_=20), None, True, (40, 40, 20), [], id="process-manager"),
    pytest.param(dict(runPhaseFreqMS_=50, runPhaseMPTMS_=50, cceaseFreqMS_=20), None, True, (50, 50, 20), [],
                 id="log-redirection"),
    pytest.param(dict(bLcMonitor_=True), 50, True, (50, 20, 20), [], id="monitor-card"),
    pytest.param(dict(bLcMonitor_=True), None, False, (None, None, None), [Code.VFE_00189], id="monitor-card-no-pause"),
    pytest.param(dict(bLcMonitor_=1, xtPrfExt_=Setup(100, 50)), 70, True, (70, 20, 20), [], id="monitor-ignores-setup"),
    pytest.param(dict(xtPrfExt_=Setup(100, 50)), None, True, (100, 50, 20), [], id="app-task-connection"),
    pytest.param(dict(xtPrfExt_=Setup(100, None)), None, True, (100, 100, 20), [], id="setup-without-max-time"),
    pytest.param(dict(xtPrfExt_=Setup(100, 50), runPhaseFreqMS_=30), None, True, (30, 50, 20), [],
                 id="given-value-wins"),
    pytest.param(dict(runPhaseFreqMS_=50), None, True, (50, 50, 20), [], id="frequency-only"),
    pytest.param(dict(runPhaseFreqMS_=0), None, True, (0, 0, 20), [], id="frequency-zero"),
    pytest.param(dict(runPhaseFreqMS_=0.5), None, True, (500, 500, 20), [], id="frequency-float-seconds"),
    pytest.param(dict(runPhaseFreqMS_=_Timeout.CreateTimeoutSec(2)), None, True, (2000, 2000, 20), [],
                 id="frequency-timeout"),
    pytest.param(dict(runPhaseMPTMS_=0), None, False, (200, None, None), [Code.VFE_00193], id="max-time-zero"),
    pytest.param(dict(cceaseFreqMS_=0), None, False, (200, 200, None), [Code.VFE_00194], id="cease-zero"),
    pytest.param(dict(runPhaseFreqMS_=-1), None, False, (None, None, None), [Code.UE_00031, Code.VFE_00192],
                 id="frequency-negative"),
    pytest.param(dict(runPhaseFreqMS_="20"), None, False, (None, None, None), [Code.VFE_00191], id="span-string"),
    pytest.param(dict(bStrictTiming_=1), None, False, (None, None, None), [Code.VFE_00190], id="strict-integer"),
    pytest.param(dict(bFRPermission_="yes"), None, False, (None, None, None), [Code.VFE_00190], id="permission-text"),
]


@pytest.mark.parametrize("kwargs,pause,valid,expected,reports", BUILDERS)
def test_construction(kwargs, pause, valid, expected, reports, reported, codes):
    if pause is not None:
        assert X._ClsDepInjection(Cmd.eInject, pause)
    reported()
    card = X(**kwargs)
    assert reported() == codes(*reports)
    assert card.isValid is valid and timing(card) == expected
    assert card._TaskXSheet__bR is (None if not valid else pause is None)


def test_default_card():
    card = X()
    assert isinstance(card, _AbsSlotsObject)
    assert (card.uniqueName, card._TaskXSheet__bS, card.isLcFailureReportPermissionEnabled) == ("_TaskXSheet", False, True)
    assert card.args == () and card.kwargs == {} and card.kwargs is card.kwargs
    assert (card._TaskXSheet__rmp, card._TaskXSheet__rmp2, card._revisedPerLcMonCycleTotalProcTimespanMS) \
        == (220, 220, 420)
    assert card.ToString() == "" and str(card) == ""


@pytest.mark.parametrize("name,expected", [pytest.param("", "_TaskXSheet", id="empty"),
                                           pytest.param(5, "_TaskXSheet", id="number"),
                                           pytest.param("Disp", "Disp", id="name")])
def test_unique_name(name, expected):
    assert X(uniqueName_=name).uniqueName == expected


def test_flags_given():
    card = X(bStrictTiming_=True, bFRPermission_=False)
    assert card.isValid and card._TaskXSheet__bS is True and card.isLcFailureReportPermissionEnabled is False


def test_failed_construction_keeps_what_it_set():
    assert X(runPhaseFreqMS_=-1).uniqueName == "_TaskXSheet"
    card = X(runPhaseFreqMS_=30, cceaseFreqMS_=0)
    assert (card.uniqueName, timing(card)) == ("_TaskXSheet", (30, 30, None))


# ---- Deviation and revision.

@pytest.mark.parametrize("span,deviated", [(-5, 0), (0, 0), (1, 6), (20, 25), (49, 54), (50, 55), (59, 64), (60, 66),
                                           (200, 220), (1000, 1100)])
def test_deviated_timespan(span, deviated):
    assert X._TaskXSheet__GetDeviatedTimespan(span) == deviated


# (run pause P injected, max processing time mp, revised timespan per monitor cycle)
REVISIONS = [
    pytest.param(None, 0, 0, id="p50-zero"),
    pytest.param(None, 1, 55, id="p50-one"),
    pytest.param(None, 7, 54, id="p50-seven"),
    pytest.param(None, 30, 35, id="p50-thirty"),
    pytest.param(None, 50, 55, id="p50-equal"),
    pytest.param(None, 53, 58, id="mended-p50-one-cycle-just-above"),
    pytest.param(None, 55, 60, id="mended-p50-one-cycle-at-threshold"),
    pytest.param(None, 56, 61, id="p50-above-threshold"),
    pytest.param(None, 200, 220, id="p50-long-cycle"),
    pytest.param(100, 20, 110, id="p100-twenty"),
    pytest.param(100, 30, 99, id="p100-thirty"),
    pytest.param(100, 105, 115, id="mended-p100-one-cycle"),
    pytest.param(100, 106, 116, id="p100-above-threshold"),
]


@pytest.mark.parametrize("pause,mpt,revised", REVISIONS)
def test_revision(pause, mpt, revised):
    if pause is not None:
        assert X._ClsDepInjection(Cmd.eInject, pause)
    card = X(runPhaseFreqMS_=max(mpt, 1), runPhaseMPTMS_=mpt) if mpt else X(runPhaseFreqMS_=0)
    assert card._TaskXSheet__rmp2 == revised


def test_builder_revisions_with_the_default_pause():
    cards = [X(), X(runPhaseFreqMS_=20, cceaseFreqMS_=20), X(runPhaseFreqMS_=40, cceaseFreqMS_=20),
             X(runPhaseFreqMS_=50, runPhaseMPTMS_=50, cceaseFreqMS_=20)]
    assert [(c._TaskXSheet__rmp, c._TaskXSheet__rmp2, c._revisedPerLcMonCycleTotalProcTimespanMS) for c in cards] \
        == [(220, 220, 420), (25, 45, 65), (45, 45, 85), (55, 55, 105)]
    X._ClsDepInjection(Cmd.eInject, 50)
    monitor = X(bLcMonitor_=True)
    assert (monitor._TaskXSheet__rmp, monitor._TaskXSheet__rmp2, monitor._revisedPerLcMonCycleTotalProcTimespanMS) \
        == (25, 45, 95)


# (pause injected after construction, name given to the renaming, name after, pending after, revised after)
PENDING = [
    pytest.param(100, "any", "any", False, 99, id="settled-by-other-pause"),
    pytest.param(50, "any", "any", False, 35, id="settled-by-default-pause"),
    pytest.param(100, "", "_TaskXSheet", False, 99, id="empty-name-still-settles"),
    pytest.param(100, 7, "_TaskXSheet", False, 99, id="number-name-still-settles"),
    pytest.param(None, "any", "any", True, 35, id="nothing-injected-stays-pending"),
]


@pytest.mark.parametrize("pause,name,after,pending,revised", PENDING)
def test_pending_card_settles_at_renaming(pause, name, after, pending, revised):
    card = X(runPhaseFreqMS_=30)
    assert card._TaskXSheet__bR is True and card._TaskXSheet__rmp2 == 35
    if pause is not None:
        X._ClsDepInjection(Cmd.eInject, pause)
    card._UpdateUniqueName(name)
    assert (card.uniqueName, card._TaskXSheet__bR, card._TaskXSheet__rmp2, card._TaskXSheet__rmp) \
        == (after, pending, revised, 35)


# ---- Injection of the run pause.

# Steps from nothing injected: (command, value, result, run pause afterwards).
INJECTIONS = [
    pytest.param([(Cmd.eInject, 50, True, 50)], id="inject"),
    pytest.param([(Cmd.eInject, 50, True, 50), (Cmd.eInject, 80, True, 80)], id="mended-second-injection-replaces"),
    pytest.param([(Cmd.eInject, 50, True, 50), (Cmd.eInject, None, False, 50)], id="mended-unusable-keeps"),
    pytest.param([(Cmd.eInject, 50, True, 50), (Cmd.eReInject, 2.5, False, 50)], id="mended-float-keeps"),
    pytest.param([(Cmd.eInject, 50, True, 50), (Cmd.eDeInject, None, True, None)], id="deinject-clears"),
    pytest.param([(Cmd.eDeInject, 50, True, None)], id="deinject-stores-nothing"),
    pytest.param([(Cmd.eInject, None, False, None)], id="no-value"),
    pytest.param([(Cmd.eInject, 0, False, None)], id="zero"),
    pytest.param([(Cmd.eInject, -3, False, None)], id="negative"),
    pytest.param([(Cmd.eInject, 2.5, False, None)], id="float"),
    pytest.param([(Cmd.eInject, 2 ** 70, False, None)], id="beyond-64-bits"),
    pytest.param([(Cmd.eReInject, 70, True, 70)], id="reinject"),
    pytest.param([(Cmd.eFinalize, 70, True, 70)], id="finalize"),
    pytest.param([(Cmd.eDontCare, 70, True, 70)], id="dont-care"),
]


@pytest.mark.parametrize("steps", INJECTIONS)
def test_run_pause_injection(steps):
    for cmd, value, result, pause in steps:
        assert X._DepInjection(cmd, value) is result
        assert X._GetLcMonitorCyclicRunPauseTimespanMS() == pause
        assert X._TaskXSheet__GetLcMonCyclicRunPauseTimespanMS() == (pause or 50)


# ---- Setters, start arguments, copies, clean-up.

def test_setters():
    card = X(runPhaseFreqMS_=50)
    card.runPhaseMaxProcTimeMS = 0
    card.runPhaseFreqMS = 0.25
    card.cyclicCeaseTimespanMS = _Timeout.CreateTimeoutMS(30)
    assert timing(card) == (250, 0, 30) and card._TaskXSheet__rmp == 55 and card._TaskXSheet__rmp2 == 55
    card.runPhaseFreqMS = -1
    card.isLcFailureReportPermissionEnabled = 0
    assert card.runPhaseFreqMS == 250 and card.isLcFailureReportPermissionEnabled is True
    card.isLcFailureReportPermissionEnabled = False
    assert card.isLcFailureReportPermissionEnabled is False
    card.CleanUp()
    card.runPhaseFreqMS = 10
    card.isLcFailureReportPermissionEnabled = True
    assert timing(card) == (None, None, None) and card.isLcFailureReportPermissionEnabled is None


def test_start_args():
    card = X()
    given = {"a": 3}
    card._SetStartArgs(1, 2, **given)
    given["b"] = 4
    assert card.args == (1, 2) and card.kwargs == {"a": 3}
    card._SetStartArgs()
    assert card.args == () and card.kwargs == {}


def test_clone():
    card = X(uniqueName_="Src", runPhaseFreqMS_=40, bStrictTiming_=True)
    card._SetStartArgs(1, k=2)
    copy = card._Clone()
    assert copy is not card and copy.isValid and type(copy) is X
    assert (copy.uniqueName, timing(copy), copy._TaskXSheet__bS, copy._TaskXSheet__rmp2) \
        == ("Src", (40, 40, 20), True, 45)
    assert copy.args is card.args and copy.kwargs is card.kwargs
    copy.runPhaseFreqMS = 10
    assert card.runPhaseFreqMS == 40
    X._ClsDepInjection(Cmd.eInject, 100)
    settled = card._Clone()
    assert settled._TaskXSheet__bR is False and card._TaskXSheet__bR is False and settled._TaskXSheet__rmp2 == 88
    card.CleanUp()
    assert card._Clone() is None


# (clone source, reported codes)
CLONE_SOURCES = [
    pytest.param(lambda: "no card", [Code.VFE_00187], id="no-card"),
    pytest.param(lambda: X(runPhaseFreqMS_=-1), [Code.VFE_00188], id="invalid-card"),
    pytest.param(lambda: X.__new__(X), [Code.VFE_00188], id="uninitialised-card"),
]


@pytest.mark.parametrize("source,reports", CLONE_SOURCES)
def test_clone_source_refused(source, reports, reported, codes):
    src = source()
    reported()
    card = X(cloneBy_=src, runPhaseFreqMS_=30)
    assert reported() == codes(*reports)
    assert card.isValid and timing(card) == (30, 30, 20)


def test_clone_by_ignores_other_arguments():
    card = X(cloneBy_=X(runPhaseFreqMS_=40), runPhaseFreqMS_=99, uniqueName_="other")
    assert (card.uniqueName, timing(card)) == ("_TaskXSheet", (40, 40, 20))


def test_clean_up():
    card = X()
    card.CleanUp()
    assert not card.isValid and card.uniqueName is None and card._TaskXSheet__rmp2 is None
    assert card._revisedPerLcMonCycleTotalProcTimespanMS is None and card.ToString() == ""
    card._UpdateUniqueName("late")
    assert card.uniqueName is None
