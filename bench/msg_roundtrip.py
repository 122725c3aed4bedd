"""Round trips of one application message with a small dict payload between two
message-driven application tasks on a started framework, written as an application
writes them, against two threading.Threads bouncing the pickled payload through two
queue.Queues (a copy per hop, as a message's payload is). One run; prints round trips
per second, the p50 and p99 latency and the process CPU per round trip of each, and the ratios.

    python msg_roundtrip.py [ROUND_TRIPS]"""

import pickle
import queue
import sys
import threading
import time

from benchout import RATIO, RateRatio, TimeRatio
from msgbench import CLUSTER, CONTINUE, LABEL, PAYLOAD, QUEUE_WAIT_MS, STOP, WAIT_LIMIT_S, MsgTask, run_in_framework

ROUND_TRIPS = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
WARM_UP = 50                # round trips left out of the figures


class Bouncer(MsgTask):
    """Sends each payload back to its peer. The origin times each round trip and ends
    after the last."""

    def __init__(self, alias, bOrigin):
        super().__init__(alias, Bouncer.Bounce)
        self.bOrigin, self.peer, self.sentAt, self.latencies = bOrigin, None, 0.0, []
        self.done = threading.Event()

    def Serve(self, payload):
        self.sentAt = time.perf_counter()
        return self.SendMessage(self.peer, LABEL, CLUSTER, payload)

    def Bounce(self, xmsg_):
        payload = xmsg_.msgPayload.payloadContainer
        if not self.bOrigin:
            self.SendMessage(self.peer, LABEL, CLUSTER, payload)
            return CONTINUE
        self.latencies.append(time.perf_counter() - self.sentAt)
        if len(self.latencies) >= ROUND_TRIPS + WARM_UP:
            self.done.set()
            return STOP
        payload["seq"] += 1
        self.Serve(payload)
        return CONTINUE


def Ours(main):
    """(elapsed, CPU, origin's latencies) of the round trips between two tasks, or None."""
    origin, echo = Bouncer("origin", True), Bouncer("echo", False)
    origin.Start()
    echo.Start()
    origin.peer, echo.peer = echo.taskUID, origin.taskUID
    # The origin's first send goes from here: the main task is an API task too.
    t0, c0 = time.perf_counter(), time.process_time()
    origin.sentAt = t0
    main.SendMessage(echo.taskUID, LABEL, CLUSTER, dict(PAYLOAD))
    done = origin.done.wait(WAIT_LIMIT_S)
    figures = (time.perf_counter() - t0, time.process_time() - c0, origin.latencies) if done else None
    echo.Stop()
    origin.Join(WAIT_LIMIT_S * 1000)
    echo.Join(WAIT_LIMIT_S * 1000)
    return figures


def Peer():
    """The same round trips between two host threads; (elapsed, latencies)."""
    toEcho, toOrigin = queue.Queue(), queue.Queue()
    latencies = []

    def echo():
        while (data := toEcho.get()) is not None:
            toOrigin.put(pickle.dumps(pickle.loads(data)))

    thread = threading.Thread(target=echo, name="peer-echo")
    thread.start()
    payload = dict(PAYLOAD)
    t0, c0 = time.perf_counter(), time.process_time()
    for _ in range(ROUND_TRIPS + WARM_UP):
        sentAt = time.perf_counter()
        toEcho.put(pickle.dumps(payload))
        payload = pickle.loads(toOrigin.get(timeout=WAIT_LIMIT_S))
        latencies.append(time.perf_counter() - sentAt)
        payload["seq"] += 1
    elapsed, cpu = time.perf_counter() - t0, time.process_time() - c0
    toEcho.put(None)
    thread.join(WAIT_LIMIT_S)
    return elapsed, cpu, latencies


def Figures(name, elapsed, cpu, latencies):
    """(rate, CPU per round trip, p50) printed with the p99."""
    timed = sorted(latencies[WARM_UP:])
    rate = len(latencies) / elapsed
    perTrip = cpu / len(latencies) * 1e6
    p50, p99 = timed[len(timed) // 2] * 1e6, timed[min(len(timed) - 1, len(timed) * 99 // 100)] * 1e6
    print(f"{name:<34} {rate:>10,.0f} round trips/s   p50 {p50:>8.1f} us   p99 {p99:>8.1f} us   CPU {perTrip:>7.1f} us")
    return rate, perTrip, p50


def main():
    peerElapsed, peerCpu, peerLatencies = Peer()
    ours = run_in_framework(Ours)
    if ours is None:
        print("msg_roundtrip: the round trips did not end")
        return 1
    print(f"{ROUND_TRIPS} round trips of {PAYLOAD} (after {WARM_UP} to warm up), tasks' queue wait bound {QUEUE_WAIT_MS} ms")
    ours = Figures("two message-driven tasks", *ours)
    peer = Figures("two threads, queue.Queue + pickle", peerElapsed, peerCpu, peerLatencies)
    print(f"{RATIO}: rate {RateRatio(ours[0], peer[0]):.2f}, process CPU per round trip {TimeRatio(ours[1], peer[1]):.2f}, "
          f"p50 {TimeRatio(ours[2], peer[2]):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
