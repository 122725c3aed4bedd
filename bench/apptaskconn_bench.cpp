// The app-task connection's hot paths beside the host doing the same work, in the same
// run: a message handed to the driver's send operator (_SendXMsg: mirror and delegate
// tests, the task label, the record under the data mutex, the operator's call) and the
// running test (_isRunning: the record's state under the data mutex), on 1 and 4
// threads at once. The send operator only counts. The peer is a connection written in
// Python with the same tests behind a threading.RLock. Figures are per operation
// (per_op), over batches of kBatch.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

#include <memory>

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::bench::kBatch;
using velmor::bench::PerOp;

nb::dict& AppTaskConnPeers() {
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
import threading

from velmorrte._zoln._rfw.fwssys.assys.ifs.ifxtasks import _IUTAgent
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskemblem import _TaskEmblem
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _ETaskRightFlag, _ETaskType
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskphase import _TaskPhase
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ILcDelegate
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _AbsFwProfile
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidir import _FwApiDirector
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidirap import _FwApiDirectorAP
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskconn import _AppTaskConn
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskdefs import _UTaskMirror
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupext import _XTaskSetupExt

class Agent(_IUTAgent):
    isAttachedToFW = True

class Profile(_AbsFwProfile):
    _isDrivingXTaskTaskProfile = property(lambda self: True)
    def _Validate(self, dictAttrs_):
        pass

class Sender:
    def __init__(self):
        self.n = 0
    def _SendMessage(self, msg_):
        self.n += 1
        return True

class Owner:
    dHThrd, isEnclosingPyThread, dxUnit, taskEmblem = None, False, None, None

class Driver:
    def __init__(self):
        self.isValid = True
        self.taskEmblem = _TaskEmblem(taskName_="XTask501001", taskID_=501001, threadUID_=1, threadNID_=5,
                                      taskType_=_ETaskType.eXTaskTask, trMask_=_ETaskRightFlag.eAppTask,
                                      bEnclHThrd_=False, bAEnclHThrd_=False)
        self.daprofile = Profile(_AbsFwProfile._EProfileType.eTask, {})
        self.daprofile.profileStatus = _AbsFwProfile._EValidationStatus.eValid
        self.daprofile.Freeze()
        self.dHThrd = threading.current_thread()
        self.sendOperator = Sender()
        self._tskState = _TaskPhase(Owner(), _Mutex(), _TaskPhase._EState.eRunning)

class Delegate(_ILcDelegate):
    def __init__(self):
        super().__init__(1)
    def _PxyIsLcDelegateModeNormal(self):
        return True

_FwApiDirectorAP._APSetFwApiDirector(_FwApiDirector(4711), threading.RLock())
cfg = _XTaskSetupExt()
cfg.isExternalQueueEnabled = True
agent = Agent()
mirror = _UTaskMirror(agent, cfg, "bench")
conn = _AppTaskConn(mirror, cfg)
mirror._MrUpdateConn(conn, agent, False)
conn._PcSetLcDelegate(Delegate())
driver = Driver()
assert conn._UpdateUTD(driver) is True and conn._isRunning

class PeerConn:
    def __init__(self, op):
        self.lock, self.mirror, self.normal, self.state, self.op = threading.RLock(), mirror, True, 2, op
    def _label(self):
        with self.lock:
            name = "XTask501001" if self.mirror is not None else ""
        return "{0} '{1}'".format("task", name)
    def _SendXMsg(self, xmsg_):
        with self.lock:
            if self.mirror is None:
                return False
        if not self.normal:
            return False
        self._label()
        with self.lock:
            if self.state is None or self.state == 8:
                return False
            op = self.op
        return op._SendMessage(xmsg_)
    @property
    def _isRunning(self):
        with self.lock:
            return self.state == 2

peer = PeerConn(Sender())

def send_peer(n):
    for _ in range(n):
        peer._SendXMsg("msg")

def running_peer(n):
    for _ in range(n):
        peer._isRunning

def send_peer_4(n):
    on_4_threads(send_peer, n)

def running_peer_4(n):
    on_4_threads(running_peer, n)
)");
    return peers;
}

std::shared_ptr<velmor::_AppTaskConn> SharedConn() {
    static const std::shared_ptr<velmor::_AppTaskConn> conn = [] {
        velmor::bench::Attached attached;
        return velmor::_AppTaskConnOf(AppTaskConnPeers()["conn"]);
    }();
    return conn;
}

void BM_AppTaskConnSendXMsg_Cpp(benchmark::State& state_) {
    const std::shared_ptr<velmor::_AppTaskConn> conn = SharedConn();
    for (auto _ : state_) {
        // Attached per batch: a thread attached across the run's start barrier would keep
        // the others from attaching to reach it.
        velmor::bench::Attached attached;
        const nb::str msg("msg");
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(conn->_SendXMsg(msg));
    }
    PerOp(state_);
}
BENCHMARK(BM_AppTaskConnSendXMsg_Cpp)->Threads(1)->Threads(4)->UseRealTime();

void BM_AppTaskConnIsRunning_Cpp(benchmark::State& state_) {
    const std::shared_ptr<velmor::_AppTaskConn> conn = SharedConn();
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(conn->_isRunning());
    PerOp(state_);
}
BENCHMARK(BM_AppTaskConnIsRunning_Cpp)->Threads(1)->Threads(4)->UseRealTime();

void BM_AppTaskConnSendXMsg_PyPeer(benchmark::State& state_) {
    velmor::bench::RunPeer(state_, AppTaskConnPeers(), "send_peer");
}
BENCHMARK(BM_AppTaskConnSendXMsg_PyPeer)->UseRealTime();
void BM_AppTaskConnSendXMsg_PyPeer4(benchmark::State& state_) {
    velmor::bench::RunPeer(state_, AppTaskConnPeers(), "send_peer_4");
}
BENCHMARK(BM_AppTaskConnSendXMsg_PyPeer4)->UseRealTime();
void BM_AppTaskConnIsRunning_PyPeer(benchmark::State& state_) {
    velmor::bench::RunPeer(state_, AppTaskConnPeers(), "running_peer");
}
BENCHMARK(BM_AppTaskConnIsRunning_PyPeer)->UseRealTime();
void BM_AppTaskConnIsRunning_PyPeer4(benchmark::State& state_) {
    velmor::bench::RunPeer(state_, AppTaskConnPeers(), "running_peer_4");
}
BENCHMARK(BM_AppTaskConnIsRunning_PyPeer4)->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
