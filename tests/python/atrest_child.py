"""Starts the framework with no task, lets it settle, and prints the wake-ups per second
of each of its task threads over a window: "wakes: {name: rate}"; then engages the
dispatcher's run gate alone and prints the seconds until its cycle stepped it:
"gate-seen-s: seconds or None"."""
import threading
import time

from velmorfe import fwcontrol
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.afwfacility import _AbsFwService
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _EFwsID

SETTLE_S = 1.0
WINDOW_S = 2.0
START_OPTIONS = "--log-level warning --fw-log-level warning"
GATE_WAIT_S = 1.0  # a woken cycle steps its gate within milliseconds
GATE_POLL_S = 0.005


def wakes(tid):
    with open(f"/proc/self/task/{tid}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches"):
                return int(line.split()[1])
    return 0


def gate_seen_s():
    gate = _AbsFwService._GetFwsInstance(_EFwsID.eSvcDisp)._fwSSM
    gate._HMDrsBB(False)
    start = time.monotonic()
    while time.monotonic() - start < GATE_WAIT_S:
        if gate._HCDRS__c > 0:
            return time.monotonic() - start
        time.sleep(GATE_POLL_S)
    return None


def main():
    assert fwcontrol.StartVmoFW(START_OPTIONS)
    time.sleep(SETTLE_S)
    threads = {t.name: t.native_id for t in threading.enumerate() if t is not threading.current_thread()}
    before = {n: wakes(tid) for n, tid in threads.items()}
    time.sleep(WINDOW_S)
    print(f"wakes: { {n: (wakes(tid) - before[n]) / WINDOW_S for n, tid in threads.items()} }", flush=True)
    print(f"gate-seen-s: {gate_seen_s()}", flush=True)
    fwcontrol.StopVmoFW()
    assert fwcontrol.JoinVmoFW()


if __name__ == "__main__":
    main()
