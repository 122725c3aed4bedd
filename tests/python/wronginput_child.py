"""One framework run in which an application passes wrong input, as the case named by
the argument says, and prints "name: result" lines for test_wronginput_run.py to check
beside the lines the framework printed. Run in a fresh interpreter: the framework's start
freezes the configuration, and a case may hang the process it runs in.

    python wronginput_child.py CASE [LOG_FILE]"""
import faulthandler
import os
import signal
import sys
import threading
import time

from velmorrte.api import EExecutionCmdID, ERtePolicyID
from velmorrte._zolna._rfwa.fwrtesetup import _FwRteSetup
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwapi, fwcontrol
from velmorfe.xprocess import JoinProcesses, XProcess

import xproctargets

HANG_LIMIT_S = 30   # a case takes about a second; a hang ends the run with every thread's stack
JOIN_LIMIT_MS = 10000
START_OPTIONS = "--log-level info --fw-log-level warning --suppress-start-preamble --disable-log-highlighting"
SURROGATES = "\udcff\ud800"
SD_LIMIT = 1024  # a result four times as large is refused in the child


class Sink(_XTask):
    """Takes messages until it is stopped."""

    def __init__(self):
        cfg = _XTaskConfig()
        cfg.isExternalQueueEnabled = cfg.isExternalQueueBlocking = True
        super().__init__(cfg)

    def ProcessExternalMessage(self, xmsg_):
        return EExecutionCmdID.CONTINUE


class OneShot(_XTask):
    """Runs the case's body once in its run phase, then stops; keeps what it answered."""

    def __init__(self, body_):
        cfg = _XTaskConfig()
        cfg.isExternalQueueEnabled = True
        super().__init__(cfg)
        self.body, self.result = body_, None

    def RunXTask(self, *args_):
        self.result = self.body(self)
        return EExecutionCmdID.STOP


def Outcome(call_):
    """What a call answered, or the type and text of what it raised."""
    try:
        return call_()
    except BaseException as xcp:  # noqa: B036 -- a raised text is what the case looks for
        return f"raised {type(xcp).__name__}: {xcp}"


def Sends(task_):
    sink = Sink()
    sink.Start()
    answers = [Outcome(lambda: task_.SendMessage(sink.taskUID, SURROGATES)),
               Outcome(lambda: task_.SendMessage(sink.taskUID, 5, SURROGATES)),
               Outcome(lambda: task_.BroadcastMessage(SURROGATES)),
               Outcome(lambda: task_.BroadcastMessage(5, SURROGATES))]
    sink.Stop()
    sink.Join(JOIN_LIMIT_MS)
    return answers


def LogCalls(task_):
    return [Outcome(lambda: fwapi.LogWarning(f"warning {SURROGATES} kept")),
            Outcome(lambda: fwapi.LogError(f"error {SURROGATES} kept")),
            Outcome(lambda: fwapi.LogErrorEC(f"error-ec {SURROGATES} kept", 7)),
            Outcome(lambda: fwapi.SetCurTaskError(f"task-error {SURROGATES} kept")),
            Outcome(lambda: fwapi.SetCurTaskErrorEC(f"task-error-ec {SURROGATES} kept", 7))]


def FileSink(task_):
    fwapi.LogError(f"first {SURROGATES} kept")
    time.sleep(0.5)  # the log service's cycle writes the first line out meanwhile
    fwapi.LogError("after")
    return "returned"


def Alias():
    cfg = _XTaskConfig()
    outcome = Outcome(lambda: setattr(cfg, "aliasName", SURROGATES))
    return [outcome, cfg.aliasName]


def ProcessLists():
    return [Outcome(lambda: JoinProcesses(0.01, [None, 5])), Outcome(lambda: JoinProcesses(0.01, 5)),
            Outcome(lambda: fwapi.JoinProcesses([SURROGATES], 0.01)),
            Outcome(lambda: fwapi.TerminateProcesses([None, 5])),
            Outcome(lambda: fwapi.TerminateProcesses([SURROGATES]))]


def OversizedResult():
    proc = XProcess(xproctargets.value, maxSuppliedDataSize=SD_LIMIT)
    return [proc.Start(4 * SD_LIMIT), proc.Join(JOIN_LIMIT_MS / 1000)]


def ExitInJoin():
    """A SIGTERM handler raises SystemExit while the main thread joins a cyclic task."""
    def raiseExit(signum_, frame_):
        raise SystemExit(3)

    signal.signal(signal.SIGTERM, raiseExit)
    task = OneShot(lambda t: time.sleep(0.5))
    task.Start()
    threading.Timer(0.1, lambda: os.kill(os.getpid(), signal.SIGTERM)).start()
    joined = Outcome(lambda: task.Join())
    task.Join(JOIN_LIMIT_MS)
    return joined


TASK_CASES = {"sends": Sends, "log-calls": LogCalls, "file-sink": FileSink}
MAIN_CASES = {"alias": Alias, "process-lists": ProcessLists, "oversized-result": OversizedResult,
              "exit-in-join": ExitInJoin}


def main(case_, logFile_=None):
    faulthandler.dump_traceback_later(HANG_LIMIT_S, exit=True)
    if logFile_:
        _FwRteSetup._ConfigureRtePolicy([ERtePolicyID.eEnableLogRDFileSink], fwrdFileSinkPath_=logFile_)
    if not fwcontrol.StartVmoFW(START_OPTIONS):
        print("started: False", flush=True)
        return 1
    if case_ in TASK_CASES:
        task = OneShot(TASK_CASES[case_])
        task.Start()
        task.Join(JOIN_LIMIT_MS)
        result = task.result
    else:
        result = MAIN_CASES[case_]()
    print(f"result: {result!r}", flush=True)
    fwcontrol.StopVmoFW()
    print(f"lifecycle-free-of-failures: {bool(fwcontrol.JoinVmoFW())}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
