"""The front end's framework control: start, stop and join, each one request through
the API executor."""
from velmorfe import fwapi


def StartVmoFW(startOptions: str | list[str] | None = None) -> bool:
    """Starts the framework with the given start options (a text or a list of
    words); True once it runs, False when the start was refused."""
    return fwapi.StartVmoFW(startOptions)


def StopVmoFW() -> bool:
    """Asks the running framework to stop; False when none runs."""
    return fwapi.StopVmoFW()


def JoinVmoFW() -> bool:
    """Waits for the framework's end; True when its lifecycle ended free of failures."""
    return fwapi.JoinVmoFW()
