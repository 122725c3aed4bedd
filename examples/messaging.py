"""Application messaging between tasks on a started framework.

    python messaging.py

Two message-driven tasks (blocking external queues, no run phase) play ping-pong in
one cluster: each message carries the rally's count in its payload and the label of
its direction. Before the rally the main task broadcasts one piece of news, which
reaches the three message-driven tasks. Then a class-based task asks a callback task
(generic form: its callback takes its task object first) a question and gets the
answer back. Exits with 0 when every message arrived and the lifecycle ended free of
failures."""

import sys

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTask, _XTaskConfig
from velmorfe import fwcontrol
from velmorfe.rctask import RCCommTask

RALLY = 10                  # messages in the ping-pong, counted 1 to RALLY
GAME = 7                    # the ping-pong's cluster
PING, PONG, NEWS, ASK, ANSWER = 2, 3, 4, 5, 6  # message labels
QUEUE_WAIT_MS = 100         # bound of a message-driven task's queue wait; a push wakes it at once
JOIN_LIMIT_MS = 5000        # only a hang reaches it
START_OPTIONS = "--log-level warning --fw-log-level warning --suppress-start-preamble --disable-log-highlighting"


def MessageDrivenConfig(alias, bSetUp=False):
    cfg = _XTaskConfig()
    cfg.aliasName = alias
    cfg.isSetupPhaseEnabled = bSetUp
    cfg.isExternalQueueEnabled = True
    cfg.isExternalQueueBlocking = True
    cfg.runPhaseFrequencyMS = QUEUE_WAIT_MS
    return cfg


class Player(_XTask):
    """Answers each rally message with the next count until the rally is over; takes
    the news as it comes."""

    def __init__(self, alias, label):
        super().__init__(MessageDrivenConfig(alias))
        self.label, self.peer, self.counts, self.news = label, None, [], []

    def ProcessExternalMessage(self, xmsg_):
        hdr = xmsg_.msgHeader
        if hdr.msgLabel == NEWS:
            self.news.append(xmsg_.msgPayload.GetParameter("text"))
            return EExecutionCmdID.CONTINUE
        n = xmsg_.msgPayload.GetParameter("n")
        self.counts.append((n, hdr.msgLabel, hdr.msgCluster))
        if n < RALLY:
            self.SendMessage(self.peer, self.label, GAME, {"n": n + 1})
        return EExecutionCmdID.CONTINUE if n < RALLY - 1 else EExecutionCmdID.STOP


class Listener(_XTask):
    """Waits for the news and ends."""

    def __init__(self):
        super().__init__(MessageDrivenConfig("listener"))
        self.news = []

    def ProcessExternalMessage(self, xmsg_):
        self.news.append(xmsg_.msgPayload.GetParameter("text"))
        return EExecutionCmdID.STOP


class Asker(_XTask):
    """Asks its question once set up, and ends with the answer."""

    def __init__(self, expert):
        super().__init__(MessageDrivenConfig("asker", bSetUp=True))
        self.expert, self.answer = expert, None

    def SetUpXTask(self, *args_):
        sent = self.SendMessage(self.expert, ASK, msgPayload_={"a": 2, "b": 3})
        return EExecutionCmdID.CONTINUE if sent else EExecutionCmdID.ABORT

    def ProcessExternalMessage(self, xmsg_):
        self.answer = xmsg_.msgPayload.GetParameter("sum")
        return EExecutionCmdID.STOP


def Expert(task, xmsg):
    """The callback task's message callback: answers a question with its sum."""
    pld = xmsg.msgPayload
    task.SendMessage(xmsg.msgHeader.msgSender, ANSWER, msgPayload={"sum": pld.GetParameter("a") + pld.GetParameter("b")})
    return EExecutionCmdID.STOP


class Main(_XMainTask):
    def __init__(self):
        super().__init__()
        self.ping, self.pong, self.listener = Player("ping", PING), Player("pong", PONG), Listener()
        self.expert = RCCommTask(procExtMsgCallback=Expert, aliasName="expert", bBlockingExtQueue=True,
                                 bRefToCallbackInstance=True)
        self.asker = None
        self.joined = False

    def RunXTask(self, *args_):
        tasks = (self.ping, self.pong, self.listener)
        ok = all(t.Start() for t in tasks)
        self.ping.peer, self.pong.peer = self.pong.taskUID, self.ping.taskUID
        ok = self.BroadcastMessage(NEWS, msgPayload_={"text": "the rally begins"}) != 0 and ok
        ok = self.SendMessage(self.pong.taskUID, PING, GAME, {"n": 1}) != 0 and ok
        ok = all([t.Join(JOIN_LIMIT_MS) for t in tasks]) and ok

        ok = self.expert.Start() and ok
        self.asker = Asker(self.expert.taskUID)
        ok = self.asker.Start() and ok
        self.joined = self.asker.Join(JOIN_LIMIT_MS) and self.expert.Join(JOIN_LIMIT_MS) and ok
        return EExecutionCmdID.STOP


def main():
    if not fwcontrol.StartVmoFW(START_OPTIONS):
        print("messaging: the framework did not start")
        return 1
    app = Main()  # synchronous: its start warns that the main thread keeps its name (docs/guide.md)
    app.Start()
    app.Join()

    for player in (app.ping, app.pong):
        counts = [n for n, _, _ in player.counts]
        labels = sorted({lbl for _, lbl, _ in player.counts})
        clusters = sorted({clr for _, _, clr in player.counts})
        print(f"messaging: {player.aliasName} received {counts}, labels {labels}, clusters {clusters}")
    heard = [t.aliasName for t in (app.ping, app.pong, app.listener) if t.news == ["the rally begins"]]
    print(f"messaging: the news reached {heard}")
    print(f"messaging: the expert answered {app.asker.answer if app.asker else None}")
    print(f"messaging: all tasks started and joined: {bool(app.joined)}")

    fwcontrol.StopVmoFW()
    ok = bool(fwcontrol.JoinVmoFW())
    print(f"messaging: lifecycle {'free of failures' if ok else 'failed'}", flush=True)
    return 0 if ok and app.joined else 1


if __name__ == "__main__":
    sys.exit(main())
