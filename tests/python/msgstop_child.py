"""One framework run whose main task stops message-driven task objects of the runtime's
class, one as it waits on its emptied queue and one from its own hook; prints "name:
(joined, joined within a second, labels handled)" per case for test_msgdriven_stop.py.
Such a task sleeps until a push or a wake, whatever its poll period: each stop must wake
it, however its queue stands. Run in a fresh interpreter: the framework's start freezes
the configuration."""

import sys
import threading
import time

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig

from casechild import Report, RunCases

JOIN_LIMIT_MS = 5000     # only a hang reaches it
POLL_MS = 10000          # far above a join here: no period ends a wait in time
PROMPT_S = 1.0


class Waiter(_XTask):
    """Message-driven; notes each label, and stops itself on the label stopAt."""

    def __init__(self, alias, stopAt=None):
        cfg = _XTaskConfig()
        cfg.aliasName = alias
        cfg.isExternalQueueEnabled = cfg.isExternalQueueBlocking = True
        cfg.runPhaseFrequencyMS = POLL_MS
        super().__init__(cfg)
        self.labels, self.stopAt, self.got = [], stopAt, threading.Event()

    def ProcessExternalMessage(self, xmsg_):
        label = xmsg_.msgHeader.msgLabel
        self.labels.append(label)
        self.got.set()
        if label == self.stopAt:
            self.Stop()
        return EExecutionCmdID.CONTINUE


def Joined(name, task):
    start = time.monotonic()
    joined = task.Join(JOIN_LIMIT_MS)
    Report(name, (joined, time.monotonic() - start < PROMPT_S, task.labels))


def StopWhileWaiting(main):
    task = Waiter("waiting")
    task.Start()
    main.SendMessage(task.taskUID, 3)
    task.got.wait(PROMPT_S)
    time.sleep(0.05)  # back in its wait, on an empty queue
    task.Stop()
    Joined("stop-while-waiting", task)


def StopFromTheHook(main):
    task = Waiter("from-hook", stopAt=4)
    task.Start()
    main.SendMessage(task.taskUID, 4)
    Joined("stop-from-hook", task)


def main():
    return RunCases((StopWhileWaiting, StopFromTheHook))


if __name__ == "__main__":
    sys.exit(main())
