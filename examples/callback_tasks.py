"""Callback tasks: an application made of callbacks instead of task classes.

    python callback_tasks.py

A producer (plain form: its callbacks take their phase's own arguments) runs cyclically
with set-up and tear-down and sends one message per cycle to a consumer. The consumer
(generic form: its callbacks take their task object first) has no run phase: its
external queue blocks, and it lives on the producer's messages until it has them all.
A callback main task starts both and joins them; then the application stops and joins
the framework. Exits with 0 when every message arrived and the lifecycle ended free of
failures."""

import sys

from velmorrte.api import EExecutionCmdID
from velmorfe import fwcontrol
from velmorfe.rctask import RCCommTask, RCTask

MESSAGES = 5        # the producer sends this many messages
CYCLE_MS = 20       # the producer's run-phase period
JOIN_LIMIT_MS = 10000  # the main task's wait for each worker; only a hang reaches it
START_OPTIONS = "--log-level warning --fw-log-level warning --suppress-start-preamble --disable-log-highlighting"


class Producer:
    """The plain-form callbacks of the producer."""

    task: RCTask  # the task made of these callbacks, set once it is made

    def __init__(self):
        self.peerUID, self.sent, self.tornDown = None, 0, False

    def setUp(self, peerUID):
        self.peerUID = peerUID
        return EExecutionCmdID.CONTINUE

    def run(self):
        if self.task.SendMessage(self.peerUID, msgLabelID=self.sent + 2) != 0:
            self.sent += 1
        return EExecutionCmdID.CONTINUE if self.sent < MESSAGES else EExecutionCmdID.STOP

    def tearDown(self):
        self.tornDown = True
        return EExecutionCmdID.STOP


class Consumer:
    """The generic-form callback of the consumer: it receives its task object first."""

    def __init__(self):
        self.received = []

    def onMessage(self, task, xmsg):
        self.received.append(xmsg.msgHeader.msgLabel)
        return EExecutionCmdID.CONTINUE if len(self.received) < MESSAGES else EExecutionCmdID.STOP


def main():
    if not fwcontrol.StartVmoFW(START_OPTIONS):
        print("callback_tasks: the framework did not start")
        return 1
    producer, consumer = Producer(), Consumer()
    producer.task = RCTask(runCallback=producer.run, setupCallback=producer.setUp, teardownCallback=producer.tearDown,
                           aliasName="producer", runPhaseFreqMS=CYCLE_MS)
    consumerTask = RCCommTask(procExtMsgCallback=consumer.onMessage, aliasName="consumer", bBlockingExtQueue=True,
                              bRefToCallbackInstance=True)

    def mainRun():
        # The consumer first, so that it is there for the producer's first message.
        ok = consumerTask.Start() and producer.task.Start(consumerTask.taskUID)
        ok = producer.task.Join(JOIN_LIMIT_MS) and ok
        ok = consumerTask.Join(JOIN_LIMIT_MS) and ok
        print(f"callback_tasks: workers started and joined: {bool(ok)}")
        return EExecutionCmdID.STOP

    mainTask = RCTask(runCallback=mainRun, bMainTask=True, aliasName="main")
    mainTask.Start()
    mainTask.Join()

    print(f"callback_tasks: producer sent {producer.sent}, torn down: {producer.tornDown}")
    print(f"callback_tasks: consumer received {len(consumer.received)}, labels {consumer.received}")
    fwcontrol.StopVmoFW()
    ok = bool(fwcontrol.JoinVmoFW())
    print(f"callback_tasks: lifecycle {'free of failures' if ok else 'failed'}", flush=True)
    return 0 if ok and len(consumer.received) == MESSAGES else 1


if __name__ == "__main__":
    sys.exit(main())
