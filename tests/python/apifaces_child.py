"""Asks the API executor, in a started framework, whether it would take each typed face of
velmorfe.fwapi as written: every parameter without a default by position, every other by
keyword. Prints "name: True" for a face the executor's declaration takes, else False (and
the executor's line on why); nothing is called.

    python apifaces_child.py"""

import inspect

from velmorrte._zolng._rfwg.bear import _HCASD
from velmorfe import fwapi, fwcontrol

START_OPTIONS = "--log-level warning --fw-log-level warning --suppress-start-preamble --disable-log-highlighting"


def Taken(name_, face_):
    params = inspect.signature(face_).parameters.values()
    positional = tuple(None for p in params if p.default is inspect.Parameter.empty)
    keywords = {p.name: None for p in params if p.default is not inspect.Parameter.empty}
    return _HCASD._HMGAA(fwapi.ApiRequest(f"_{name_}", positional, keywords)) is not None


if __name__ == "__main__":
    fwcontrol.StartVmoFW(START_OPTIONS)
    for name, face in vars(fwapi._Faces).items():
        if not name.startswith("_"):
            print(f"{name}: {Taken(name, face)}", flush=True)
    fwcontrol.StopVmoFW()
    fwcontrol.JoinVmoFW()
