"""Shared by child scripts that run application tasks on a started framework and print
"name: value" lines for their tests to read: the framework's run around their body, and
one task of each configuration kind run in turn under a watchdog."""

import os
import threading

from velmorrte._zolng._rfwg.gbindae import _XTaskConfig
from velmorfe import fwcontrol

HANG_S = 20.0  # only a run that never ends reaches it
JOIN_LIMIT_MS = 20000


def ConfigOf(settings_):
    """A task configuration with the given settings (name -> value)."""
    cfg = _XTaskConfig()
    for name, value in settings_.items():
        setattr(cfg, name, value)
    return cfg


def _Hung(name_):
    print(f"{name_}: 'hung'", flush=True)
    os._exit(1)


def RunEachKind(kinds_, makeTask_):
    """Starts and joins makeTask_(settings) for each kind (name -> settings) in turn and
    prints the task's `answer`; a kind whose run hangs ends the process."""
    for name, settings in kinds_.items():
        watchdog = threading.Timer(HANG_S, _Hung, (name,))
        watchdog.start()
        task = makeTask_(settings)
        task.Start()  # a synchronous task runs here, to its end
        task.Join(JOIN_LIMIT_MS)
        watchdog.cancel()
        print(f"{name}: {task.answer!r}", flush=True)


def RunOnFramework(options_, body_):
    """Starts the framework, runs body_(), stops and joins the framework and prints whether
    its lifecycle ended free of failures; the exit code of the run."""
    if not fwcontrol.StartVmoFW(options_):
        print("started: False", flush=True)
        return 1
    body_()
    fwcontrol.StopVmoFW()
    print(f"lifecycle-free-of-failures: {bool(fwcontrol.JoinVmoFW())}", flush=True)
    return 0
