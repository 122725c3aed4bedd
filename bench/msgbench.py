"""What the message benchmarks share: a message-driven application task whose hook a
benchmark gives, a run of the framework around one main task, and the figures printed
beside the thread peer's."""

import threading
import time

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTask, _XTaskConfig
from velmorfe import fwcontrol
from benchout import RATIO, START_OPTIONS, RateRatio, TimeRatio

QUEUE_WAIT_MS = 50          # bound of the tasks' queue waits: far above a hop, so the push wakes them
WAIT_LIMIT_S = 120          # only a hang reaches it
LABEL, CLUSTER = 2, 2
PAYLOAD = {"seq": 0, "text": "ping", "values": [1, 2, 3]}
CONTINUE, STOP = EExecutionCmdID.CONTINUE, EExecutionCmdID.STOP


def QueuedConfig(alias):
    """A message-driven task's configuration: a blocking external queue, waits bounded by
    QUEUE_WAIT_MS."""
    cfg = _XTaskConfig()
    cfg.aliasName = alias
    cfg.isExternalQueueEnabled = True
    cfg.isExternalQueueBlocking = True
    cfg.runPhaseFrequencyMS = QUEUE_WAIT_MS
    return cfg


class MsgTask(_XTask):
    """Message-driven; each message goes to on_message(task, xmsg_), whose answer (None:
    continue) the hook returns."""

    def __init__(self, alias, on_message):
        super().__init__(QueuedConfig(alias))
        self.on_message = on_message

    def ProcessExternalMessage(self, xmsg_):
        answer = self.on_message(self, xmsg_)
        return CONTINUE if answer is None else answer


class _Main(_XMainTask):
    def __init__(self, body):
        super().__init__()
        self.body, self.result = body, None

    def RunXTask(self, *args_):
        self.result = self.body(self)
        return STOP


def run_in_framework(body):
    """body(main task) run as the main task's run phase of a started framework; its
    answer, or None when the framework did not start or end."""
    if not fwcontrol.StartVmoFW(START_OPTIONS):
        print("the framework did not start")
        return None
    main = _Main(body)
    main.Start()
    main.Join()
    fwcontrol.StopVmoFW()
    return main.result if fwcontrol.JoinVmoFW() else None


def start_all(tasks):
    for t in tasks:
        if not t.Start():
            raise RuntimeError(f"task {t.aliasName} did not start")


def end_all(tasks):
    for t in tasks:
        t.Stop()
    for t in tasks:
        t.Join(WAIT_LIMIT_S * 1000)


class Countdown:
    """An event set when count() was called n times, from any thread."""

    def __init__(self, n):
        self.left, self.lock, self.done = n, threading.Lock(), threading.Event()

    def count(self):
        with self.lock:
            self.left -= 1
            if self.left == 0:
                self.done.set()

    def wait(self):
        return self.done.wait(WAIT_LIMIT_S)


class Meter:
    """Wall and process CPU time of a stretch of work."""

    def __enter__(self):
        self.wall, self.cpu = time.perf_counter(), time.process_time()
        return self

    def __exit__(self, *exc_):
        self.wall, self.cpu = time.perf_counter() - self.wall, time.process_time() - self.cpu


def row(name, count, unit, meter):
    """One figure line: rate, µs of wall and process CPU per unit; the rate."""
    rate = count / meter.wall
    print(f"   {name:<40} {rate:>10,.0f} {unit}/s   wall {1e6 * meter.wall / count:8.1f} us   "
          f"CPU {1e6 * meter.cpu / count:8.1f} us per {unit}", flush=True)
    return rate, meter.cpu / count


def compare(ours_, peer_):
    """The ratios of two rows (rate, CPU per unit)."""
    print(f"   {RATIO}: rate {RateRatio(ours_[0], peer_[0]):.2f}, CPU per op {TimeRatio(ours_[1], peer_[1]):.2f}", flush=True)


def run_cases(name, unit, cases):
    """Each case (title, count, peer(), ours(main task)) run in one framework run: the
    peer's meter, then ours, printed with the ratios; the exit status."""
    def body(main):
        for title, count, peer, ours in cases:
            print(f"-- {title}", flush=True)
            theirs = row("threads, queue.Queue + pickle", count, unit, peer())
            meter = ours(main)
            if meter is None:
                return False
            compare(row("message-driven tasks", count, unit, meter), theirs)
        return True

    if not run_in_framework(body):
        print(f"{name}: the messages did not all arrive")
        return 1
    return 0
