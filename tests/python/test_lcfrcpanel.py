"""The failure view as Python code sees it: keyword-only construction, the queries of
a valid, an invalid and a cleaned-up view, the texts and the string conversion."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcCompID
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _EErrorImpact, _ELogType
from velmorrte._zoln._rfw.fwssys.fwerrh.lcfrcpanel import _LcFrcPanel
from velmorrte._zoln._rfw.fwssys.fwerrh.logs.errorjournal import _ErrorJournal
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID as P
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore

text = _FwTDbCore.GetText


class Task:
    dtaskName = "Worker"
    dtaskUID = 77


def entry(code=-32800, task=("Task1", 11)):
    e = _ErrorJournal(_ELogType.ERR, code, taskName_=task[0], taskID_=task[1], shortMsg_="broken")
    e._SetErrorImpact(_EErrorImpact.eByUserError)
    return e


def view(ferr, bRTT=True):
    return _LcFrcPanel(cid_=_ELcCompID.eFwHub, ferr_=ferr, bFFE_=False, bRTT_=bRTT, thrdName_="Host",
                       thrdID_=4242)


class CountedJournal(_ErrorJournal):
    """An error entry whose subclass clones it its own way."""
    clones = 0

    def _Clone(self):
        CountedJournal.clones += 1
        return super()._Clone()


def test_view_clones_through_the_entry_subclass():
    e = CountedJournal(_ELogType.ERR, -32800, taskName_="Task1", taskID_=11, shortMsg_="broken")
    e._SetErrorImpact(_EErrorImpact.eByUserError)
    CountedJournal.clones = 0
    v = view(e)
    assert CountedJournal.clones == 1
    assert v._feClone.isClone and v.errorMessage == "broken"


def test_arguments_are_keyword_only():
    with pytest.raises(TypeError):
        _LcFrcPanel(_ELcCompID.eFwHub, entry(), False, True, "Host", 1)


def test_valid_view_reads_its_own_clone():
    e = entry()
    v = view(e)
    assert v.isValid and not v._isInvalid
    assert v._feClone is not e and v._feClone.isClone
    assert (v.dtaskUID, v.dtaskName, v.errorMessage, v.errorCode) == (11, "Task1", "broken", -32800)
    assert v.errorImpact == _EErrorImpact.eByUserError
    assert (v.lcCompID, v.hostThreadID, v.hostThreadName) == (_ELcCompID.eFwHub, 4242, "Host")
    assert str(v) == v.ToString() == v.asVerboseString
    assert v.asCompactString.endswith("broken")
    assert "FwHub" in v.asCompactString and "-32800" in v.asCompactString


@pytest.mark.parametrize("bRTT, kinds", [
    pytest.param(None, (True, False, False), id="host-thread"),
    pytest.param(True, (False, True, False), id="core-task"),
    pytest.param(False, (False, False, True), id="core-thread"),
])
def test_reporter_kinds(bRTT, kinds):
    v = view(entry(), bRTT)
    assert (v.isReportedByPyThread, v.isReportedByCoreTask, v.isReportedByCoreThread) == kinds


def test_anonymous_code_shows_a_dash_and_no_task_the_host_thread():
    v = view(entry(code=None, task=(None, None)))
    assert v.errorCode is None and v.dtaskUID is None
    # An entry given no task name carries its creating thread's, which the view shows.
    uname = text(P.eMisc_Shared_FmtStr_011).format(v.dtaskName or "Host", 4242)
    head = text(P.eLcFrcPanel_ToString_01).format(None, "FwHub", "-", uname)
    assert v.asCompactString == head + text(P.eMisc_Shared_FmtStr_016).format("broken")


def test_invalid_view_answers_from_its_stored_values_and_converts_to_a_string():
    v = view(_ErrorJournal(_ELogType.WNG), False)
    assert not v.isValid
    assert (v.dtaskUID, v.errorMessage, v.errorImpact, v._feClone, v.ToString(), v.asCompactString) == \
        (None, None, None, None, None, None)
    assert str(v) == ""
    assert (v.lcCompID, v.hostThreadName, v.isReportedByCoreThread) == (_ELcCompID.eFwHub, "Host", True)
    v.CleanUp()
    assert v.lcCompID == _ELcCompID.eFwHub


def test_clean_up_releases_the_clone_once_and_clears_the_fields():
    e = entry()
    v = view(e)
    clone = v._feClone
    v.CleanUp()
    v.CleanUp()
    assert clone.isInvalid and e.isValid
    assert not v.isValid and v.lcCompID is None and v.hostThreadID is None
    assert v.isReportedByPyThread and not v._isFFE


def test_update_task_info_adopts_the_task():
    v = view(entry(task=(None, None)), None)
    v._UpdateTaskInfo(True, None)
    assert v.isReportedByCoreTask and v.dtaskUID is None
    v._UpdateTaskInfo(bRTT_=False, atsk_=Task())
    assert (v.dtaskUID, v.dtaskName, v.hostThreadName) == (77, "Worker", "Host")
    assert "Worker" in v.asCompactString


def test_subclass_keeps_the_view():
    class Record(_LcFrcPanel):
        def __init__(self, ferr):
            super().__init__(cid_=_ELcCompID.eXTask, ferr_=ferr, bFFE_=True, bRTT_=None, thrdName_="H", thrdID_=1)

    r = Record(entry())
    assert r.isValid and r._isFFE and r.lcCompID == _ELcCompID.eXTask
