"""The front end's framework control: start, stop and join. For now each call goes
straight to the runtime's control calls, not through the API executor."""
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapicore import _FwApiCore
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidirap import _FwApiDirectorAP


def StartVmoFW(startOptions=None):
    """Starts the framework with the given start options (a text or a list of
    words); True once it runs, False when the start was refused."""
    return _FwApiCore.FwApiStartVmoFW(startOptions)


def StopVmoFW():
    """Asks the running framework to stop; False when none runs."""
    return _FwApiDirectorAP._APStopFW()


def JoinVmoFW():
    """Waits for the framework's end; True when its lifecycle ended free of failures."""
    return _FwApiDirectorAP._APJoinFW()
