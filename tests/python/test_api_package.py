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
])
def test_interfaces(name, base):
    assert issubclass(getattr(api, name), base) and name in api.__all__
