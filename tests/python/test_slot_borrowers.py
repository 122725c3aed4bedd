"""A class that borrows the task object's slot member from its class reads no memory
at that member's offset: its objects have another layout, and the runtime refuses the
member as the host does, with TypeError, where reading it would crash the interpreter."""
import pytest

from scriptruns import RunCode

BORROWER = """
from velmorrte._zolng._rfwg.gbindae import _XTask
class Borrower({base}):
    _XTask__a = _XTask.__dict__["_XTask__a"]
obj = Borrower({value})
try:
    {access}
except TypeError:
    print("refused: TypeError", flush=True)
"""

# Objects whose memory at the member's offset holds no object: a double, an integer's size.
LAYOUTS = [pytest.param("float", "1.5", id="float"), pytest.param("int", "2**200", id="int")]
ACCESSES = [
    pytest.param("_XTask.taskUID.fget(obj)", id="query"),
    pytest.param("_XTask.Start(obj)", id="forwarded"),
    pytest.param("_XTask.SendMessage(obj, None)", id="send"),
]


@pytest.mark.parametrize("access", ACCESSES)
@pytest.mark.parametrize("base, value", LAYOUTS)
def test_borrowed_member_is_refused(base, value, access):
    done = RunCode(BORROWER.format(base=base, value=value, access=access))
    assert (done.returncode, done.stdout) == (0, "refused: TypeError\n"), done.stderr
