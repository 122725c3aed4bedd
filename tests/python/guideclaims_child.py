"""One framework run that shows one claim of the user's guide, printing "name: value"
lines for test_guide_claims.py to check. Run in a fresh interpreter: the framework's
start freezes the configuration of its process.

    python guideclaims_child.py CASE
        alias        a task with an alias logs a line
        pause        a cyclic task whose cycles take as long as its run-phase frequency
        overlong     cycles far longer than the maximum processing time
        result-size  children whose results pass the default supplied-data size, joined
                     by a task, with and without maxSuppliedDataSize
        kept-error   a task sets two errors, clears its error, and sets two more
        clusters     broadcasts and sends with labels and clusters, accepted and refused
        threads      sends from a plain thread and from a synchronous task on one
        interrupt-task-join, interrupt-child-join
                     a Ctrl-C while the main thread waits in a task's or a child's Join()
        names-payload  task names by kind; a payload's values as they arrive, and the
                     message's payload once its handler returned
        task-ends    a task's errors at its end, fwapi.LogError in a task, sends to
                     itself, Join(0), and a child's Join(30)
        receivers    sends to a stopping and to an ended receiver, from a tear-down and
                     after a Stop() was asked
        fatal-main-thread  fwapi.LogFatal from the main thread without a task"""

import inspect
import multiprocessing
import os
import signal
import sys
import threading
import time

from velmorrte.api import EExecutionCmdID, EXmsgPredefinedID
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTask, _XTaskConfig
from velmorfe import fwapi, fwcontrol
from velmorfe.xprocess import XProcess

START_OPTIONS = "--log-level info --fw-log-level warning --suppress-start-preamble --disable-log-highlighting"
LIMIT_S = 20  # only a hang reaches it
CYCLE_MS = 30
CYCLES = 6
DEFAULT_RESULT_ROOM = 10240  # bytes of a pickled result a child may hand back unless told otherwise
# Ctrl-C reaches the join only once the main thread is inside it: the interrupter sees the main
# thread on the join's line, then waits this long more, which dwarfs the call's own start.
INSIDE_JOIN_S = 0.3


class Cyclic(_XTask):
    """Runs `cycles` cycles (None: until stopped) of `work_s` each, CYCLE_MS apart, noting
    when each began and ended; the first logs a warning when `logs`."""

    def __init__(self, alias, work_s, cycles, logs=False, **settings):
        cfg = _XTaskConfig()
        cfg.aliasName = alias
        cfg.runPhaseFrequencyMS = CYCLE_MS
        for name, value in settings.items():
            setattr(cfg, name, value)
        super().__init__(cfg)
        self.work_s, self.cycles, self.logs, self.spans = work_s, cycles, logs, []

    def RunXTask(self):
        began = time.monotonic()
        time.sleep(self.work_s)
        self.spans.append((began, time.monotonic()))
        if self.logs and len(self.spans) == 1:
            fwapi.LogWarning("a line from the task")
        ended = self.cycles is not None and len(self.spans) >= self.cycles
        return EExecutionCmdID.STOP if ended else EExecutionCmdID.CONTINUE


def Alias():
    task = Cyclic("zebra7", 0, 1, logs=True)
    task.Start()
    print(f"joined: {task.Join(LIMIT_S * 1000)}")
    print(f"aliasName: {task.aliasName!r}")
    print(f"taskName: {task.taskName!r}")


def Pause():
    task = Cyclic("pause", CYCLE_MS / 1000, CYCLES)
    task.Start()
    print(f"joined: {task.Join(LIMIT_S * 1000)}")
    gaps = [(nxt[0] - end) * 1000 for (_, end), nxt in zip(task.spans, task.spans[1:])]
    print(f"cycles: {len(task.spans)}")
    print(f"shortestGapMS: {min(gaps)}")


def Overlong():
    task = Cyclic("overlong", 0.02, 3, runPhaseMaxProcessingTimeMS=1)
    task.Start()
    print(f"joined: {task.Join(LIMIT_S * 1000)}")
    print(f"done: {task.isDone}")


def OversizeResult(n_):
    return b"x" * n_


class Joiner(_XMainTask):
    """Joins children whose results pass the default room: the errors are the main task's."""

    def RunXTask(self):
        ends = []
        for clear in (False, False, True, False):
            child = XProcess(OversizeResult, alias="big_")
            child.Start(DEFAULT_RESULT_ROOM)
            joined = child.Join(LIMIT_S * 1.0)
            says = f"maximum of {DEFAULT_RESULT_ROOM}" in str(child.exception)
            ends.append((joined, child.exitCode, child.suppliedData, says))
            if clear:
                self.ClearCurrentError()
        print(f"oversize: {ends}")
        roomy = XProcess(OversizeResult, alias="roomy_", maxSuppliedDataSize=2 * DEFAULT_RESULT_ROOM)
        roomy.Start(DEFAULT_RESULT_ROOM)
        print(f"roomy: {(roomy.Join(LIMIT_S * 1.0), roomy.exitCode, len(roomy.suppliedData))}")
        return EExecutionCmdID.STOP


class Erring(_XTask):
    """Sets two errors, clears its error, sets two more, all in one cycle."""

    def RunXTask(self):
        for n in (1, 2):
            self.SetError(f"first error of round {n}")
            self.SetError(f"second error of round {n}")
            self.ClearCurrentError()
        return EExecutionCmdID.STOP


def KeptError():
    task = Erring()
    task.Start()
    print(f"joined: {task.Join(LIMIT_S * 1000)}")


class Inbox(_XTask):
    """Message-driven: notes the label and cluster of each message until it has `wanted`."""

    def __init__(self, alias, wanted=0, **settings):
        cfg = _XTaskConfig()
        cfg.aliasName = alias
        cfg.isExternalQueueEnabled = cfg.isExternalQueueBlocking = True
        for name, value in settings.items():
            setattr(cfg, name, value)
        super().__init__(cfg)
        self.wanted, self.got, self.full = wanted, [], threading.Event()

    def ProcessExternalMessage(self, xmsg_):
        hdr = xmsg_.msgHeader
        self.got.append((int(hdr.msgLabel), int(hdr.msgCluster)))
        if len(self.got) == self.wanted:
            self.full.set()
        return EExecutionCmdID.CONTINUE


class Sender(_XMainTask):
    """Broadcasts and sends with labels and clusters; each request's answer as "accepted"
    (a message id) or 0."""

    def RunXTask(self):
        inboxes = [Inbox("a", wanted=3), Inbox("b", wanted=2)]  # a gets the send too
        for inbox in inboxes:
            inbox.Start()
        a = inboxes[0].taskUID
        requests = {
            "broadcastToUnknownCluster": lambda: self.BroadcastMessage(3, 77),
            "broadcastWithoutCluster": lambda: self.BroadcastMessage(4),
            "broadcastWithoutLabel": lambda: self.BroadcastMessage(EXmsgPredefinedID.DontCare, 5),
            "sendWithLabelBelowMin": lambda: self.SendMessage(a, EXmsgPredefinedID.MinUserDefinedID.value - 1, 7),
            "sendWithoutLabelOrCluster": lambda: self.SendMessage(a),
        }
        for name, request in requests.items():
            print(f"{name}: {Answer(request())!r}")
            self.ClearCurrentError()  # each refusal logs its own line
        for inbox in inboxes:
            inbox.full.wait(LIMIT_S)  # messages still queued at a stop are dropped
            inbox.Stop()
            inbox.Join(LIMIT_S * 1000)
            print(f"got{inbox.aliasName.upper()}: {sorted(inbox.got)}")
        print(f"broadcastWithoutReceivers: {Answer(self.BroadcastMessage(3, 77))!r}")
        return EExecutionCmdID.STOP


def Answer(msgID_):
    return "accepted" if msgID_ > 0 else msgID_


class SyncSender(_XTask):
    """Started on a plain thread: runs there, so it can send."""

    def __init__(self, receiver_):
        cfg = _XTaskConfig()
        cfg.isSyncTask = True
        cfg.runPhaseFrequencyMS = 0  # one cycle
        super().__init__(cfg)
        self.receiver, self.answer = receiver_, None

    def RunXTask(self):
        self.answer = self.SendMessage(self.receiver, msgPayload_={"n": 1})
        return EExecutionCmdID.STOP


def Threads():
    inbox = Inbox("inbox")
    inbox.Start()
    answers = {}

    def FromPlainThread():
        answers["plain"] = inbox.SendMessage(inbox.taskUID, msgPayload_={"n": 1})
        sync = SyncSender(inbox.taskUID)
        sync.Start()
        answers["sync"] = sync.answer

    thread = threading.Thread(target=FromPlainThread)
    thread.start()
    thread.join(LIMIT_S)
    print(f"plainThread: {Answer(answers['plain'])!r}")
    print(f"syncTaskOnPlainThread: {Answer(answers['sync'])!r}")
    inbox.Stop()
    inbox.Join(LIMIT_S * 1000)


class Kept:
    """An object of the application's own, sent in a payload."""

    def __init__(self, value_):
        self.value = value_


class Pickled:
    """Notes the thread that pickles it."""

    threads = []

    def __reduce__(self):
        Pickled.threads.append(threading.current_thread().name)
        return (Pickled, ())


class PlainDictSubclass(dict):
    pass


class Reader(Inbox):
    """Message-driven: keeps each message and its payload's values as they arrived."""

    KEYS = ("set", "tuple", "bigInt", "kept", "keptAgain", "list", "text", "pickled", "missing")

    def __init__(self, alias, wanted=1):
        super().__init__(alias, wanted)
        self.messages, self.values, self.container = [], [], None

    def ProcessExternalMessage(self, xmsg_):
        payload = xmsg_.msgPayload
        self.messages.append(xmsg_)
        self.values.append({key: payload.GetParameter(key) for key in self.KEYS})
        self.container = type(payload.payloadContainer).__name__
        return super().ProcessExternalMessage(xmsg_)


class QueuedCyclic(Cyclic):
    """Cyclic with an external queue: takes messages between its cycles."""

    def __init__(self, alias):
        super().__init__(alias, 0, None, isExternalQueueEnabled=True)

    def ProcessExternalMessage(self, xmsg_):
        return EExecutionCmdID.CONTINUE


class NamesAndPayload(_XMainTask):
    def RunXTask(self):
        reader, cyclic, queued = Reader("reader"), Cyclic("cyclic", 0, None), QueuedCyclic("queued")
        for task in (reader, cyclic, queued):
            task.Start()
        print(f"names: {[task.taskName.rstrip('0123456789') for task in (reader, cyclic, queued)]}")
        kept, listed, text = Kept(7), [1, 2], "text"
        payload = PlainDictSubclass({"set": {1, 2}, "tuple": (1, 2), "bigInt": 2 ** 100, "kept": kept, "keptAgain": kept,
                                     "list": listed, "text": text, "pickled": Pickled()})
        print(f"sent: {Answer(self.SendMessage(reader.taskUID, msgPayload_=payload))!r}")
        print(f"pickledBy: {Pickled.threads}")
        print(f"unpicklable: {self.SendMessage(reader.taskUID, msgPayload_={'call': lambda: None})}")
        self.ClearCurrentError()
        reader.full.wait(LIMIT_S)
        got = reader.values[0]
        print(f"arrived: {[(key, type(got[key]).__name__) for key in Reader.KEYS]}")
        print(f"values: {[got['set'], got['tuple'], got['bigInt'], got['kept'].value]}")
        print(f"copies: {[got['list'] is listed, got['list'] == listed, got['kept'] is kept, got['text'] is text]}")
        print(f"keptOnce: {got['kept'] is got['keptAgain']}")
        print(f"container: {reader.container!r}")
        print(f"payloadAfterHandler: {reader.messages[0].msgPayload!r}")
        for task in (reader, cyclic, queued):
            task.Stop()
            task.Join(LIMIT_S * 1000)
        return EExecutionCmdID.STOP


class ErringUntilEnd(_XTask):
    """Holds a current error at its end, set by fwapi.LogError; answers what it held."""

    def RunXTask(self):
        fwapi.LogError("an error logged by the task")
        self.held = (self.isErrorFree, str(self.currentError))
        return EExecutionCmdID.STOP


class SendsOnce(Cyclic):
    """On its first cycle sends to itself and broadcasts."""

    def __init__(self):
        super().__init__("sender", 0, None, isExternalQueueEnabled=True)
        self.answers, self.received = None, 0

    def RunXTask(self):
        if self.answers is None:
            self.answers = (Answer(self.SendMessage(self.taskUID, msgPayload_={"n": 1})),
                            Answer(self.BroadcastMessage(3, msgPayload_={"n": 1})))
        return super().RunXTask()

    def ProcessExternalMessage(self, xmsg_):
        self.received += 1
        return EExecutionCmdID.CONTINUE


JOIN_ZERO_STOP_S = 0.3  # Join(0) of a task stopped this late waits at least as long
CHILD_JOIN_MS = 30


def TaskEnds():
    erring = ErringUntilEnd()
    erring.Start()
    erring.Join(LIMIT_S * 1000)
    print(f"heldAtEnd: {erring.held}")
    print(f"afterEnd: {(erring.isErrorFree, erring.currentError)}")
    sender, other = SendsOnce(), Inbox("other", wanted=1)
    other.Start()
    sender.Start()
    other.full.wait(LIMIT_S)
    sender.Stop()
    sender.Join(LIMIT_S * 1000)
    print(f"ownSends: {sender.answers}")
    print(f"ownReceived: {(sender.received, len(other.got))}")
    endless = Cyclic("endless", 0, None)
    endless.Start()
    began = time.monotonic()
    threading.Timer(JOIN_ZERO_STOP_S, endless.Stop).start()
    print(f"joinZero: {(endless.Join(0), time.monotonic() - began)}")
    other.Stop()
    other.Join(LIMIT_S * 1000)
    child = XProcess(Hang, alias="hang_")
    child.Start()
    began = time.monotonic()
    print(f"childJoin: {(child.Join(CHILD_JOIN_MS), time.monotonic() - began)}")
    child.Terminate()


class SlowInbox(Inbox):
    """Message-driven, each message taking HANDLER_S; on its tear-down sends to peer."""

    HANDLER_S = 0.3

    def __init__(self, alias, peer_):
        super().__init__(alias, wanted=1, isTeardownPhaseEnabled=True)
        self.peer, self.tearDownSend, self.entered = peer_, None, threading.Event()

    def ProcessExternalMessage(self, xmsg_):
        self.entered.set()
        time.sleep(self.HANDLER_S)
        return super().ProcessExternalMessage(xmsg_)

    def TearDownXTask(self):
        self.tearDownSend = self.SendMessage(self.peer, msgPayload_={"n": 1})
        return EExecutionCmdID.STOP


class SendsWhenAsked(Cyclic):
    """Cyclic: its first cycle waits for `go`, then sends to peer."""

    def __init__(self, peer_):
        super().__init__("asked", 0, None)
        self.peer, self.go, self.answer = peer_, threading.Event(), None

    def RunXTask(self):
        if self.answer is None:
            self.go.wait(LIMIT_S)
            self.answer = self.SendMessage(self.peer, msgPayload_={"n": 1})
        return super().RunXTask()


class Receivers(_XMainTask):
    def RunXTask(self):
        peer = Inbox("peer")
        peer.Start()
        slow = SlowInbox("slow", peer.taskUID)
        slow.Start()
        self.SendMessage(slow.taskUID, msgPayload_={"n": 1})
        slow.entered.wait(LIMIT_S)
        slow.Stop()
        print("mark: stopping")
        print(f"toStopping: {self.SendMessage(slow.taskUID, msgPayload_={'n': 2})}")
        self.ClearCurrentError()
        slow.Join(LIMIT_S * 1000)
        print("mark: ended")
        print(f"toEnded: {self.SendMessage(slow.taskUID, msgPayload_={'n': 3})}")
        self.ClearCurrentError()
        print(f"fromTearDown: {slow.tearDownSend}")
        asked = SendsWhenAsked(peer.taskUID)
        asked.Start()
        asked.Stop()
        asked.go.set()
        asked.Join(LIMIT_S * 1000)
        print(f"afterStopAsked: {asked.answer}")
        print("mark: done")
        peer.Stop()
        peer.Join(LIMIT_S * 1000)
        return EExecutionCmdID.STOP


def FatalFromMainThread():
    fwapi.LogFatal("a fatal line from the main thread")
    print(f"failureFree: {fwapi.IsLcFailureFree()}")


def InterruptInside(frame_):
    """Sends Ctrl-C once the main thread, in the frame frame_ of Interrupted, calls the join."""
    deadline = time.monotonic() + LIMIT_S
    while frame_.f_lineno != JOIN_CALL_LINE and time.monotonic() < deadline:
        time.sleep(0.01)
    time.sleep(INSIDE_JOIN_S)
    os.kill(os.getpid(), signal.SIGINT)


def Interrupted(join_):
    """The answer of join_ under a Ctrl-C; 'raised' when it raised KeyboardInterrupt."""
    threading.Thread(target=InterruptInside, args=(sys._getframe(),), daemon=True).start()
    try:
        return join_()
    except KeyboardInterrupt:
        return "raised"


JOIN_CALL_LINE = next(first + i for lines, first in [inspect.getsourcelines(Interrupted)]
                      for i, line in enumerate(lines) if "return join_()" in line)


def InterruptTaskJoin():
    task = Cyclic("endless", 0, None)
    task.Start()
    print(f"join: {Interrupted(task.Join)}")
    print(f"running: {task.isRunning}")
    task.Stop()
    print(f"joined: {task.Join(LIMIT_S * 1000)}")


def Hang():
    time.sleep(LIMIT_S)


def InterruptChildJoin():
    child = XProcess(Hang, alias="hang_")
    child.Start()
    print(f"join: {Interrupted(child.Join)}")
    print(f"running: {not child.isTerminated}")
    print(f"terminated: {child.Terminate()}")


CASES = {"alias": Alias, "pause": Pause, "overlong": Overlong, "result-size": lambda: Joiner().Start(),
         "kept-error": KeptError,
         "clusters": lambda: Sender().Start(), "threads": Threads, "interrupt-task-join": InterruptTaskJoin,
         "interrupt-child-join": InterruptChildJoin, "names-payload": lambda: NamesAndPayload().Start(),
         "task-ends": TaskEnds, "receivers": lambda: Receivers().Start(), "fatal-main-thread": FatalFromMainThread}


if __name__ == "__main__":
    multiprocessing.set_start_method("forkserver")
    fwcontrol.StartVmoFW(START_OPTIONS)
    CASES[sys.argv[1]]()
    fwcontrol.StopVmoFW()
    print(f"lifecycle: {fwcontrol.JoinVmoFW()}")
