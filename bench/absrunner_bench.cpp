// A runnable's message hot paths beside a Python runnable doing the same work in the same
// run: one _PushMessage into the external queue (state checks, back-log item, push), and
// one message through the combined processing of the external queue to a hook written in
// C++ (context, state mapping, pop, rebuild through the dispatcher, executor, evaluation,
// release). Both sides read the same driving-task double and rebuild with pickle.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_intake.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_queues.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

#include <string>

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::bench::kBatch;
using velmor::bench::PerOp;

const char* const kRunnerPeers = R"(
import pickle
import queue
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as XC
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.fwfifo import _FwFifo

class Flags:
    def __init__(self, **kw):
        self.__dict__.update(kw)

class Task:
    def __init__(self, profile):
        self._daprofile = self._dtaskProfile = profile
        self.taskEmblem = Flags(dtaskUID=1042, dtaskName="Tsk1042", ToString=lambda bCompact_=True: "Tsk1042")
        self.taskError = Flags(isFatalError=False, isNoImpactFatalErrorByFrcLinkage=False, isErrorFree=True, isUserError=False)
        self.isValid = self.isStarted = self.isRunning = True
        self.isStopping = self.isAborting = self.isFailed = self.isCanceling = False
        self.isPendingStopRequest = self.isPendingCancelRequest = False
        self.ceaseTLBState = Flags(_isNone=True, _isCeasing=False)
        self.lcCeaseTLB = None
        self._selfCheckResult = Flags(_isScrNOK=False)
        self.taskApiContext, self.taskXPhase, self.xrNumber = taskkit._ETaskApiContextID.eRun, None, 0
    def _SetTaskApiContext(self, eACtxID_):
        self.taskApiContext = eACtxID_
    def _SetTaskXPhase(self, xphaseID_):
        self.taskXPhase = xphaseID_

def bind(rbl, xq):
    profile = Flags(internalQueue=None, externalQueue=xq, isValid=True, dtaskName="Tsk", args=(), kwargs={})
    rbl._RblSetTaskProfile(profile)
    task = Task(profile)
    rbl._AbsRunnable__ft = task  # the handler stays unset: its decision is the class's own here
    return rbl

DUMP = pickle.dumps(7)
MSG = Msg(7)
dispatcher = Dispatcher()
_AbsRunnable._ARBackLogItem._FwDispInst = dispatcher

def hook(self, msg_, callback_):
    return True

def no_errors(self, *args):
    return XC.eContinueOrOK

# The error handler and the mode check answer Continue on both sides: their own work is
# measured by their own benchmarks.
Bench = type("Bench", (_AbsRunnable,), {"_RunExecutable": lambda self, *a, **k: True,
                                        "_ProcessExternalMsg": hook, "_ProcErrors": no_errors, "_HMPKMU": no_errors})
RBL = bind(Bench(), _FwFifo.CreateInstanceBlockingOnSize(2 * BATCH))

# ---- The Python peer: the same checks, item, queue, batch and evaluation, in Python.

class PeerItem:
    __slots__ = ("m", "cb", "bC", "bX", "uid", "dm", "dp", "cdcb")
    def __init__(self, bX, uid, dm, dp=None, bC=None, cdcb=None, cb=None):
        self.m, self.cb, self.bC, self.bX, self.uid, self.dm, self.dp, self.cdcb = None, cb, bC, bX, uid, dm, dp, cdcb
    @property
    def message(self):
        if self.m is None:
            self.m = dispatcher._DeserializeMsg(self.bX, self.uid, self.dm, self.dp, self.bC, self.cdcb)
        return self.m
    def CleanUp(self):
        if self.m is not None:
            self.m.CleanUp()
        self.m = self.cb = self.bC = self.bX = self.uid = self.dm = self.dp = self.cdcb = None

class PeerRunnable:
    def __init__(self):
        self.task, self.q, self.invalid = Task(None), queue.Queue(2 * BATCH), False
    def state(self):
        t = self.task
        if self.invalid or not t.ceaseTLBState._isNone:
            return XC.eAbortOrFailed
        if t.isRunning:
            return XC.eContinueOrOK
        return XC.eAbortOrFailed if t.isAborting or t.isFailed else XC.eStopOrNOK
    def push(self, msg_, msgDump_, pldDump_=None, bCustomPL_=None, customDesCB_=None, callback_=None):
        t = self.task
        if self.invalid or not t.ceaseTLBState._isNone:
            return XC.eAbortOrFailed
        if not t.isRunning and not (t.isStopping and t.taskApiContext is taskkit._ETaskApiContextID.eTeardown):
            return XC.eAbortOrFailed
        item = PeerItem(msg_.isVmoMsg, msg_.uniqueID, msgDump_, pldDump_, bCustomPL_, customDesCB_, callback_)
        try:
            self.q.put_nowait(item)
            return XC.eContinueOrOK
        except queue.Full:
            item.CleanUp()
            return XC.eStopOrNOK
    def evaluate(self, res):
        # What the executor and the evaluation do around a hook: type check, self check,
        # the recorded command, mode check and error handler.
        if not (res is None or isinstance(res, (bool, XC))):
            res = XC.eStopOrNOK
        if self.task._selfCheckResult._isScrNOK:
            res = self.state()
        self.recorded = res = XC.ConvertFrom(res)
        if res.isContinue:
            res = no_errors(self)
        if res.isContinue and not self.task.isAborting and self.task.ceaseTLBState._isNone:
            res = no_errors(self)
        return res
    def combined(self):
        t = self.task
        saved = t.taskApiContext
        t._SetTaskApiContext(taskkit._ETaskApiContextID.eProcExtQueue)
        n = self.q.qsize()
        res = XC.eContinueOrOK
        if n > 0 and self.state() is XC.eContinueOrOK:
            batch = []
            while n > 0:
                try:
                    batch.append(self.q.get_nowait())
                except queue.Empty:
                    break
                n -= 1
            batch.sort(key=lambda e: abs(e.uid))
            for e in batch:
                res = self.state()
                if not res.isContinue:
                    break
                msg = e.message
                if msg is None:
                    continue
                t._SetTaskXPhase(taskkit._ETaskXPhaseID.eXTaskProcExtMsg)
                res = self.evaluate(hook(self, msg, e.cb))
                t._SetTaskXPhase(taskkit._ETaskXPhaseID.eFwHandling)
            for e in batch:
                e.CleanUp()
        t._SetTaskApiContext(saved)
        return res

PEER = PeerRunnable()

def push_peer(n):
    rbl = PEER
    for _ in range(n):
        rbl.push(MSG, DUMP)
    while not rbl.q.empty():
        rbl.q.get_nowait().CleanUp()

def combined_peer(n):
    rbl = PEER
    for _ in range(n):
        rbl.push(MSG, DUMP)
        rbl.combined()
)";

nb::dict& RunnerPeers() {
    static nb::dict& peers =
        velmor::bench::PeerNamespace(("BATCH = " + std::to_string(kBatch) + "\n" + kRunnerPeers).c_str());
    return peers;
}

// Empties the runnable's external queue, releasing the items, outside the timing.
void DrainQueue(nb::handle rbl_) {
    const nb::object xq = rbl_.attr("_xqueue");
    for (nb::object item = xq.attr("PopNowait")(); !item.is_none(); item = xq.attr("PopNowait")())
        (void)item.attr("CleanUp")();
}

void BM_PushMessage_Cpp(benchmark::State& state_) {
    velmor::bench::Attached attached;
    nb::dict& peers = RunnerPeers();
    const nb::object rbl = peers["RBL"], msg = peers["MSG"], dump = peers["DUMP"];
    const nb::object none = nb::none();
    for (auto _ : state_) {
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(velmor::_RblPushMessage(rbl, msg, dump, none, none, none, none));
        state_.PauseTiming();
        DrainQueue(rbl);
        state_.ResumeTiming();
    }
    PerOp(state_);
}
BENCHMARK(BM_PushMessage_Cpp);

void BM_PushMessage_PyPeer(benchmark::State& state_) { velmor::bench::RunPeer(state_, RunnerPeers(), "push_peer"); }
BENCHMARK(BM_PushMessage_PyPeer);

void BM_CombinedOneMessage_Cpp(benchmark::State& state_) {
    velmor::bench::Attached attached;
    nb::dict& peers = RunnerPeers();
    const nb::object rbl = peers["RBL"], msg = peers["MSG"], dump = peers["DUMP"];
    const nb::object none = nb::none();
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i) {
            (void)velmor::_RblPushMessage(rbl, msg, dump, none, none, none, none);
            benchmark::DoNotOptimize(velmor::_RblExecuteAutoManagedExtQueue(rbl, true));
        }
    PerOp(state_);
}
BENCHMARK(BM_CombinedOneMessage_Cpp);

void BM_CombinedOneMessage_PyPeer(benchmark::State& state_) { velmor::bench::RunPeer(state_, RunnerPeers(), "combined_peer"); }
BENCHMARK(BM_CombinedOneMessage_PyPeer);

}  // namespace VELMOR_BENCH_FILE
}  // namespace
