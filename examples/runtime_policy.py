"""The runtime policy: configured before the framework starts, with the log going to a
file, read back, and refused once the start has frozen it.

    python runtime_policy.py LOGFILE"""

import sys

from velmorrte.api import ERtePolicyID
from velmorfe import fwapi

USAGE = "usage: python runtime_policy.py LOGFILE"
START_OPTIONS = "--log-level info --fw-log-level warning --suppress-start-preamble --disable-log-highlighting"


def show(title, cfg):
    print(f"runtime_policy: {title}: file sink {cfg.isLogRDFileSinkEnabled}, "
          f"messaging disabled {cfg.isSubSystemMessagingDisabled}, auto-stop {cfg.isAutoStopEnabled}")


def main():
    if len(sys.argv) < 2:
        print(USAGE, file=sys.stderr)
        return 2
    log_file = sys.argv[1]
    show("configured", fwapi.RtePolicyConfigure(ERtePolicyID.eEnableLogRDFileSink, fwrdFileSinkPath_=log_file))
    show("read back", fwapi.RtePolicyGetConfig())
    if not fwapi.StartVmoFW(START_OPTIONS):
        print("runtime_policy: the framework did not start")
        return 1
    # Frozen by the start: the change is refused, and the view shows what holds.
    show("after the start", fwapi.RtePolicyConfigure(ERtePolicyID.eDisableSubSystemMessaging))
    fwapi.LogInfo("runtime_policy: this line goes to the file sink")
    fwapi.StopVmoFW()
    ok = bool(fwapi.JoinVmoFW())
    print(f"runtime_policy: lifecycle {'free of failures' if ok else 'failed'}", flush=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
