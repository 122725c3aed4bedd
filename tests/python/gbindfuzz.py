"""Seeded random requests through the API executor, run as a child process by
test_gbind_fuzz.py: python gbindfuzz.py PHASE SEED ROUNDS.

Every request must come back within REQUEST_LIMIT_S (a stuck one ends the process with
the stacks of all threads), a refused or failed one logs exactly one of the gate's
errors naming its API, and only the task exception or the error of a malformed request
may leave the executor. A phase prepares the process (before any framework start, while
a framework runs, after its end) and names the ids that get refused arguments only:
those whose requests would start, stop or join the framework, and before the start
those that would create tasks and processes. A join's own requests wait at most
JOIN_LIMIT_S."""
import enum
import faulthandler
import math
import random
import sys

from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode
from velmorrte._zolng._rfwg.bear import _HAAA
from velmorrte._zolng._rfwg.gbind import _EDepInjCmd, _GII, _HCAAFH
from velmorrte.api import EExecutionCmdID, ITaskException
from velmorfe.rctask import RCCommTask

REQUEST_LIMIT_S = 10
JOIN_LIMIT_S = 0.1
# A float counts in s, an int in ms. A limit of 0 (0.0, False) is none: a task join waits
# for the live peer task for good, so a bounded join takes positive limits only; each
# costs at least one poll of 100 ms.
JOIN_TIMEOUTS = [0.001, 0.05, JOIN_LIMIT_S, 1, 50, 100, True]
GATE_CODES = {int(c) for c in (_EFwErrorCode.UE_00269, _EFwErrorCode.UE_00270, _EFwErrorCode.UE_00271,
                               _EFwErrorCode.UE_00272, _EFwErrorCode.UE_00273)}
CONTROL_IDS = {"_StartVmoFW", "_StopVmoFW", "_JoinVmoFW"}
FRAMEWORK_IDS = CONTROL_IDS | {"_JoinTasks", "_JoinProcesses", "_TerminateProcesses", "_CreatePA", "_CreateRCTA"}
JOIN_IDS = {"_JoinTasks", "_JoinProcesses"}
KEYWORDS = ["cont_", "bSkipSerDes_", "rcvID_", "lblID_", "clrID_", "payload_", "startOptions_", "tasks_", "timeout_",
            "procs_", "unjoined_", "msg_", "errCode_", "xcp_", "xtUID_", "fwrtePolicy_", "fwrdFileSinkPath_",
            "fwrdFileSinkEncoding_", "fwrdFileSinkAppend_", "fwrdTcpSinkIpAddr_", "fwrdTcpSinkPort_",
            "fwrdTcpSinkLineEnding_", "smID_", "smName_", "justIgnore_", "rctInst_", "aliasn_", "runFreq_", "target_",
            "pname_", "maxSDSize_", "bogus_", "msg", "", "x" * 300, "\u00e9_", "__class__"]


class Raises:
    """A value whose every special operation a runtime might try raises."""

    def __eq__(self, other):
        raise RuntimeError("eq")

    def __hash__(self):
        raise RuntimeError("hash")

    def __str__(self):
        raise RuntimeError("str")

    def __repr__(self):
        raise RuntimeError("repr")

    def __iter__(self):
        raise RuntimeError("iter")

    def __bool__(self):
        raise RuntimeError("bool")

    def __index__(self):
        raise RuntimeError("index")

    def __len__(self):
        raise RuntimeError("len")


class KeyEqRaises:
    """A keyword key that hashes but cannot be compared."""

    __hash__ = object.__hash__

    def __eq__(self, other):
        raise RuntimeError("key eq")


class OddStr(str):
    def __eq__(self, other):
        raise RuntimeError("str eq")

    __hash__ = str.__hash__


Foreign = enum.Enum("Foreign", "red green")


def Nested(depth_):
    """Lists and dicts nested depth_ deep, each level held once (shared levels would
    make any walk over them exponential)."""
    value = []
    for level in range(depth_):
        value = [value] if level % 2 else {"k": value}
    return value


VALUES = [None, True, False, 0, -1, 2 ** 200, -(2 ** 100), 2 ** 63, math.nan, math.inf, -0.0, "", "\udcff", "x" * 5000,
          "\x00", OddStr("odd"), b"", b"\x00\xff" * 100, bytearray(b"ab"), Nested(3), Nested(40), (), [], {},
          {1: 2, None: Raises()}, Foreign.red, _EFwErrorCode.UE_00273, _HAAA.eLogInfo, print, lambda *a, **k: None,
          Raises(), Raises, object(), type, 1j, range(3)]


def RandomArgs(rnd_):
    return tuple(rnd_.choice(VALUES) for _ in range(rnd_.randint(0, 16)))


def RandomKwargs(rnd_):
    return {rnd_.choice(KEYWORDS): rnd_.choice(VALUES) for _ in range(rnd_.randint(0, 4))}


class Request:
    def __init__(self, hpN, hpA, hpA2):
        self.hpN, self.hpA, self.hpA2 = hpN, hpA, hpA2


class NoName:
    def __init__(self, hpA, hpA2):
        self.hpA, self.hpA2 = hpA, hpA2


def Malformed(rnd_, name_):
    """A request the lookup cannot read: its error may leave the executor."""
    return rnd_.choice([lambda: NoName((), {}), lambda: Request(name_, 5, {}), lambda: Request(name_, (), None),
                        lambda: Request(name_, Raises(), {}), lambda: Request(name_, (), {KeyEqRaises(): 1})])()


def Refused(name_):
    return Request(name_, tuple(range(17)), {"bogus_": 1})


def BoundedJoin(rnd_, name_):
    """A join of random things whose wait is bounded, with or without an output list."""
    kwargs = {"timeout_": rnd_.choice(JOIN_TIMEOUTS)}
    if rnd_.random() < 0.5:
        kwargs["unjoined_"] = rnd_.choice([[], [1, 2], (), None, Raises()])
    return Request(name_, tuple(rnd_.choice(VALUES) for _ in range(rnd_.randint(0, 1))), kwargs)


class LogProbe:
    """The gate's logging slot: keeps what the gate reports."""

    def __init__(self):
        self.entries = []

    def _LogErrorEC(self, errCode_, msg_):
        self.entries.append((int(errCode_), msg_))


def EnterBeforeStart():
    """No framework: the gate set up by its finalize injection alone."""
    assert _HCAAFH._DepInjection(_EDepInjCmd.eFinalize) is True
    return FRAMEWORK_IDS, lambda: None


def Control(name_):
    """A framework control call through the executor, as an application makes it."""
    return _HCAAFH._HMAI()(Request(name_, (), {}))


def EndFramework():
    assert Control("_StopVmoFW") is True, "the framework did not take the stop"
    assert Control("_JoinVmoFW") is not None, "the framework's join was refused"


def EnterWhileRunning():
    """A started framework with an application task that lives on its messages; its id
    and the task join the pool of values. Stopped and joined after the requests."""
    assert Control("_StartVmoFW") is True, "the framework did not start"
    peer = RCCommTask(procExtMsgCallback=lambda *msg_: EExecutionCmdID.CONTINUE, aliasName="fuzzpeer",
                      bBlockingExtQueue=True)
    assert peer.Start(), "the application task did not start"
    VALUES.extend([peer, peer.taskUID, [peer.taskUID]])
    return CONTROL_IDS, EndFramework


def EnterAfterEnd():
    """A framework started, stopped and joined before the first request."""
    assert Control("_StartVmoFW") is True, "the framework did not start"
    EndFramework()
    return CONTROL_IDS, lambda: None


PHASES = {"before-start": EnterBeforeStart, "while-running": EnterWhileRunning, "after-end": EnterAfterEnd}


def NextRequest(rnd_, names_, limited_):
    """A request, the API name a report must carry (None: no report allowed), and
    whether it is malformed."""
    name = rnd_.choice(names_)
    roll = rnd_.random()
    if roll < 0.05:
        return Malformed(rnd_, name), name, True
    if name in limited_:
        return Refused(name), name, False
    if name in JOIN_IDS:
        return BoundedJoin(rnd_, name), name, False
    if roll < 0.10:
        wrong = [n for n in (name.lstrip("_"), name.lower(), "e" + name, 7, None) if n != name]
        return Request(rnd_.choice(wrong), (), {}), None, False
    return Request(name, RandomArgs(rnd_), RandomKwargs(rnd_)), name, False


def Main(phase_, seed_, rounds_):
    print(f"fuzz seed {seed_}, phase {phase_}", flush=True)
    limited, finish = PHASES[phase_]()
    xtor = _HCAAFH._HMAI()
    probe, logging = LogProbe(), _GII._Mlogapi
    _GII._Mlogapi = probe
    rnd = random.Random(seed_)
    names = [m._hpKN for m in _HAAA]
    for i in range(rounds_):
        request, name, malformed = NextRequest(rnd, names, limited)
        refused = name in limited and not malformed
        before = len(probe.entries)
        faulthandler.dump_traceback_later(REQUEST_LIMIT_S, exit=True)
        try:
            xtor(request)
        except ITaskException:
            pass
        except Exception as xcp:
            assert malformed, f"request {i} ({name}) let {type(xcp).__name__} escape: {str(xcp)[:200]}"
        finally:
            faulthandler.cancel_dump_traceback_later()
        logged = probe.entries[before:]
        assert len(logged) == 1 if refused else len(logged) <= 1, f"request {i} ({name}) logged {len(logged)} times"
        if logged:
            code, msg = logged[0]
            assert code in GATE_CODES and name is not None and name in msg, f"request {i}: {str(logged[0])[:300]}"
    _GII._Mlogapi = logging
    faulthandler.dump_traceback_later(REQUEST_LIMIT_S, exit=True)
    finish()
    faulthandler.cancel_dump_traceback_later()
    print(f"fuzz done: {rounds_} requests, {len(probe.entries)} reported", flush=True)


if __name__ == "__main__":
    Main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
