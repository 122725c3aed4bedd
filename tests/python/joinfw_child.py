"""One framework run in which application tasks of each kind ask to join the framework
from their own thread, and print one line per kind, "name: result", for
test_joinfw_on_task.py to check. A watchdog ends the run when a join hangs. Run in a
fresh interpreter: the framework's start freezes the configuration."""

import os
import sys
import threading
import time

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwcontrol

REFUSAL_S = 1.0           # a refusal answers at once; a join that waits takes far longer
HANG_S = 20.0             # only a join that never returns reaches it
JOIN_LIMIT_MS = 20000
START_OPTIONS = "--log-level warning --fw-log-level warning"

# name -> the task's configuration settings
KINDS = {
    "without-queue": {},
    "with-external-queue": {"isExternalQueueEnabled": True},
    "synchronous": {"isSyncTask": True},
}


class Joiner(_XTask):
    """Asks to join the framework in its one run cycle; keeps the answer and whether it
    came at once."""

    def __init__(self, settings_):
        cfg = _XTaskConfig()
        for name, value in settings_.items():
            setattr(cfg, name, value)
        super().__init__(cfg)
        self.answer = "none"

    def RunXTask(self):
        t0 = time.monotonic()
        joined = fwcontrol.JoinVmoFW()
        self.answer = (joined, time.monotonic() - t0 < REFUSAL_S)
        return EExecutionCmdID.STOP


def Hung(name_):
    print(f"{name_}: 'hung'", flush=True)
    os._exit(1)


def main():
    if not fwcontrol.StartVmoFW(START_OPTIONS):
        print("started: False", flush=True)
        return 1
    for name, settings in KINDS.items():
        watchdog = threading.Timer(HANG_S, Hung, (name,))
        watchdog.start()
        task = Joiner(settings)
        task.Start()  # a synchronous task runs here, to its end
        task.Join(JOIN_LIMIT_MS)
        watchdog.cancel()
        print(f"{name}: {task.answer!r}", flush=True)
    fwcontrol.StopVmoFW()
    print(f"lifecycle-free-of-failures: {bool(fwcontrol.JoinVmoFW())}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
