"""One framework run whose main task sends messages to a message-driven task while a
member of the receiver's runnable class that the delivery asks (the message hook, the run
count, the mode check and its monitoring question, the error handler, the running state,
the agent) is replaced by a recording one; prints "name:
(calls recorded, labels received)" per case for test_delivery_overrides.py. The delivery
runs these members' C++ bodies directly only while the class keeps them: a replacement must
still be asked. Run in a fresh interpreter: the framework's start freezes the configuration."""

import sys
import threading

from velmorrte.api import EExecutionCmdID
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskrbl import _AppTaskRbl
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig

from casechild import Report, RunCases

JOIN_LIMIT_MS = 5000   # only a hang reaches it
WAIT_LIMIT_S = 5.0     # the same for a delivery
LABELS = (3, 4)        # one message before the change is undone, one after


class Receiver(_XTask):
    """Message-driven; notes the label of each message it gets."""

    def __init__(self, alias):
        cfg = _XTaskConfig._CreateAsyncTaskProfile(alias_=alias, runFreqMS_=10)
        cfg.isExternalQueueEnabled, cfg.isExternalQueueBlocking = True, True
        super().__init__(cfg)
        self.labels, self.got = [], threading.Semaphore(0)

    def ProcessExternalMessage(self, xmsg_):
        self.labels.append(xmsg_.msgHeader.msgLabel)
        self.got.release()
        return EExecutionCmdID.CONTINUE


class Recording:
    """A member of the runnable class replaced by one that notes each call and then does
    what the runtime's member does. The receiver is the one task of the class that runs
    a delivery meanwhile: the main task waits in its own run phase."""

    def __init__(self, name):
        self.name, self.calls = name, 0
        self.had = name in _AppTaskRbl.__dict__
        self.original = getattr(_AppTaskRbl, name)

    def __enter__(self):
        original = self.original

        def note():
            self.calls += 1

        if isinstance(original, property):
            replaced = property(lambda rbl: (note(), original.fget(rbl))[1])
        else:
            def replaced(rbl, *args, **kwargs):
                note()
                return original(rbl, *args, **kwargs)

        setattr(_AppTaskRbl, self.name, replaced)
        return self

    def __exit__(self, *exc):
        if self.had:
            setattr(_AppTaskRbl, self.name, self.original)
        else:
            delattr(_AppTaskRbl, self.name)


def Deliver(main, rx, label):
    sent = main.SendMessage(rx, label) > 0
    return sent and rx.got.acquire(timeout=WAIT_LIMIT_S)


def Case(name, member, bBeforeStart):
    """The member replaced before the receiver starts (its hooks are found at its
    runnable's construction) or while it runs; one message while replaced, one after."""

    def run(main):
        rx = Receiver(name)
        recording = Recording(member)
        if not bBeforeStart:
            rx.Start()
        with recording:
            if bBeforeStart:
                rx.Start()
            Deliver(main, rx, LABELS[0])
        calls = recording.calls
        Deliver(main, rx, LABELS[1])
        Report(name, (calls, recording.calls - calls, rx.labels))
        rx.Stop()
        rx.Join(JOIN_LIMIT_MS)

    return run


CASES = [Case("message-hook", "_ProcessExternalMsg", True), Case("run-count", "_IncEuRNumber", False),
         Case("mode-check", "_HMPKMU", False), Case("mode-monitoring", "_PcIsMonitoringLcModeChange", False),
         Case("error-handler", "_ProcErrors", False), Case("running", "isRunning", False), Case("agent", "_utAgent", False)]

if __name__ == "__main__":
    sys.exit(RunCases(CASES))
