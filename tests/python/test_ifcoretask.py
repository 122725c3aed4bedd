"""The interface of the abstract framework task: an initialiser taking the object alone
and the ten properties that the task answers itself, each None on the interface."""
import pytest

from velmorrte._zoln._rfw.fwssys.assys.ifs import ifcoretask

PROPERTIES = ["isAborting", "dtaskName", "dtaskPhaseID", "taskError", "sendOperator", "_isCoreThread",
              "_isAlive", "_tstMtx", "_xrNumber", "_utConn"]


@pytest.mark.parametrize("name", [pytest.param(n, id=n) for n in PROPERTIES])
def test_property_reads_none_until_a_task_answers_it(name):
    assert getattr(ifcoretask._ICoreTask(), name) is None

    class Answering(ifcoretask._ICoreTask):
        pass

    setattr(Answering, name, property(lambda self: "answered"))
    assert getattr(Answering(), name) == "answered"


def test_properties_are_read_only():
    with pytest.raises(AttributeError):
        ifcoretask._ICoreTask().dtaskName = "x"
