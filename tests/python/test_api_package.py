"""The API package's names that the lifecycle manager binds."""
import enum

import pytest

import velmorrte.api as api


def test_main_task_is_a_positive_integer_member():
    member = api.EXmsgPredefinedID.MainTask
    assert isinstance(member, enum.IntEnum) and member.name == "MainTask" and member > 0


@pytest.mark.parametrize("name,base", [
    pytest.param("ITaskException", Exception, id="task-exception"),
    pytest.param("ILcFailure", object, id="lc-failure"),
    pytest.param("IRCTask", api.ITask, id="rc-task"),
    pytest.param("IRCCommTask", api.IRCTask, id="rc-comm-task"),
    pytest.param("IPhasedXF", object, id="phased-execution"),
    pytest.param("IPhasedXFRef", object, id="phased-execution-with-task"),
    pytest.param("ITaskProfile", object, id="task-profile"),
])
def test_interfaces(name, base):
    assert issubclass(getattr(api, name), base) and name in api.__all__


PROFILE_QUERIES = ("isMainTask", "isPrivilegedTask", "isSyncTask", "aliasName", "isRunPhaseEnabled", "isSetupPhaseEnabled",
                   "isTeardownPhaseEnabled", "isInternalQueueEnabled", "isExternalQueueEnabled",
                   "isExternalQueueBlocking", "isCyclicRunPhase", "isSingleCycleRunPhase", "runPhaseFrequencyMS",
                   "runPhaseMaxProcessingTimeMS")


def test_task_profile_declares_its_read_only_queries():
    profile = api.ITaskProfile()
    for name in PROFILE_QUERIES:
        declared = getattr(api.ITaskProfile, name)
        assert isinstance(declared, property) and declared.fset is None, name
        assert getattr(profile, name) is None


def test_what_the_task_objects_rely_on():
    assert (api.EExecutionCmdID.CONTINUE, api.EExecutionCmdID.STOP) == (2, 1)
    assert isinstance(api.EXmsgPredefinedID.DontCare, enum.IntEnum)
    assert api.EXmpPredefinedID.DefaultSuppliedDataMaxSize in api.EXmpPredefinedID

    def method(self):
        return 5
    assert api.override(method) is method
