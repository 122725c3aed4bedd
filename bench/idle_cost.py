"""CPU and wake-ups of a started framework at rest, per thread, from /proc: the framework
with no task, then with IDLE_TASKS idle message-driven application tasks; beside each, its
peer: as many threading.Threads, each looping on queue.Queue.get(timeout=) with the same
period, and nothing ever put; and the floor: one thread that only sleeps the service
period, which is what a wake-up alone costs. Prints per thread the
share of a core, the wake-ups per second and the CPU per wake-up, the totals, the ratio
(the peer's CPU over ours: above 1 we use less) and the load average (the machine may be
shared: CPU time per thread is what counts here, not wall time). The length of each
measuring window in seconds is the first argument.

    python idle_cost.py [SECONDS] [IDLE_TASKS]"""

import os
import queue
import sys
import threading
import time

from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwcontrol
from benchout import RATIO, START_OPTIONS, TimeRatio

SECONDS = float(sys.argv[1]) if len(sys.argv) > 1 else 5.0
IDLE_TASKS = int(sys.argv[2]) if len(sys.argv) > 2 else 100
SETTLE_S = 1.0             # start-up work left out of the window
SERVICE_PERIOD_S = 0.02    # the framework's service cycle and guard loop
TASK_PERIOD_MS = 100       # the application tasks' default run-phase period
JOIN_LIMIT_MS = 10000      # only a hang reaches it
TASK_DIR = "/proc/self/task"
GROUP_FROM = 8             # threads of one name shown added up beyond this many


class Idle(_XTask):
    """Message-driven; never sent anything."""

    def __init__(self, n):
        cfg = _XTaskConfig()
        cfg.aliasName = f"idle{n}"
        cfg.isExternalQueueEnabled = True
        cfg.isExternalQueueBlocking = True
        cfg.runPhaseFrequencyMS = TASK_PERIOD_MS
        super().__init__(cfg)

    def ProcessExternalMessage(self, xmsg_):
        return None


def cpu_ns(tid):
    """CPU time of a thread in ns; schedstat is exact where stat counts clock ticks."""
    try:
        with open(f"{TASK_DIR}/{tid}/schedstat") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        pass
    try:
        with open(f"{TASK_DIR}/{tid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * 1_000_000_000 // os.sysconf("SC_CLK_TCK")
    except (OSError, ValueError, IndexError):
        return None


def wakes(tid):
    try:
        with open(f"{TASK_DIR}/{tid}/status") as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return None


def name(tid):
    for t in threading.enumerate():
        if t.native_id == tid:
            return t.name
    try:
        with open(f"{TASK_DIR}/{tid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def snapshot(tids):
    return {t: (cpu_ns(t), wakes(t)) for t in tids}


def measure(tids):
    """(name, share of a core in %, wakes per second, µs of CPU per wake) of each thread
    of tids that lived through the whole window."""
    before = snapshot(tids)
    w0 = time.perf_counter()
    time.sleep(SECONDS)
    span = time.perf_counter() - w0
    after = snapshot(tids)
    rows = []
    for t in tids:
        (c0, v0), (c1, v1) = before[t], after[t]
        if None in (c0, v0, c1, v1):
            continue
        cpu, n = (c1 - c0) / 1e9, v1 - v0
        rows.append((name(t), 100 * cpu / span, n / span, 1e6 * cpu / n if n else 0.0))
    return rows


def grouped(rows):
    """Rows of threads of one name (trailing digits dropped) added up; µs per wake averaged."""
    groups = {}
    for nm, share, rate, _ in rows:
        key = nm.rstrip("0123456789") or nm
        if sum(1 for r in rows if (r[0].rstrip("0123456789") or r[0]) == key) <= GROUP_FROM:
            key = nm
        g = groups.setdefault(key, [0, 0.0, 0.0])
        g[0] += 1
        g[1] += share
        g[2] += rate
    return [(f"{k} x{n}" if n > 1 else k, share, rate, 1e4 * share / rate if rate else 0.0)
            for k, (n, share, rate) in groups.items()]


def report(title, rows):
    print(f"-- {title}")
    for nm, share, rate, per in sorted(grouped(rows), key=lambda r: -r[1]):
        print(f"   {nm:<28} {share:7.3f} % of a core  {rate:7.1f} wakes/s  {per:8.1f} us/wake")
    share, rate = sum(r[1] for r in rows), sum(r[2] for r in rows)
    print(f"   {'all':<28} {share:7.3f} % of a core  {rate:7.1f} wakes/s  {1e4 * share / rate if rate else 0:8.1f} us/wake",
          flush=True)
    return share


def own_threads(exclude):
    return [t for t in map(int, os.listdir(TASK_DIR)) if t not in exclude]


def peer(count, period_s):
    """count threads polling an empty queue.Queue with period_s; the measured rows."""
    stop = threading.Event()
    q = queue.Queue()
    tids = []
    ready = threading.Barrier(count + 1)

    def loop():
        tids.append(threading.get_native_id())
        ready.wait()
        while not stop.is_set():
            try:
                q.get(timeout=period_s)
            except queue.Empty:
                pass

    threads = [threading.Thread(target=loop, name=f"peer{i}") for i in range(count)]
    for t in threads:
        t.start()
    ready.wait()
    time.sleep(SETTLE_S)
    rows = measure(list(tids))
    stop.set()
    for t in threads:
        t.join()
    return rows


def floor(period_s):
    """The rows of one thread that only sleeps period_s at a time (time.sleep detaches from
    the interpreter, as our waits do)."""
    stop = threading.Event()
    tids = []

    def loop():
        tids.append(threading.get_native_id())
        while not stop.is_set():
            time.sleep(period_s)

    t = threading.Thread(target=loop, name="sleeper")
    t.start()
    time.sleep(SETTLE_S)
    rows = measure(tids)
    stop.set()
    t.join()
    return rows


def ratio(ours_, theirs_):
    print(f"   {RATIO}: CPU {TimeRatio(ours_, theirs_):.1f}")


def main():
    me = {threading.get_native_id()}
    assert fwcontrol.StartVmoFW(START_OPTIONS)
    time.sleep(SETTLE_S)
    fw = own_threads(me)
    bare = measure(fw)
    tasks = [Idle(i) for i in range(IDLE_TASKS)]
    for t in tasks:
        assert t.Start()
    time.sleep(SETTLE_S)
    loaded = measure(own_threads(me))
    for t in tasks:
        t.Stop()
    for t in tasks:
        t.Join(JOIN_LIMIT_MS)
    fwcontrol.StopVmoFW()
    assert fwcontrol.JoinVmoFW()

    services = len(bare)
    ours = report(f"framework at rest, no task ({services} threads)", bare)
    theirs = report(f"peer: {services} threads on queue.Queue.get(timeout={SERVICE_PERIOD_S})", peer(services, SERVICE_PERIOD_S))
    ratio(ours, theirs)
    ours = report(f"framework with {IDLE_TASKS} idle message-driven tasks", loaded)
    theirs = report(f"peer: {services} + {IDLE_TASKS} threads on queue.Queue.get (timeouts {SERVICE_PERIOD_S}, "
                    f"{TASK_PERIOD_MS / 1000})", peer(services, SERVICE_PERIOD_S) + peer(IDLE_TASKS, TASK_PERIOD_MS / 1000))
    ratio(ours, theirs)
    report(f"floor: one thread that only sleeps {SERVICE_PERIOD_S} s at a time", floor(SERVICE_PERIOD_S))
    print(f"load average {' '.join(f'{x:.1f}' for x in os.getloadavg())}, {os.cpu_count()} cores", flush=True)


if __name__ == "__main__":
    main()
