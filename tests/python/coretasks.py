"""A framework task written in Python over the abstract framework task, with a real
emblem, error holder, execution card, phase object and state mutex, run by the calling
thread; its hooks record their calls."""
import threading

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.acoretask import _AbsCoreTask
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.coretaskerror import _CoreTaskError
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskemblem import _TaskEmblem
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _ETaskType
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskphase import _TaskPhase
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet import _TaskXSheet
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcCompID as C

S = _TaskPhase._EState


class Task(_AbsCoreTask):
    """Invalid once its state mutex is gone, that is after its clean-up."""

    def __init__(self, state=S.eInitialized, taskType=_ETaskType.eCoreTask, autoEnclosed=False):
        super().__init__()
        self.calls, self.tdm, self.cid, self.card = [], _Mutex(), C.eXTask, _TaskXSheet()
        self._tstMtx = _Mutex()
        emblem = _TaskEmblem(taskName_="Tsk1002", taskID_=1002, threadUID_=77, threadNID_=5, taskType_=taskType,
                             bEnclHThrd_=autoEnclosed, bAEnclHThrd_=autoEnclosed)
        self._dHThrd = threading.current_thread()
        self._tskBadge = emblem
        self._tskError = _CoreTaskError(_Mutex(), emblem)
        self._tskState = _TaskPhase(self, self._tstMtx, state)

    _isInvalid = property(lambda self: self._tstMtx is None)
    _isAutoStartEnclHThrdEnabled = property(lambda self: True)
    _daprofile = property(lambda self: "profile")
    _dxUnit = property(lambda self: None)
    _xcard = property(lambda self: self.card)
    _tdMtx = property(lambda self: self.tdm)

    def _GetLcCompID(self):
        return self.cid

    def _StartTask(self, semStart_=None, tskOpPCheck_=None, curTask_=None):
        self.calls.append(("start", semStart_, tskOpPCheck_, curTask_))
        return "started"

    def _StopTask(self, bCancel_=False, semStop_=None, tskOpPCheck_=None, curTask_=None):
        self.calls.append(("stop", bCancel_, semStop_, tskOpPCheck_, curTask_))
        return True

    def _JoinTask(self, timeout_=None, tskOpPCheck_=None, curTask_=None):
        self.calls.append(("join", timeout_, tskOpPCheck_, curTask_))
        return True

    def _PropagateLcDelegate(self):
        self.calls.append(("propagate",))
