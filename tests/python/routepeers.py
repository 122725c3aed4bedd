"""Fake agents and headers for the dispatch tests: Python subclasses of the two
interfaces, answering what they are told."""
from velmorrte._zoln._rfw.fwssys.assys.ifs.ifroutebroker import _IDispAgent
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.iffwenvelope import _IFwEnvelopeHeader
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.msgconsts import (_EMessageChannel as Ch, _EMessageCluster as Cl,
                                                            _EMessageLabel as L, _EMessagePeer as P,
                                                            _EMessageType as T)

APP_TASK = 501003
APP_TASK2 = 501004
CORE_TASK = 1002


class Agent(_IDispAgent):
    def __init__(self, taskID=APP_TASK, fw=False, xtask=True, name="agent", operating=True):
        super().__init__()
        self.taskID, self.fw, self.xtask, self.name, self.operating = taskID, fw, xtask, name, operating

    @property
    def _isOperating(self):
        return self.operating

    @property
    def _isFwAgent(self):
        return self.fw

    @property
    def _isXTaskAgent(self):
        return self.xtask

    @property
    def _agentTaskID(self):
        return self.taskID

    @property
    def _agentName(self):
        return self.name


class FadingAgent(Agent):
    """Operates for the first `reads` questions only."""
    def __init__(self, reads, **kw):
        super().__init__(**kw)
        self.reads = reads

    @property
    def _isOperating(self):
        self.reads -= 1
        return self.reads >= 0


BROADCAST_PEERS = (P.ePGlobalBroadcast, P.ePFwBroadcast, P.ePXTaskBroadcast)


class Header(_IFwEnvelopeHeader):
    def __init__(self, typeID=T.eTIntraProcess, channelID=Ch.eChInterTask, clusterID=Cl.eCDontCare,
                 labelID=L.eLDontCare, senderID=APP_TASK2, receiverID=APP_TASK, fw=True, valid=True):
        super().__init__()
        self.ids = dict(typeID=typeID, channelID=channelID, clusterID=clusterID, labelID=labelID, senderID=senderID,
                        receiverID=receiverID)
        self.fw, self.valid = fw, valid

    isValid = property(lambda self: self.valid)
    isFwMsgHeader = property(lambda self: self.fw)
    isBroadcastMsg = property(lambda self: self.valid and self.ids["receiverID"] in BROADCAST_PEERS)
    isGlobalBroadcastMsg = property(lambda self: self.valid and self.ids["receiverID"] is P.ePGlobalBroadcast)
    isFwBroadcastMsg = property(lambda self: self.valid and self.ids["receiverID"] is P.ePFwBroadcast)
    isXTaskBroadcastMsg = property(lambda self: self.valid and self.ids["receiverID"] is P.ePXTaskBroadcast)
    typeID = property(lambda self: self.ids["typeID"])
    channelID = property(lambda self: self.ids["channelID"])
    clusterID = property(lambda self: self.ids["clusterID"])
    labelID = property(lambda self: self.ids["labelID"])
    senderID = property(lambda self: self.ids["senderID"])
    receiverID = property(lambda self: self.ids["receiverID"])
