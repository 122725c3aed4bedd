"""The demo: a small application on a started framework. A cyclic task samples a
sensor and sends each reading to a message-driven task, which averages them and
sends the mean on to a second message-driven task; a child process computes a result
from the readings; the log goes to a file; the run ends with its lifecycle result.

    python demo.py [LOGFILE]     (without LOGFILE the log goes to a new temporary file)

Exits with 0 when every task and the child did their part and the lifecycle ended
free of failures."""

import os
import sys
import tempfile

from velmorrte.api import EExecutionCmdID, ERtePolicyID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwapi, fwcontrol
from velmorfe.xprocess import XProcess

READINGS = 5            # the sensor's run cycles, one reading each
CYCLE_MS = 20           # the sensor's run-phase period
QUEUE_WAIT_MS = 100     # bound of a message-driven task's queue wait; a message wakes it at once
JOIN_LIMIT_MS = 5000    # only a hang reaches it
CHILD_JOIN_S = 30.0     # a float counts in seconds
START_OPTIONS = "--log-level info --fw-log-level warning --suppress-start-preamble"  # the application's info lines
if not sys.stdout.isatty():  # colour codes only on a terminal: a file or a pipe would get them raw
    START_OPTIONS += " --disable-log-highlighting"


def say(text_):
    # Flushed at once: the framework's end leaves no buffered output to flush.
    print(f"demo: {text_}", flush=True)


def config(alias_, **settings_):
    cfg = _XTaskConfig()
    cfg.aliasName = alias_
    for name, value in settings_.items():
        setattr(cfg, name, value)
    return cfg


def message_driven(alias_):
    """A task that runs when a message arrives in its external queue, and only then."""
    return config(alias_, isExternalQueueEnabled=True, isExternalQueueBlocking=True, runPhaseFrequencyMS=QUEUE_WAIT_MS)


class Sensor(_XTask):
    """Cyclic: one reading per run cycle, sent to the averager; stops after the last."""

    def __init__(self, averager_):
        super().__init__(config("sensor", runPhaseFrequencyMS=CYCLE_MS))
        self.averager, self.sent = averager_, []

    def RunXTask(self):
        reading = len(self.sent) ** 2
        if self.SendMessage(self.averager, msgPayload_={"reading": reading}):
            self.sent.append(reading)
        return EExecutionCmdID.CONTINUE if len(self.sent) < READINGS else EExecutionCmdID.STOP


class Averager(_XTask):
    """Collects the readings; with the last one it sends their mean to the display."""

    def __init__(self, display_):
        super().__init__(message_driven("averager"))
        self.display, self.readings = display_, []

    def ProcessExternalMessage(self, xmsg_):
        self.readings.append(xmsg_.msgPayload.GetParameter("reading"))
        if len(self.readings) < READINGS:
            return EExecutionCmdID.CONTINUE
        mean = sum(self.readings) / READINGS
        fwapi.LogInfo(f"averager: the mean of {READINGS} readings is {mean}")
        self.SendMessage(self.display, msgPayload_={"mean": mean})
        return EExecutionCmdID.STOP


class Display(_XTask):
    """Shows the mean it is sent, then ends."""

    def __init__(self):
        super().__init__(message_driven("display"))
        self.mean = None

    def ProcessExternalMessage(self, xmsg_):
        self.mean = xmsg_.msgPayload.GetParameter("mean")
        return EExecutionCmdID.STOP


def sum_of_squares(values_=()):
    """The child process's target, called with the start's arguments; what it returns comes
    back as the process's supplied data."""
    return sum(v * v for v in values_)


def run_tasks():
    """Runs the three tasks to their end; the averager's readings and the display's mean."""
    display = Display()
    averager = Averager(display_=None)
    started = display.Start() and averager.Start()
    averager.display = display.taskUID
    sensor = Sensor(averager.taskUID)
    started = sensor.Start() and started
    joined = all([t.Join(JOIN_LIMIT_MS) for t in (sensor, averager, display)])
    say(f"sensor ran {len(sensor.sent)} cycles of {CYCLE_MS} ms, sent {sensor.sent}")
    say(f"averager got {averager.readings}, sent the mean to display")
    say(f"display got the mean {display.mean}")
    return started and joined, averager.readings


def run_child(readings_):
    child = XProcess(sum_of_squares, alias="squares_")
    started = child.Start(readings_)
    joined = child.Join(CHILD_JOIN_S)
    say(f"child process returned {child.suppliedData}, exit code {child.exitCode}")
    return bool(started and joined) and child.exitCode == 0


def log_lines(path_):
    with open(path_, encoding="utf-8", errors="replace") as log:
        return log.read().splitlines()


def main():
    log_file = sys.argv[1] if len(sys.argv) > 1 else os.path.join(tempfile.mkdtemp(prefix="velmor-demo-"), "demo.log")
    fwapi.RtePolicyConfigure(ERtePolicyID.eEnableLogRDFileSink, fwrdFileSinkPath_=log_file)
    if not fwcontrol.StartVmoFW(START_OPTIONS):
        say("the framework did not start")
        return 1
    tasks_ok, readings = run_tasks()
    child_ok = run_child(readings)
    fwcontrol.StopVmoFW()
    ok = bool(fwcontrol.JoinVmoFW())
    print(f"demo: lifecycle {'free of failures' if ok else 'failed'}", flush=True)
    lines = log_lines(log_file)
    logged = all(any(text in line for line in lines) for text in ("averager: the mean", "Lifecycle result"))
    say(f"log file {log_file}: {len(lines)} lines, the averager's line and the lifecycle result in it: {logged}")
    return 0 if ok and tasks_ok and child_ok and logged else 1


if __name__ == "__main__":
    sys.exit(main())
