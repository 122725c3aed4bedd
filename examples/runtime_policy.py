"""The runtime policy: configured before the framework starts, with the log going to a
file, read back, and refused once the start has frozen it.

    python runtime_policy.py LOGFILE"""

import sys

from velmorrte.api import ERtePolicyID
from velmorfe import fwapi
import runend

START_OPTIONS = "--log-level info --fw-log-level info"


def show(title, cfg):
    print(f"runtime_policy: {title}: file sink {cfg.isLogRDFileSinkEnabled}, "
          f"messaging disabled {cfg.isSubSystemMessagingDisabled}, auto-stop {cfg.isAutoStopEnabled}")


def main():
    log_file = sys.argv[1]
    show("configured", fwapi.RtePolicyConfigure(ERtePolicyID.eEnableLogRDFileSink, fwrdFileSinkPath_=log_file))
    show("read back", fwapi.RtePolicyGetConfig())
    if not fwapi.StartVmoFW(START_OPTIONS):
        print("runtime_policy: the framework did not start")
        return 1
    # Frozen by the start: the change is refused, and the view shows what holds.
    show("after the start", fwapi.RtePolicyConfigure(ERtePolicyID.eDisableSubSystemMessaging))
    fwapi.LogInfo("runtime_policy: this line goes to the file sink")
    ok = runend.StopAndJoin("runtime_policy")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
