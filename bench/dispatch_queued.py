"""The dispatcher's delivery of one application message to one queued, message-driven
application task on a started framework (its CPU on the sending main task, timed around
the runtime's own _DispatchMessage), and the whole SendMessage it is part of, against
the peer's hand-over: pickle.dumps of the same payload put into a queue.Queue that a
host thread drains. Prints the median and the tenth percentile of each, the clock's own
cost taken off, and the ratio of the medians.

    python dispatch_queued.py [ROUNDS]"""

import pickle
import queue
import statistics
import sys
import threading
import time

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTask, _XTaskConfig
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svcdisp import _SvcDispatcher
from velmorfe import fwcontrol
from benchout import RATIO, START_OPTIONS, TimeRatio

PER_ROUND = 150             # sends per round; the receiver drains between rounds
ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 8
PAYLOAD = {"seq": 0, "text": "ping", "values": [1, 2, 3]}
LABEL, CLUSTER = 2, 2
DRAIN_POLL_S = 0.005
WAIT_LIMIT_S = 120          # only a hang reaches it


def clock_cost():
    """The median cost of one read of the thread's CPU clock, in ns."""
    return statistics.median((lambda t0: time.thread_time_ns() - t0)(time.thread_time_ns()) for _ in range(1000))


def timed(spent, fn):
    def run(*args):
        t0 = time.thread_time_ns()
        res = fn(*args)
        spent.append(time.thread_time_ns() - t0)
        return res
    return run


class Sink(_XTask):
    def __init__(self):
        cfg = _XTaskConfig()
        cfg.aliasName = "sink"
        cfg.isExternalQueueEnabled = True
        cfg.isExternalQueueBlocking = True
        super().__init__(cfg)
        self.received = 0

    def ProcessExternalMessage(self, xmsg_):
        self.received += 1
        return EExecutionCmdID.CONTINUE


class Bench(_XMainTask):
    def __init__(self):
        super().__init__()
        self.dispatched, self.sent = [], []

    def RunXTask(self, *args_):
        sink = Sink()
        sink.Start()
        body = _SvcDispatcher._DispatchMessage
        # The timing wrapper takes the dispatcher's face path; the time is the body's own.
        _SvcDispatcher._DispatchMessage = timed(self.dispatched, body)
        send = timed(self.sent, self.SendMessage)
        try:
            for r in range(ROUNDS):
                deadline = time.monotonic() + WAIT_LIMIT_S
                while sink.received < r * PER_ROUND and time.monotonic() < deadline:
                    time.sleep(DRAIN_POLL_S)
                for i in range(PER_ROUND):
                    send(sink.taskUID, LABEL, CLUSTER, dict(PAYLOAD, seq=i))
        finally:
            _SvcDispatcher._DispatchMessage = body
        sink.Stop()
        sink.Join(WAIT_LIMIT_S * 1000)
        return EExecutionCmdID.STOP


def Peer():
    q, spent = queue.Queue(), []
    drainer = threading.Thread(target=lambda: [None for _ in iter(q.get, None)], name="peer-drain")
    drainer.start()
    put = timed(spent, lambda payload: q.put(pickle.dumps(payload)))
    for _ in range(ROUNDS):
        for i in range(PER_ROUND):
            put(dict(PAYLOAD, seq=i))
    q.put(None)
    drainer.join(WAIT_LIMIT_S)
    return spent


def Figures(name, spent, clock):
    xs = sorted(x - clock for x in spent)
    median = xs[len(xs) // 2] / 1000
    print(f"{name:<44} median {median:7.2f} us   p10 {xs[len(xs) // 10] / 1000:7.2f} us   (n={len(xs)})")
    return median


def main():
    clock = clock_cost()
    peer = Peer()
    if not fwcontrol.StartVmoFW(START_OPTIONS):
        print("dispatch_queued: the framework did not start")
        return 1
    bench = Bench()
    bench.Start()
    bench.Join()
    fwcontrol.StopVmoFW()
    if not fwcontrol.JoinVmoFW() or len(bench.dispatched) != ROUNDS * PER_ROUND:
        print("dispatch_queued: the sends did not all reach the dispatcher")
        return 1
    print(f"sender-thread CPU per message, clock read {clock / 1000:.2f} us taken off")
    ours = Figures("dispatcher to 1 queued task (_DispatchMessage)", bench.dispatched, clock)
    Figures("SendMessage from the main task", bench.sent, clock)
    theirs = Figures("peer: pickle.dumps + queue.Queue.put", peer, clock)
    print(f"{RATIO}, the dispatcher against the peer's hand-over: {TimeRatio(ours, theirs):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
