"""Starts the framework with no task, lets it settle, and prints the wake-ups per second
of each of its task threads over a window: "wakes: {name: rate}"."""
import threading
import time

from velmorfe import fwcontrol

SETTLE_S = 1.0
WINDOW_S = 2.0
START_OPTIONS = "--log-level warning --fw-log-level warning"


def wakes(tid):
    with open(f"/proc/self/task/{tid}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches"):
                return int(line.split()[1])
    return 0


def main():
    assert fwcontrol.StartVmoFW(START_OPTIONS)
    time.sleep(SETTLE_S)
    threads = {t.name: t.native_id for t in threading.enumerate() if t is not threading.current_thread()}
    before = {n: wakes(tid) for n, tid in threads.items()}
    time.sleep(WINDOW_S)
    print(f"wakes: { {n: (wakes(tid) - before[n]) / WINDOW_S for n, tid in threads.items()} }", flush=True)
    fwcontrol.StopVmoFW()
    assert fwcontrol.JoinVmoFW()


if __name__ == "__main__":
    main()
