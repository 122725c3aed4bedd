"""The message model; its identifiers, their checks and the message interfaces are offered
at package level."""
from velmorrte._pkglevel import _OfferNames

__getattr__, __dir__ = _OfferNames(__name__, {
    "msgconsts": ("_EMessageType", "_EMessageChannel", "_EMessageCluster", "_EMessageLabel", "_EMessagePeer",
                  "_SubsysMsgUtil"),
    "iffwenvelope": ("_IFwEnvelopeHeader", "_IFwEnvelope"),
})
