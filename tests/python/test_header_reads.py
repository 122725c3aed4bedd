"""What a hook reads of its message's header, in a run: the runtime's own framework header
answers from C++, a class whose members Python changed answers through them, and the
header view a hook read but did not keep leaves the next message's view its own."""
import ast

import pytest

from scriptruns import RunCode

LABEL, CLUSTER = 5, 3

# name -> (the member of the framework header's class set for that message, or None; the
# answers expected, with "sender" and "receiver" for the two tasks' ids)
PLAIN = (False, False, LABEL, CLUSTER, "sender", "receiver")
NEUTRAL = (False, False, None, None, None, None)
CASES = {
    "plain": (None, PLAIN),
    "sender-overridden": (("senderID", "'patched'"), (False, False, LABEL, CLUSTER, "patched", "receiver")),
    "label-overridden": (("labelID", "77"), (False, False, 77, CLUSTER, "sender", "receiver")),
    "receiver-overridden": (("receiverID", "-1"), (False, False, LABEL, CLUSTER, "sender", -1)),
    "internal-overridden": (("isInternalMsg", "True"), (True, False, LABEL, CLUSTER, "sender", "receiver")),
    "broadcast-overridden": (("isGlobalBroadcastMsg", "True"), (False, True, LABEL, CLUSTER, "sender", "receiver")),
    "validity-overridden": (("isValid", "False"), NEUTRAL),
    "plain-again": (None, PLAIN),
}

RUN = f"""
import threading
from velmorrte._zoln._rfw.fwssys.fwmsg.apiimpl.xmsgheadimpl import _XMsgHeaderImpl
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTask, _XTaskConfig
from velmorfe import fwcontrol

WAIT_S = 30
CASES = {{name: patch for name, (patch, _) in {CASES!r}.items()}}

class Receiver(_XTask):
    def __init__(self):
        cfg = _XTaskConfig()
        cfg.isExternalQueueEnabled, cfg.isExternalQueueBlocking = True, True
        cfg.runPhaseFrequencyMS = 20
        super().__init__(cfg)
        self.answers, self.got = [], threading.Semaphore(0)

    def ProcessExternalMessage(self, xmsg_):
        h = xmsg_.msgHeader
        self.answers.append((h.isInternalMessage, h.isBroadcastMessage, h.msgLabel, h.msgCluster, h.msgSender,
                             h.msgReceiver))
        self.got.release()
        return EExecutionCmdID.CONTINUE

class Main(_XMainTask):
    def RunXTask(self):
        rx = Receiver()
        rx.Start()
        ids = {{self.taskUID: "sender", rx.taskUID: "receiver"}}
        seen = {{}}
        for name, patch in CASES.items():
            kept = None
            if patch is not None:
                kept = _XMsgHeaderImpl.__dict__[patch[0]]
                setattr(_XMsgHeaderImpl, patch[0], property(lambda self, v=eval(patch[1]): v))
            sent = self.SendMessage(rx.taskUID, {LABEL}, {CLUSTER}, {{"case": name}})
            arrived = sent and rx.got.acquire(timeout=WAIT_S)
            if patch is not None:
                setattr(_XMsgHeaderImpl, patch[0], kept)
            seen[name] = tuple(ids.get(a, a) if isinstance(a, int) and not isinstance(a, bool) else a
                               for a in rx.answers[-1]) if arrived else "lost"
        rx.Stop()
        rx.Join(WAIT_S * 1000)
        print("SEEN:", repr(seen), flush=True)
        return EExecutionCmdID.STOP

fwcontrol.StartVmoFW()
main = Main()
main.Start()
main.Join(WAIT_S * 1000)
fwcontrol.StopVmoFW()
fwcontrol.JoinVmoFW()
"""


@pytest.fixture(scope="module")
def seen():
    """What the receiver's hook read for each case, in one run."""
    done = RunCode(RUN)
    line = next((line for line in done.stdout.splitlines() if line.startswith("SEEN: ")), None)
    assert line is not None, done.stdout + done.stderr
    return ast.literal_eval(line.split(": ", 1)[1])


@pytest.mark.parametrize("name", list(CASES))
def test_header_view_answers_as_the_framework_header_class_does(seen, name):
    assert seen[name] == CASES[name][1]
