"""What children leave behind under one start method (the argument), in one interpreter
of its own, as a start method is fixed once per interpreter: a terminate that lands after
the target's own end, a row of joined children, and processes dropped before their
start. Prints one RESULT line for test_xprocess_ends.py to check."""
import gc
import multiprocessing
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import xproctargets as tg  # noqa: E402
from velmorfe.xprocess import SetUpStandInProcessSupport, XProcess  # noqa: E402

JOIN_S = 30.0
POLL_S = 0.005
# Spawned interpreters start slowly: a few of them show a leak as well as many would.
JOINED_CHILDREN = {"spawn": 3}
JOINED_CHILDREN_DEFAULT = 12
DROPPED_UNSTARTED = 20


def ended_unreaped(pid):
    """Whether the child has ended: gone, or a zombie its parent has not reaped yet."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):  # reaped before or while it was read
        return True


def descriptors():
    return len(os.listdir("/proc/self/fd"))


def zombies():
    """This process's children that ended and were never reaped."""
    found = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        found += fields[0] == "Z" and int(fields[1]) == os.getpid()
    return found


def end_of(process):
    xcp = process.exception
    return (process.endState.name if process.endState else None, process.exitCode, process.suppliedData,
            type(xcp).__name__ if xcp is not None else None)


def terminated_after_own_end(target, *args):
    """Terminate() once the child has ended by itself, before any evaluation saw it."""
    process = XProcess(target)
    assert process.Start(*args)
    pid = process._agent._xprocessPID
    deadline = time.monotonic() + JOIN_S
    while not ended_unreaped(pid):
        assert time.monotonic() < deadline, "the child never ended"
        time.sleep(POLL_S)
    return process.Terminate(), process.Join(JOIN_S), end_of(process)


def joined_row(count):
    """The zombies and descriptors before and after count children, each joined."""
    before = zombies(), descriptors()
    for _ in range(count):
        process = XProcess(tg.value)
        assert process.Start(3) and process.Join(JOIN_S) and process.suppliedData == b"xxx"
    return before, (zombies(), descriptors())


def dropped_unstarted(count):
    """The result tokens and descriptors while count unstarted processes are held, and
    after they are dropped, each beside the count before."""
    before = len(tg.tokens()), descriptors()
    held = [XProcess(tg.value) for _ in range(count)]
    assert all(p.isValid for p in held)
    holding = len(tg.tokens()), descriptors()
    del held
    gc.collect()
    return before, holding, (len(tg.tokens()), descriptors())


if __name__ == "__main__":
    method = sys.argv[1]
    multiprocessing.set_start_method(method)
    SetUpStandInProcessSupport()
    XProcess(tg.value)  # the first process opens what every later one shares, and goes
    result = {
        "raised": terminated_after_own_end(tg.fail),
        "returned": terminated_after_own_end(tg.value, 7),
        "joined": joined_row(JOINED_CHILDREN.get(method, JOINED_CHILDREN_DEFAULT)),
        "dropped": dropped_unstarted(DROPPED_UNSTARTED),
    }
    print("RESULT", repr(result), flush=True)
