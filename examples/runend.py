"""The end every example shares: stop and join the framework, print the lifecycle
result and any thread left behind."""

import threading

from velmorfe import fwcontrol


def StopAndJoin(name_):
    """Stops and joins the framework; True when its lifecycle ended free of failures.
    Prints the result, and the threads still alive besides the main thread, under name_."""
    fwcontrol.StopVmoFW()
    ok = fwcontrol.JoinVmoFW()
    # Flushed at once: the framework's end leaves no buffered output to flush.
    print(f"{name_}: lifecycle {'free of failures' if ok else 'failed'}", flush=True)
    left = [t.name for t in threading.enumerate() if t is not threading.main_thread()]
    if left:
        print(f"{name_}: threads left: {left}", flush=True)
    return bool(ok)
