"""The frame of a child script that runs a table of cases on the main task of a started
framework and prints one line per answer, "name: result", for its test to read."""

import gc
import threading

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTask, _XTaskConfig
from velmorfe import fwcontrol

START_OPTIONS = "--log-level warning --fw-log-level warning"


def DrivingTask(xtask):
    """The framework task that drives xtask, found among the host's objects."""
    for obj in gc.get_objects():
        if type(obj).__name__ == "_CoreTask" and obj.taskEmblem is not None and obj.taskEmblem.dtaskUID == xtask.taskUID:
            return obj
    raise LookupError(xtask.aliasName)


def MessageDrivenConfig(alias):
    """The configuration of a message-driven task whose hook gets each message at once."""
    cfg = _XTaskConfig._CreateAsyncTaskProfile(alias_=alias, runFreqMS_=10)
    cfg.isExternalQueueEnabled, cfg.isExternalQueueBlocking = True, True
    return cfg


class NotingReceiver(_XTask):
    """Message-driven; notes what Note answers of each message in got, and releases
    handled once per message."""

    def __init__(self, alias):
        super().__init__(MessageDrivenConfig(alias))
        self.got, self.handled = [], threading.Semaphore(0)

    def ProcessExternalMessage(self, xmsg_):
        self.got.append(self.Note(xmsg_))
        self.handled.release()
        return EExecutionCmdID.CONTINUE


def Report(name, result):
    print(f"{name}: {result}", flush=True)


def RunCases(cases, afterJoin=()):
    """Runs each case with the main task on its thread, then stops and joins the
    framework; afterJoin's reports run last. Answers the script's exit code."""

    class Main(_XMainTask):
        def RunXTask(self, *args_):
            for case in cases:
                case(self)
            return EExecutionCmdID.STOP

    if not fwcontrol.StartVmoFW(START_OPTIONS):
        Report("start", False)
        return 1
    app = Main()
    app.Start()
    app.Join()
    fwcontrol.StopVmoFW()
    Report("lifecycle-free-of-failures", fwcontrol.JoinVmoFW())
    for report in afterJoin:
        report()
    return 0
