"""The two ways a framework run ends, with the lifecycle's failure queries before and
after: a stop request and a join, or, with auto-stop (on by default), a join alone,
which ends the run once no joinable task is left.

    python shutdown.py stop|auto"""

import sys

from velmorfe import fwapi


def failure_queries(title):
    print(f"shutdown: {title}: available {fwapi.IsFwAvailable()}, free of failures {fwapi.IsLcFailureFree()}, "
          f"failure {fwapi.GetLcFailure()}")


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "stop"
    print(f"shutdown: auto-stop enabled {fwapi.RtePolicyGetConfig().isAutoStopEnabled}")
    if not fwapi.StartVmoFW():
        print("shutdown: the framework did not start")
        return 1
    failure_queries("running")
    if mode == "stop":
        print(f"shutdown: stop requested {fwapi.StopVmoFW()}")
    ok = fwapi.JoinVmoFW()
    print(f"shutdown: joined, lifecycle {'free of failures' if ok else 'failed'}")
    failure_queries("ended")
    print(f"shutdown: a second stop {fwapi.StopVmoFW()}, a second join {fwapi.JoinVmoFW()}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
