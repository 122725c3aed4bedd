"""Request/response: N message-driven client tasks each send REQUESTS requests, one at a
time, to one server task that answers each to its sender, against N client threads and
one server thread on queue.Queue with pickle (a copy per hop, as a message's payload is).
Prints requests per second, wall and process CPU per request of each, and the ratios.

    python msg_reqresp.py [REQUESTS] [CLIENTS ...]"""

import pickle
import queue
import sys
import threading

from msgbench import (CLUSTER, LABEL, PAYLOAD, STOP, WAIT_LIMIT_S, Countdown, Meter, MsgTask, end_all, run_cases,
                      start_all)

REQUESTS = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
CLIENTS = [int(a) for a in sys.argv[2:]] or [8, 32]
KICK = 3                    # the main task's label that starts a client


def ours(main, clients):
    """The meter of clients x REQUESTS requests between tasks, or None."""
    done = Countdown(clients)

    def answer(task, xmsg_):
        task.SendMessage(xmsg_.msgHeader.msgSender, LABEL, CLUSTER, xmsg_.msgPayload.payloadContainer)

    server = MsgTask("server", answer)

    def client(task, xmsg_):
        payload = xmsg_.msgPayload.payloadContainer
        if xmsg_.msgHeader.msgLabel != KICK:
            payload["seq"] += 1
            if payload["seq"] >= REQUESTS:
                done.count()
                return STOP
        task.SendMessage(server.taskUID, LABEL, CLUSTER, payload)
        return None

    tasks = [server] + [MsgTask(f"client{i}", client) for i in range(clients)]
    start_all(tasks)
    with Meter() as meter:
        for t in tasks[1:]:
            main.SendMessage(t.taskUID, KICK, CLUSTER, dict(PAYLOAD))
        finished = done.wait()
    end_all(tasks)
    return meter if finished else None


def peer(clients):
    requests, replies = queue.Queue(), [queue.Queue() for _ in range(clients)]

    def serve():
        while (item := requests.get()) is not None:
            who, data = item
            replies[who].put(pickle.dumps(pickle.loads(data)))

    def client(who):
        payload = dict(PAYLOAD)
        for _ in range(REQUESTS):
            requests.put((who, pickle.dumps(payload)))
            payload = pickle.loads(replies[who].get(timeout=WAIT_LIMIT_S))
            payload["seq"] += 1

    server = threading.Thread(target=serve, name="peer-server")
    server.start()
    threads = [threading.Thread(target=client, args=(i,), name=f"peer-client{i}") for i in range(clients)]
    with Meter() as meter:
        for t in threads:
            t.start()
        for t in threads:
            t.join(WAIT_LIMIT_S)
    requests.put(None)
    server.join(WAIT_LIMIT_S)
    return meter


def main():
    return run_cases("msg_reqresp", "req", [
        (f"{clients} clients x {REQUESTS} requests of {PAYLOAD}, one server", clients * REQUESTS,
         lambda c=clients: peer(c), lambda main, c=clients: ours(main, c)) for clients in CLIENTS])


if __name__ == "__main__":
    sys.exit(main())
