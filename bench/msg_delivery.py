"""The receiving side of a message alone: a message-driven task takes a batch of queued
messages with a small dict payload (its first hook holds until all are queued, so no wait
and no wake comes between them), against a thread taking the same number of pickled
payloads from a queue.Queue and calling a hook with each. Prints the receiving thread's CPU
per message of each (the median of ROUNDS rounds) and the ratio.

    python msg_delivery.py [MESSAGES [ROUNDS]]"""

import pickle
import queue
import statistics
import sys
import threading
import time

from benchout import RATIO, TimeRatio
from msgbench import CLUSTER, CONTINUE, LABEL, PAYLOAD, STOP, WAIT_LIMIT_S, MsgTask, run_in_framework

MESSAGES = int(sys.argv[1]) if len(sys.argv) > 1 else 150  # within the external queue's 200
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 9


class Receiver(MsgTask):
    """Reads each message's payload, as the peer's hook does; holds in its first hook until
    released; notes its thread's CPU time at the second message and at the last, and stops
    after the last."""

    def __init__(self):
        super().__init__("receiver", Receiver.Take)
        self.release, self.done, self.taken, self.cpu = threading.Event(), threading.Event(), 0, []

    def Take(self, xmsg_):
        xmsg_.msgPayload.payloadContainer["seq"]  # reads what the peer's hook reads
        self.taken += 1
        if self.taken == 1:
            self.release.wait(WAIT_LIMIT_S)
        elif self.taken in (2, MESSAGES):
            self.cpu.append(time.thread_time())
        if self.taken < MESSAGES:
            return CONTINUE
        self.done.set()
        return STOP


def OursRound(main):
    """The receiver's CPU per message of one batch, in µs; None when the batch did not end."""
    rx = Receiver()
    rx.Start()
    deadline = time.monotonic() + WAIT_LIMIT_S
    while not rx.isRunning and time.monotonic() < deadline:
        time.sleep(0.001)  # a message sent before the task runs is refused
    for _ in range(MESSAGES):
        main.SendMessage(rx.taskUID, LABEL, CLUSTER, dict(PAYLOAD))
    rx.release.set()
    ended = rx.done.wait(WAIT_LIMIT_S)
    rx.Join(WAIT_LIMIT_S * 1000)
    return (rx.cpu[1] - rx.cpu[0]) / (MESSAGES - 2) * 1e6 if ended else None


def PeerRound():
    """The same batch through a queue.Queue with pickle, taken by one thread."""
    q, cpu = queue.Queue(), []

    def hook(payload_):
        return payload_["seq"]

    def take():
        for i in range(MESSAGES):
            hook(pickle.loads(q.get(timeout=WAIT_LIMIT_S)))
            if i in (0, MESSAGES - 1):
                cpu.append(time.thread_time())

    for _ in range(MESSAGES):
        q.put(pickle.dumps(dict(PAYLOAD)))
    thread = threading.Thread(target=take)
    thread.start()
    thread.join(WAIT_LIMIT_S)
    return (cpu[1] - cpu[0]) / (MESSAGES - 1) * 1e6


def main():
    peer = statistics.median(PeerRound() for _ in range(ROUNDS))
    rounds = run_in_framework(lambda m: [OursRound(m) for _ in range(ROUNDS)])
    if rounds is None or None in rounds:
        print("msg_delivery: a batch did not end")
        return 1
    ours = statistics.median(rounds)
    print(f"{MESSAGES} queued messages of {PAYLOAD} taken by the receiving thread, median of {ROUNDS} rounds")
    print(f"   message-driven task           CPU {ours:7.2f} us per message")
    print(f"   thread, queue.Queue + pickle  CPU {peer:7.2f} us per message")
    print(f"{RATIO}: CPU per message {TimeRatio(ours, peer):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
