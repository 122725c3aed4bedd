"""The two ways a framework run ends, with the lifecycle's failure queries before and
after: a stop request and a join, or, with auto-stop (on by default), a join alone,
which ends the run once no joinable task is left.

    python shutdown.py stop|auto"""

import sys

from velmorfe import fwapi

# Colour codes only on a terminal: a file or a pipe would get them raw.
START_OPTIONS = None if sys.stdout.isatty() else "--disable-log-highlighting"


def failure_queries(title):
    print(f"shutdown: {title}: available {fwapi.IsFwAvailable()}, free of failures {fwapi.IsLcFailureFree()}, "
          f"failure {fwapi.GetLcFailure()}")


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "stop"
    print(f"shutdown: auto-stop enabled {fwapi.RtePolicyGetConfig().isAutoStopEnabled}")
    if not fwapi.StartVmoFW(START_OPTIONS):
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
