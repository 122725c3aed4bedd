"""How costs grow with the number of live message-driven application tasks, each against
threads doing the same on queue.Queue in the same run. For each size N (one framework
run in a process of its own):
- start: wall time and process CPU per task for creating, starting and joining one-shot
  tasks while the N tasks live (threads: threading.Thread among N threads); queued start:
  the same for a message-driven task, stopped once started (threads: a thread on its own
  queue.Queue, given None once started);
- message: process CPU per round trip of a small dict between two message-driven tasks
  while the N tasks live (threads: two threads bouncing it pickled through queue.Queue
  among N threads blocked on queue.Queue.get);
- stop: wall time of StopVmoFW() + JoinVmoFW() with the N tasks running (threads: a
  None put into each of N queues and every thread joined).
Prints one line per size and, with two sizes or more, the largest size's figures over
the smallest's.

    python msg_scale.py [N ...]        (default: 10 100 1000)"""

import pickle
import queue
import subprocess
import sys
import threading
import time

from benchout import RATIO, START_OPTIONS, TimeRatio
from msgbench import CLUSTER, LABEL, PAYLOAD, QueuedConfig

STARTS = 100           # one-shot tasks started among the live ones
ROUND_TRIPS = 2000
WARM_UP = 100
LIMIT_S = 300          # only a hang reaches it


def OurRun(n):
    from velmorrte.api import EExecutionCmdID
    from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTask
    from velmorfe import fwcontrol

    class Idle(_XTask):
        def ProcessExternalMessage(self, xmsg_):
            return EExecutionCmdID.CONTINUE

    class Once(_XTask):
        def RunXTask(self):
            return EExecutionCmdID.STOP

    class Bouncer(_XTask):
        def __init__(self, alias, bOrigin):
            super().__init__(QueuedConfig(alias))
            self.bOrigin, self.peer, self.count, self.done = bOrigin, None, 0, threading.Event()
            self.t0 = None

        def ProcessExternalMessage(self, xmsg_):
            payload = xmsg_.msgPayload.payloadContainer
            if not self.bOrigin:
                self.SendMessage(self.peer, LABEL, CLUSTER, payload)
                return EExecutionCmdID.CONTINUE
            self.count += 1
            if self.count == WARM_UP:
                self.t0 = (time.process_time_ns(), time.perf_counter_ns())
            if self.count >= ROUND_TRIPS + WARM_UP:
                self.t1 = (time.process_time_ns(), time.perf_counter_ns())
                self.done.set()
                return EExecutionCmdID.STOP
            payload["seq"] += 1
            self.SendMessage(self.peer, LABEL, CLUSTER, payload)
            return EExecutionCmdID.CONTINUE

    out = {}

    class Bench(_XMainTask):
        def RunXTask(self, *args_):
            self.idle = [Idle(QueuedConfig(f"idle{i}")) for i in range(n)]
            for t in self.idle:
                assert t.Start()
            Once().Start()  # warm-up: the first one-shot start binds classes
            c0, w0 = time.process_time_ns(), time.perf_counter_ns()
            for _ in range(STARTS):
                task = Once()
                assert task.Start()
                assert task.Join(LIMIT_S * 1000)
            out["start"] = (time.perf_counter_ns() - w0) / STARTS / 1e3
            out["startCpu"] = (time.process_time_ns() - c0) / STARTS / 1e3
            c0 = time.process_time_ns()
            for i in range(STARTS):
                task = Idle(QueuedConfig(f"queued{i}"))
                assert task.Start()
                task.Stop()
                assert task.Join(LIMIT_S * 1000)
            out["queuedCpu"] = (time.process_time_ns() - c0) / STARTS / 1e3
            origin, echo = Bouncer("origin", True), Bouncer("echo", False)
            origin.Start()
            echo.Start()
            origin.peer, echo.peer = echo.taskUID, origin.taskUID
            self.SendMessage(echo.taskUID, LABEL, CLUSTER, dict(PAYLOAD))
            assert origin.done.wait(LIMIT_S)
            out["message"] = (origin.t1[0] - origin.t0[0]) / ROUND_TRIPS / 1e3
            echo.Stop()
            echo.Join(LIMIT_S * 1000)
            origin.Join(LIMIT_S * 1000)
            return EExecutionCmdID.STOP

    assert fwcontrol.StartVmoFW(START_OPTIONS)
    bench = Bench()
    bench.Start()
    bench.Join()
    t0 = time.perf_counter()
    fwcontrol.StopVmoFW()
    assert fwcontrol.JoinVmoFW()
    out["stop"] = (time.perf_counter() - t0) * 1e3
    return out


def PeerRun(n):
    out = {}
    queues = [queue.Queue() for _ in range(n)]

    def idle(q):
        while q.get() is not None:
            pass

    threads = [threading.Thread(target=idle, args=(q,)) for q in queues]
    for t in threads:
        t.start()
    c0, w0 = time.process_time_ns(), time.perf_counter_ns()
    for _ in range(STARTS):
        t = threading.Thread(target=lambda: None)
        t.start()
        t.join()
    out["start"] = (time.perf_counter_ns() - w0) / STARTS / 1e3
    out["startCpu"] = (time.process_time_ns() - c0) / STARTS / 1e3
    c0 = time.process_time_ns()
    for _ in range(STARTS):
        q = queue.Queue()
        t = threading.Thread(target=idle, args=(q,))
        t.start()
        q.put(None)
        t.join()
    out["queuedCpu"] = (time.process_time_ns() - c0) / STARTS / 1e3
    toEcho, toOrigin = queue.Queue(), queue.Queue()

    def echo():
        while (data := toEcho.get()) is not None:
            toOrigin.put(pickle.dumps(pickle.loads(data)))

    echoThread = threading.Thread(target=echo)
    echoThread.start()
    payload = dict(PAYLOAD)
    for i in range(ROUND_TRIPS + WARM_UP):
        if i == WARM_UP:
            c0 = time.process_time_ns()
        toEcho.put(pickle.dumps(payload))
        payload = pickle.loads(toOrigin.get(timeout=LIMIT_S))
        payload["seq"] += 1
    out["message"] = (time.process_time_ns() - c0) / ROUND_TRIPS / 1e3
    toEcho.put(None)
    echoThread.join(LIMIT_S)
    t0 = time.perf_counter()
    for q in queues:
        q.put(None)
    for t in threads:
        t.join(LIMIT_S)
    out["stop"] = (time.perf_counter() - t0) * 1e3
    return out


def Line(n, ours, peer):
    return (f"N={n:<5} start {ours['start']:6.0f} us, CPU {ours['startCpu']:6.0f} (threads {peer['start']:4.0f}, {peer['startCpu']:4.0f})"
            f"   queued start CPU {ours['queuedCpu']:6.0f} us (threads {peer['queuedCpu']:4.0f})"
            f"   message {ours['message']:7.1f} us CPU (threads {peer['message']:6.1f})"
            f"   stop+join {ours['stop']:8.1f} ms (threads {peer['stop']:7.1f}, {RATIO} {TimeRatio(ours['stop'], peer['stop']):.2f})")


def main(argv):
    if len(argv) == 3 and argv[1] == "--one":
        n = int(argv[2])
        peer = PeerRun(n)
        ours = OurRun(n)
        print(repr((n, ours, peer)), flush=True)
        return 0
    sizes = [int(a) for a in argv[1:]] or [10, 100, 1000]
    results = {}
    for n in sizes:
        got = subprocess.run([sys.executable, __file__, "--one", str(n)], capture_output=True, text=True, timeout=LIMIT_S * 4)
        lines = [ln for ln in got.stdout.splitlines() if ln.startswith("(")]
        if got.returncode != 0 or not lines:
            print(f"N={n}: failed\n{got.stdout[-2000:]}{got.stderr[-2000:]}")
            return 1
        _, ours, peer = eval(lines[-1])
        results[n] = (ours, peer)
        print(Line(n, ours, peer), flush=True)
    if len(sizes) > 1:
        lo, hi = min(sizes), max(sizes)
        (oLo, pLo), (oHi, pHi) = results[lo], results[hi]
        print(f"N={hi} over N={lo}: start {oHi['start'] / oLo['start']:.2f}, CPU {oHi['startCpu'] / oLo['startCpu']:.2f}"
              f" (threads {pHi['start'] / pLo['start']:.2f}, {pHi['startCpu'] / pLo['startCpu']:.2f})"
              f"   queued start CPU {oHi['queuedCpu'] / oLo['queuedCpu']:.2f} (threads {pHi['queuedCpu'] / pLo['queuedCpu']:.2f})"
              f"   message {oHi['message'] / oLo['message']:.2f} (threads {pHi['message'] / pLo['message']:.2f})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
