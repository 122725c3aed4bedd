"""A first framework run: the log goes to a file, the framework starts from the main
thread, two workers on framework tasks send each other messages through the dispatcher,
then the application stops and joins the framework and prints its lifecycle result.

    python framework_run.py LOGFILE [--fail]

With --fail one worker reports a fatal error after its first message: the coordinated
shutdown ends the run and the join answers False. Exits with 0 when the run ended as
shown: free of failures, or, with --fail, failed."""

import sys

from velmorrte.api import ERtePolicyID
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.coretaskprf import _CoreTaskProfile as Profile
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskdirector import _TaskDirector
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _ETaskRightFlag
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet import _TaskXSheet
from velmorrte._zoln._rfw.fwssys.fwcore.logging import logapi
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.fwenvelope import _FwEnvelope
from velmorfe import fwapi, fwcontrol

MESSAGES = 5          # each worker sends this many messages to the other
CYCLE_MS = 20         # the workers' run-phase period
XQUEUE_SIZE = 16
USAGE = "usage: python framework_run.py LOGFILE [--fail]"
START_OPTIONS = "--log-level warning --fw-log-level warning --suppress-start-preamble --disable-log-highlighting"


class Worker(_AbsRunnable):
    """Sends MESSAGES messages to its peer, one per cycle, and ends once it has sent them
    all and received as many."""

    def __init__(self, name, failing=False):
        super().__init__(txCard_=_TaskXSheet(runPhaseFreqMS_=CYCLE_MS))
        self.name, self.failing = name, failing
        self.peerID, self.sent, self.received = None, 0, 0

    def _RunExecutable(self):
        if self.sent < MESSAGES and self.peerID is not None:
            msg = _FwEnvelope.CreateMessage(self._agentTaskID, self.peerID)
            if msg is not None and self._SendMessage(msg):
                self.sent += 1
        if self.failing and self.sent:
            logapi._LogFatalEC(_EFwErrorCode.UE_00001, f"{self.name}: a fatal error, as asked.")
            return _EExecutionCmdID.Abort()
        return self.sent < MESSAGES or self.received < MESSAGES

    def _ProcessExternalMsg(self, msg_, callback_=None):
        self.received += 1
        return True


def start_worker(worker):
    """The worker on a framework task of its own with an external queue; its task id."""
    profile = Profile(rbl_=worker, tpAttrs_={Profile._ATTR_KEY_TASK_RIGHTS: _ETaskRightFlag._CoreTaskRightDefaultMask(),
                                             Profile._ATTR_KEY_EXTERNAL_QUEUE_SIZE: XQUEUE_SIZE})
    return _TaskDirector()._CreateTask(fwtPrf_=profile, bStart_=False)


def main():
    if len(sys.argv) < 2:
        print(USAGE, file=sys.stderr)
        return 2
    log_file = sys.argv[1]
    failing = "--fail" in sys.argv[2:]
    fwapi.RtePolicyConfigure(ERtePolicyID.eEnableLogRDFileSink, fwrdFileSinkPath_=log_file)

    if not fwcontrol.StartVmoFW(START_OPTIONS):
        print("framework_run: the framework did not start")
        return 1
    workers = [Worker("ping"), Worker("pong", failing=failing)]
    uids = [start_worker(w) for w in workers]
    for uid in uids:
        _TaskDirector()._StartTask(uid)
    # Only now may they send: a worker not yet started has no queue the dispatcher knows.
    workers[0].peerID, workers[1].peerID = uids[1], uids[0]
    _TaskDirector()._JoinTask(uids[0], timeout_=None)
    _TaskDirector()._JoinTask(uids[1], timeout_=None)
    for w in workers:
        print(f"framework_run: {w.name} sent {w.sent}, received {w.received}")

    fwcontrol.StopVmoFW()
    ok = bool(fwcontrol.JoinVmoFW())
    print(f"framework_run: lifecycle {'free of failures' if ok else 'failed'}", flush=True)
    return 0 if ok is not failing else 1


if __name__ == "__main__":
    sys.exit(main())
