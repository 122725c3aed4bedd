"""The interface of the log director as Python code sees it: a field-less class whose
operations do nothing and answer None, and the slot that is empty while no log
director is published."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.logging.alogdirector import _AbsLogDirector
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogType


def test_no_director_is_published():
    assert _AbsLogDirector.GetInstance() is None


def test_the_class_declares_no_fields():
    assert _AbsLogDirector.__slots__ == ()
    assert _AbsLogDirector.__bases__ == (object,)


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda d: d.ToString(), id="to-string"),
        pytest.param(lambda d: d.CleanUp(), id="clean-up"),
        pytest.param(lambda d: d._AddLog(_ELogType.INF), id="add-log-type-only"),
        pytest.param(lambda d: d._AddLog(_ELogType.ERR, "m", 5, None, None, None, None), id="add-log-seven"),
        pytest.param(lambda d: d._AddLog(logType_=_ELogType.FTL, logApiOpOption_=None), id="add-log-keywords"),
        pytest.param(lambda d: d._GetCurrentXTaskError(), id="current-error"),
        pytest.param(lambda d: d._GetCurrentXTaskErrorEntry(7), id="current-entry"),
        pytest.param(lambda d: d._ClearCurrentXTaskError(), id="clear"),
    ],
)
def test_base_operations_answer_none_and_change_nothing(call):
    d = _AbsLogDirector()
    assert call(d) is None
    assert _AbsLogDirector.GetInstance() is None


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda d: d._GetCurrentXTaskErrorEntry(), id="entry-without-id"),
        pytest.param(lambda d: d._AddLog(), id="add-log-without-type"),
        pytest.param(lambda d: d._AddLog(_ELogType.INF, 1, 2, 3, 4, 5, 6, 7), id="add-log-eight"),
    ],
)
def test_argument_errors_of_the_host(call):
    with pytest.raises(TypeError):
        call(_AbsLogDirector())


def test_a_subclass_overrides_the_operations():
    class Director(_AbsLogDirector):
        def _AddLog(self, logType_, msg_=None, *args, **kwargs):
            return msg_

    assert Director()._AddLog(_ELogType.INF, "seen") == "seen"
    assert Director().ToString() is None
