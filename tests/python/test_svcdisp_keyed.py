"""A plain application message to a runnable receiver whose card names its task id: the
registry answers that one card without asking whether its target is valid, and the
serve's one reading of the receiver's task answers it. Whatever the card names and
whatever the receiver's class overrides, the dispatcher answers, reports and queues as
the look-up that asks every card does."""
import types

import pytest

from rblpeers import Ceasing, Profile, bound, runnable_class
from test_svcdisp import DF, TASKS, disp, warned  # noqa: F401 (fixtures)
from test_xmsgwire import plain_message
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.fwfifo import _FwFifo

Receiving = runnable_class("RunExecutable", "ProcessExternalMsg", name="Receiving")
OperatingOverride = type("OperatingOverride", (Receiving,), {"_isOperating": property(lambda self: self.operating)})

# The card's filter: one naming the message's receiver (the keyed look-up), or one for
# any receiver (the walk over every card).
FILTERS = [
    pytest.param(lambda: DF.CreateDispatchFilter(receiverID_=TASKS[0]), id="card-names-the-receiver"),
    pytest.param(lambda: DF.CreateDispatchFilter(), id="card-for-any-receiver"),
]

# (the receiver's class, what changes after the registration on its driving task, on the
# runnable, the dispatcher's answer, the codes reported, messages queued)
RECEIVER_STATES = [
    pytest.param(Receiving, {}, {}, True, [], 1, id="operating"),
    pytest.param(Receiving, {"isRunning": False, "isTerminating": True}, {}, False, [Code.UE_00061], 0,
                 id="terminating"),
    pytest.param(Receiving, {"isRunning": False, "isTerminated": True}, {}, False, [Code.UE_00061], 0,
                 id="terminated"),
    pytest.param(Receiving, {"ceaseTLBState": Ceasing(none=False)}, {}, False, [Code.UE_00061], 0, id="cease-mode"),
    pytest.param(OperatingOverride, {}, {"operating": True}, True, [], 1, id="override-says-yes"),
    pytest.param(OperatingOverride, {}, {"operating": False}, False, [Code.UE_00061], 0, id="override-says-no"),
]


@pytest.mark.parametrize("make_filter", FILTERS)
@pytest.mark.parametrize("cls, task_change, rbl_change, answer, reports, queued", RECEIVER_STATES)
def test_a_plain_message_reaches_a_runnable_receiver_as_its_card_decides(disp, make_filter, cls, task_change, rbl_change,  # noqa: F811
                                                                          answer, reports, queued, reported, codes):
    xq = _FwFifo.CreateInstanceBlockingOnSize(2)
    rbl, task = bound(cls, Profile(xq=xq), isRunning=True, isStarted=True)
    rbl.operating = True
    assert disp._RegisterAgentDispatchFilter(make_filter(), rbl)
    reported()
    task.__dict__.update(task_change)
    rbl.__dict__.update(rbl_change)
    assert disp._DispatchMessage(plain_message(None)) is answer
    assert reported() == codes(*reports)
    assert xq.qsize == queued
    xq.CleanUp()
    rbl.CleanUp()


class StopsAfterTheFirstAsk:
    """The dispatcher's driving task: running when its pre-check asks, stopped from then on."""

    def __init__(self):
        self.ceaseTLBState = types.SimpleNamespace(_isNone=True)
        self.asked = 0

    @property
    def isRunning(self):
        self.asked += 1
        return self.asked == 1

    def __getattr__(self, name):
        return None  # what the runnable asks of its task beyond the above: not set


# (what changes on the receiver's driving task after the registration, the codes
# reported, whether the message is named lost for the receiver: a send refused as a
# whole names none, since its sender never got the id)
STOPPED_BEFORE_THE_FIRST_TARGET = [
    pytest.param({}, [], False, id="operating-receiver-refused-unnamed"),
    pytest.param({"isRunning": False, "isTerminated": True}, [Code.UE_00061], False, id="no-target"),
]


@pytest.mark.parametrize("make_filter", FILTERS)
@pytest.mark.parametrize("task_change, reports, lost", STOPPED_BEFORE_THE_FIRST_TARGET)
def test_a_dispatcher_stopped_before_the_first_target_reports_as_the_look_up_decides(  # noqa: F811
        disp, make_filter, task_change, reports, lost, reported, codes, warned):
    xq = _FwFifo.CreateInstanceBlockingOnSize(2)
    rbl, task = bound(Receiving, Profile(xq=xq), isRunning=True, isStarted=True)
    assert disp._RegisterAgentDispatchFilter(make_filter(), rbl)
    task.__dict__.update(task_change)
    disp._AbsRunnable__ft = StopsAfterTheFirstAsk()
    warned()
    reported()
    msg = plain_message(None)
    assert disp._DispatchMessage(msg) is False
    out = warned()
    assert [c for c in codes(*reports) if str(c) in out] == codes(*reports)
    assert (f"Message {msg.uniqueID} lost for task" in out) is lost
    assert xq.qsize == 0
    xq.CleanUp()
    rbl.CleanUp()
