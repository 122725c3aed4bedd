"""Two tasks play ping-pong with a few messages on a started framework."""
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwcontrol

LAST = 6  # the count of the last message
OPTIONS = "--log-level warning --fw-log-level warning --suppress-start-preamble --disable-log-highlighting"


class Player(_XTask):
    """A message-driven task: it runs when a message arrives and answers with the next count."""

    def __init__(self, alias, peer=None):
        cfg = _XTaskConfig()
        cfg.aliasName, cfg.isSetupPhaseEnabled = alias, peer is not None
        cfg.isExternalQueueEnabled = cfg.isExternalQueueBlocking = True
        super().__init__(cfg)
        self.peer = peer

    def SetUpXTask(self):  # the serving player opens the rally
        self.SendMessage(self.peer, msgPayload_={"n": 1})
        return EExecutionCmdID.CONTINUE

    def ProcessExternalMessage(self, xmsg_):
        n = xmsg_.msgPayload.GetParameter("n")
        print(f"{self.aliasName} got {n}", flush=True)
        if n < LAST:
            self.SendMessage(xmsg_.msgHeader.msgSender, msgPayload_={"n": n + 1})
        return EExecutionCmdID.CONTINUE if n < LAST - 1 else EExecutionCmdID.STOP


if __name__ == "__main__":  # runs the application when run, not when imported
    fwcontrol.StartVmoFW(OPTIONS)
    pong = Player("pong")
    pong.Start()
    ping = Player("ping", peer=pong.taskUID)
    ping.Start()
    ping.Join(), pong.Join()
    fwcontrol.StopVmoFW()
    print("lifecycle free of failures:", fwcontrol.JoinVmoFW())
