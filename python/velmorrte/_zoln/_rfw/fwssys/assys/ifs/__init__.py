"""The abstract interfaces; the process interfaces are offered at package level."""
from velmorrte._pkglevel import _OfferNames

__getattr__, __dir__ = _OfferNames(__name__, {"ifxprocs": ("_IXProcBroker", "_IXProcConn", "_ISvcProcDirector")})
