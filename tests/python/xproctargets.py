"""Targets of the child processes the tests start, importable by every start method, and
the parent's helpers around them."""
import multiprocessing
import os
import signal
import sys
import time

from velmorrte._zoln._rfw.fwssys.fwcore.logging import logapi
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsfault import _PxsTSException

HANG_S = 3600


def value(n=10):
    return b"x" * n


def nothing():
    return None


def _refuse_load():
    raise ValueError("cannot be loaded here")


class Unloadable:
    """Pickles anywhere; loading it raises."""

    def __reduce__(self):
        return _refuse_load, ()


def unloadable():
    return Unloadable()


def add(a, b):
    return a + b


def fail():
    raise ValueError("bad input")


def leave(code=7):
    sys.exit(code)


def disallowed():
    return _PxsTSException(msg_="returned", code_=0)


def crash():
    os.abort()


def exit_at_once(code=0):
    os._exit(code)


def sigterm_self():
    os.kill(os.getpid(), signal.SIGTERM)
    time.sleep(HANG_S)


def hang():
    time.sleep(HANG_S)


def ignore_sigterm(ready=None):
    """Ignores SIGTERM, then creates the file ready (when given) to say so."""
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    if ready:
        open(ready, "w").close()
    time.sleep(HANG_S)


def mark_then(ready, target, *args):
    """Creates the file ready, then answers what target answers for args (or raises)."""
    open(ready, "w").close()
    return target(*args)


def wait_ready(ready, timeout):
    """Waits, up to timeout seconds, for a child to create the file ready."""
    deadline = time.monotonic() + timeout
    while not os.path.exists(ready):
        assert time.monotonic() < deadline, "the child never got ready"
        time.sleep(0.01)


def wait_gone(pid, timeout):
    """Waits, up to timeout seconds, for the child with the process id pid to end."""
    deadline = time.monotonic() + timeout
    while any(p.pid == pid for p in multiprocessing.active_children()):
        assert time.monotonic() < deadline, "the child never ended"
        time.sleep(0.01)


def end_at(when=0.0):
    """Sleeps until the wall-clock time when, then returns the time of its last step."""
    time.sleep(max(0.0, when - time.time()))
    return time.time()


def log_and_return(n=3):
    for i in range(n):
        logapi._LogWarning(f"child line {i}")
    return n


REAP_TIMEOUT_S = 30
REAP_POLL_S = 0.05


def tokens():
    """The result tokens of this process: their names carry the parent's process id."""
    return {n for n in os.listdir("/dev/shm") if n.startswith(f"zolnt_{os.getpid()}_")}


def reap(pid):
    """Kills a child its parent let go, unless it ended meanwhile, and waits until the
    host forgets it."""
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass  # ended and reaped already: a parent that read its token waits for its end
    deadline = time.monotonic() + REAP_TIMEOUT_S
    while any(p.pid == pid for p in multiprocessing.active_children()):
        assert time.monotonic() < deadline
        time.sleep(REAP_POLL_S)
