"""Seeded random calls of an application on a started framework, run as a child process
by test_api_fuzz.py: python apifuzz.py SEED BUDGET_S.

Every call an application makes (configuration setters, tasks of either kind and
callback tasks, their start, stop, cancel and join, sends and broadcasts, task data,
log and error calls, child processes, their joins and terminations) gets odd values.
Each call must come back within CALL_LIMIT_S (a stuck one ends the process with the
stacks of all threads); what it raises must be an exception an odd value raised itself
or the front end's own signature check, never one carrying a C++ text. Afterwards a
ping-pong between two fresh tasks must complete and the framework must stop and join
with a lifecycle free of failures."""
import faulthandler
import math
import multiprocessing
import random
import sys
import threading
import time

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwapi, fwcontrol
from velmorfe.rctask import RCCommTask, RCTask
from velmorfe.xprocess import JoinProcesses, TerminateProcesses, XProcess

OPTIONS = "--log-level error --fw-log-level error --suppress-start-preamble --disable-log-highlighting --disable-log-callstack"
CALL_LIMIT_S = 30  # one call, under load; only a hang reaches it
STOP_AFTER_S = 0.05  # a join without limit has a timer stop its task first
MAX_TASKS = 12  # tasks alive at once: more are stopped and dropped
MAX_CHILDREN = 2  # child processes started in one run: each costs a process
PING_PONG_LAST = 6
PING_PONG_JOIN_MS = 30000
# Texts of C++ that must never reach the application.
CXX_TEXTS = ("std::", "nanobind", "bad_cast", "basic_string", "vector::", "Unexpected RuntimeError in API call",
             "conversion error!", "terminate called")


class FuzzError(Exception):
    """What an odd value raises on purpose: it may pass through a call."""


def _Boom(*args_):
    raise FuzzError("raises on purpose")


class Raises:
    """Raises in every special operation a runtime may try on it."""

    __eq__ = __ne__ = __lt__ = __gt__ = __hash__ = __str__ = __repr__ = __bool__ = __index__ = __len__ = _Boom
    __iter__ = __reduce__ = __reduce_ex__ = __float__ = __int__ = __call__ = _Boom


class RaisesInReduce:
    """Compares and prints, but cannot be pickled."""

    def __reduce_ex__(self, protocol_):
        raise FuzzError("reduce")


class OddInt(int):
    def __eq__(self, other_):
        raise FuzzError("int eq")

    __hash__ = int.__hash__


class OddStr(str):
    def __eq__(self, other_):
        raise FuzzError("str eq")

    __hash__ = str.__hash__

    def __str__(self):
        raise FuzzError("str str")


def Nested(depth_):
    value = []
    for _ in range(depth_):
        value = [value]
    return value


def DeepDict(depth_):
    value = {}
    for _ in range(depth_):
        value = {"k": value}
    return value


def Target(*args_):
    return len(args_)


# The odd values, made once: each is cheap to pass many times.
ODD = [None, True, False, 0, 1, -1, 7, 2**31, 2**63, 2**64, 10**30, -10**30, OddInt(3), 0.0, -0.0, 0.001, 0.05, 1.5,
       -2.5, 1e308, float("inf"), float("-inf"), float("nan"), "", "x", "x" * 300, "a\0b", "é", OddStr("odd"),
       b"bytes", bytearray(b"ba"), [], [1, 2], (), {}, {"n": 1}, {1: 2}, {"k": Raises()}, set(), object(), Raises(),
       RaisesInReduce(), threading.Lock(), lambda: None, print, int, EExecutionCmdID.STOP, Nested(50), Nested(5000),
       DeepDict(3000), [Raises()], 10**400, complex(1, 2), range(3), Ellipsis, "\udcff\ud800", "a\udcffb"]
# Limits of a join: a float in s, an int in ms. The ones meaning "no limit" have a timer
# stop the task first.
NO_LIMIT = [None, 0, 0.0, 10**30, 2**64, 1e308, float("inf")]
BOUNDED = [1, 5, 0.001, 0.01, True, -1, -0.5, float("nan"), float("-inf"), "10", [], Raises(), OddInt(2)]


class Cyclic(_XTask):
    """Takes whatever its phases are given: the start arguments go to the first phase."""

    def RunXTask(self, *args_, **kwargs_):
        return EExecutionCmdID.CONTINUE

    def ProcessExternalMessage(self, xmsg_, *args_, **kwargs_):
        _ = xmsg_.msgPayload
        return EExecutionCmdID.CONTINUE

    def ProcessInternalMessage(self, xmsg_, *args_, **kwargs_):
        return EExecutionCmdID.CONTINUE

    def SetUpXTask(self, *args_, **kwargs_):
        return EExecutionCmdID.CONTINUE

    def TearDownXTask(self, *args_, **kwargs_):
        return EExecutionCmdID.STOP


class Player(_XTask):
    """The ping-pong after the fuzz: each answers with the next count."""

    def __init__(self, alias_, peer_=None):
        cfg = _XTaskConfig()
        cfg.aliasName, cfg.isSetupPhaseEnabled = alias_, peer_ is not None
        cfg.isExternalQueueEnabled = cfg.isExternalQueueBlocking = True
        super().__init__(cfg)
        self.peer, self.last = peer_, 0

    def SetUpXTask(self):
        self.SendMessage(self.peer, msgPayload_={"n": 1})
        return EExecutionCmdID.CONTINUE

    def ProcessExternalMessage(self, xmsg_):
        n = xmsg_.msgPayload.GetParameter("n")
        self.last = n
        if n < PING_PONG_LAST:
            self.SendMessage(xmsg_.msgHeader.msgSender, msgPayload_={"n": n + 1})
        return EExecutionCmdID.CONTINUE if n < PING_PONG_LAST - 1 else EExecutionCmdID.STOP


class Fuzz:
    def __init__(self, seed_):
        self.rng = random.Random(seed_)
        self.tasks = []
        self.children = []
        self.calls = 0
        self.findings = []

    def Odd(self):
        return self.rng.choice(ODD)

    def Call(self, what_, fn_, *args_, **kwargs_):
        """fn_(*args_, **kwargs_) under the watchdog; what it raised is judged."""
        self.calls += 1
        faulthandler.dump_traceback_later(CALL_LIMIT_S, exit=True)
        try:
            return fn_(*args_, **kwargs_)
        except (FuzzError, RecursionError):
            return None  # an odd value's own exception, or a deep one met a walk of the host's
        except Exception as xcp:  # noqa: BLE001: everything else is judged
            self.Judge(what_, xcp)
        finally:
            faulthandler.cancel_dump_traceback_later()
        return None

    def Judge(self, what_, xcp_):
        text = f"{type(xcp_).__name__}: {xcp_}"
        # The front end's Python signatures refuse a wrong argument count as Python does.
        bSignature = type(xcp_) is TypeError and "argument" in str(xcp_)
        if any(t in text for t in CXX_TEXTS) or not bSignature:
            self.findings.append(f"{what_}: {text}")

    # ---- What an application calls.

    def Config(self):
        cfg = _XTaskConfig()
        setters = ["aliasName", "runPhaseFrequencyMS", "runPhaseMaxProcessingTimeMS", "isExternalQueueEnabled",
                   "isExternalQueueBlocking", "isSetupPhaseEnabled",
                   "isTeardownPhaseEnabled"]
        for _ in range(self.rng.randrange(4)):
            name = self.rng.choice(setters)
            value = self.Odd() if self.rng.random() < 0.5 else self.rng.choice([True, False, 10, 20, "t_"])
            self.Call(f"cfg.{name} = {type(value).__name__}", setattr, cfg, name, value)
        if self.rng.random() < 0.5:
            self.Call("cfg.runPhaseFrequencyMS = 10", setattr, cfg, "runPhaseFrequencyMS", 10)
        return cfg

    def NewTask(self):
        if len(self.tasks) >= MAX_TASKS:
            self.Drop(self.tasks.pop(0))
        kind = self.rng.randrange(3)
        if kind == 0:
            task = self.Call("_XTask(cfg)", Cyclic, self.Config())
        else:
            # Only callbacks that the task takes and that answer as a phase must: one that
            # raises or answers no command fails the task, and so the lifecycle, as it should.
            cb = self.rng.choice([lambda *a, **k: EExecutionCmdID.CONTINUE, None, 5, "run", object()])
            slot = self.rng.choice(["runCallback", "setupCallback", "teardownCallback", "procExtMsgCallback"])
            kwargs = {slot: cb, "aliasName": self.rng.choice([None, "cb_", self.Odd()]),
                      "runPhaseFreqMS": self.rng.choice([10, 0, self.Odd()])}
            if self.rng.random() < 0.3:
                kwargs["bBlockingExtQueue"] = self.Odd()
            cls = RCTask if kind == 1 else RCCommTask
            task = self.Call(f"{cls.__name__}({slot}=...)", cls, **kwargs)
        if task is not None:
            self.tasks.append(task)

    def Task(self):
        return self.rng.choice(self.tasks) if self.tasks else None

    def Drop(self, task_):
        self.Call("Stop()", task_.Stop)
        self.Join(task_, 0.001)

    def Join(self, task_, limit_):
        timer = None
        if any(limit_ is v for v in NO_LIMIT):
            timer = threading.Timer(STOP_AFTER_S, lambda: self.Call("Stop() by timer", task_.Stop))
            timer.start()
        self.Call(f"Join({type(limit_).__name__})", task_.Join, limit_)
        if timer is not None:
            timer.cancel()
            timer.join()

    def Control(self):
        task = self.Task()
        if task is None:
            return
        op = self.rng.randrange(6)
        if op == 0:
            self.Call("Start(...)", task.Start, *[self.Odd() for _ in range(self.rng.randrange(3))])
        elif op == 1:
            self.Call("Stop()", task.Stop)
        elif op == 2:
            self.Call("Cancel()", task.Cancel)
        elif op == 3:
            self.Join(task, self.rng.choice(NO_LIMIT + BOUNDED))
        elif op == 4:
            for name in ("currentError", "isErrorFree", "taskUID", "aliasName", "isRunning", "isDone"):
                self.Call(name, getattr, task, name)
        else:
            self.Call("str(task)", str, task)

    def Message(self):
        task = self.Task()
        uid = getattr(task, "taskUID", None) if task is not None else None
        rx = self.rng.choice([self.Odd(), uid, 5])
        label, cluster, payload = self.Odd(), self.Odd(), self.Odd()
        if self.rng.random() < 0.5:
            self.Call("fwapi.SendMessage", fwapi.SendMessage, rx, label, cluster, payload)
        else:
            self.Call("fwapi.BroadcastMessage", fwapi.BroadcastMessage, label, cluster, payload)
        if task is not None:
            send = self.rng.choice(["SendMessage", "BroadcastMessage"])
            args = [rx, label, cluster, payload] if send == "SendMessage" else [label, cluster, payload]
            self.Call(f"task.{send}", getattr(task, send), *args)

    def TaskData(self):
        task = self.Task()
        if task is None:
            return
        setter, getter = ("SetTaskOwnedData", "GetTaskOwnedData") if hasattr(task, "SetTaskOwnedData") else (
            "SetTaskData", "GetTaskData")
        self.Call(setter, getattr(task, setter), self.Odd(), self.Odd())
        self.Call(getter, getattr(task, getter), self.Odd())

    def Log(self):
        name = self.rng.choice(["LogError", "LogWarning", "LogInfo", "LogDebug", "LogErrorEC", "SetCurTaskError",
                                "SetCurTaskErrorEC", "ClearCurTaskError", "GetCurTaskError", "IsCurTaskErrorFree"])
        fn = getattr(fwapi, name, None)
        if fn is not None:
            self.Call(f"fwapi.{name}", fn, *[self.Odd() for _ in range(self.rng.randrange(3))])

    def Process(self):
        op = self.rng.randrange(5)
        if op == 0:
            self.Call("XProcess(not callable)", XProcess, self.rng.choice([None, 5, "f", Raises(), [], object()]),
                      alias=self.Odd())
        elif op == 1 and len(self.children) < MAX_CHILDREN:
            child = self.Call("XProcess(Target)", XProcess, Target, alias="child_")
            if child is not None and self.Call("child.Start", child.Start, *[1, "a", None][: self.rng.randrange(4)]):
                self.children.append(child)
        elif op == 2 and self.children:
            limit = self.rng.choice([0.001, 1, 5, 1.5, -1, float("nan"), "x"])
            self.Call("child.Join", self.rng.choice(self.children).Join, limit)
        elif op == 3:
            known = self.rng.choice([[], self.children, [self.Odd()], self.Odd(), [None, 5]])
            self.Call("JoinProcesses", JoinProcesses, self.rng.choice([0.001, 5, -1, float("nan"), "x"]), known)
        else:
            self.Call("TerminateProcesses", TerminateProcesses)

    def Round(self):
        self.rng.choice([self.NewTask, self.NewTask, self.Control, self.Control, self.Control, self.Message,
                         self.Message, self.TaskData, self.Log, self.Process])()

    def End(self):
        for task in self.tasks:
            self.Drop(task)
        for child in self.children:
            self.Call("child.Join", child.Join, 30.0)


def PingPong():
    pong = Player("pong")
    pong.Start()
    ping = Player("ping", peer_=pong.taskUID)
    ping.Start()
    ok = ping.Join(PING_PONG_JOIN_MS) and pong.Join(PING_PONG_JOIN_MS)
    return ok, ping.last, pong.last


def main():
    seed, budget = int(sys.argv[1]), float(sys.argv[2])
    print(f"fuzz seed {seed}", flush=True)
    faulthandler.enable()
    multiprocessing.set_start_method("forkserver")
    assert fwcontrol.StartVmoFW(OPTIONS)
    fuzz = Fuzz(seed)
    end = time.monotonic() + budget
    while time.monotonic() < end:
        fuzz.Round()
    fuzz.End()
    faulthandler.dump_traceback_later(CALL_LIMIT_S * 2, exit=True)
    ok, pingLast, pongLast = PingPong()
    fwcontrol.StopVmoFW()
    joined = fwcontrol.JoinVmoFW()
    faulthandler.cancel_dump_traceback_later()
    print(f"calls: {fuzz.calls}", flush=True)
    print(f"ping-pong: {(ok, pingLast, pongLast)}", flush=True)
    print(f"lifecycle free of failures: {joined}", flush=True)
    for finding in fuzz.findings:
        print(f"FINDING: {finding}", flush=True)
    print("fuzz done", flush=True)


if __name__ == "__main__":
    main()
