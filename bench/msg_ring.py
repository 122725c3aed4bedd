"""A ring of K message-driven tasks, each passing every token it gets to the next, against
a ring of K threads on queue.Queue with pickle (a copy per hop, as a message's payload is):
K tokens in flight (no thread ever waits for long: CPU per hop is the figure), and one
token around a ring of 128 (every hop a wake: wall time per hop is the figure). Prints
hops per second and wall and process CPU per hop of each, and the ratios.

    python msg_ring.py [HOPS] [K ...]       # HOPS: hops of each run; K: the rings with K tokens"""

import pickle
import queue
import sys
import threading

from msgbench import CLUSTER, LABEL, PAYLOAD, Countdown, Meter, MsgTask, end_all, run_cases, start_all

HOPS = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
SIZES = [int(a) for a in sys.argv[2:]] or [8, 32, 128]
LONE_RING = 128             # the ring one token goes around


def ours(main, size, tokens, hopsEach):
    """The meter of tokens x hopsEach hops around a ring of size tasks, or None."""
    done = Countdown(tokens)
    ring = []

    def forward(task, xmsg_):
        payload = xmsg_.msgPayload.payloadContainer
        payload["seq"] += 1
        if payload["seq"] >= hopsEach:
            done.count()
            return None
        task.SendMessage(ring[task.next].taskUID, LABEL, CLUSTER, payload)
        return None

    ring += [MsgTask(f"ring{i}", forward) for i in range(size)]
    for i, t in enumerate(ring):
        t.next = (i + 1) % size
    start_all(ring)
    with Meter() as meter:
        for i in range(tokens):
            main.SendMessage(ring[i * size // tokens].taskUID, LABEL, CLUSTER, dict(PAYLOAD))
        finished = done.wait()
    end_all(ring)
    return meter if finished else None


def peer(size, tokens, hopsEach):
    inboxes = [queue.Queue() for _ in range(size)]
    done = Countdown(tokens)

    def forward(i):
        inbox, nxt = inboxes[i], inboxes[(i + 1) % size]
        while (data := inbox.get()) is not None:
            payload = pickle.loads(data)
            payload["seq"] += 1
            if payload["seq"] >= hopsEach:
                done.count()
            else:
                nxt.put(pickle.dumps(payload))

    threads = [threading.Thread(target=forward, args=(i,), name=f"peer-ring{i}") for i in range(size)]
    for t in threads:
        t.start()
    with Meter() as meter:
        for i in range(tokens):
            inboxes[i * size // tokens].put(pickle.dumps(dict(PAYLOAD)))
        done.wait()
    for q in inboxes:
        q.put(None)
    for t in threads:
        t.join()
    return meter


def main():
    cases = []
    for size, tokens in [(k, k) for k in SIZES] + [(LONE_RING, 1)]:
        hopsEach = max(1, HOPS // tokens)
        cases.append((f"ring of {size}, {tokens} token{'s' if tokens > 1 else ''} in flight, {hopsEach} hops each",
                      tokens * hopsEach, lambda s=size, t=tokens, e=hopsEach: peer(s, t, e),
                      lambda main, s=size, t=tokens, e=hopsEach: ours(main, s, t, e)))
    return run_cases("msg_ring", "hop", cases)


if __name__ == "__main__":
    sys.exit(main())
