"""A plain application message to a runnable receiver whose card names its task id: the
registry answers that one card without asking whether its target is valid, and the
serve's one reading of the receiver's task answers it. Whatever the card names and
whatever the receiver's class overrides, the dispatcher answers, reports and queues as
the look-up that asks every card does."""
import pytest

from rblpeers import Ceasing, Profile, bound, runnable_class
from test_svcdisp import DF, TASKS, disp  # noqa: F401 (a fixture)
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
