// The dispatcher's delivery on the sender's thread, _DispatchMessage, of a framework
// message to 1 and to 8 receivers among 1,000 registered ones (one filter per receiver,
// the 8 sharing the one receiver id), from 1 and from 4 host sender threads: one dump, the
// registry's look-up, one push per receiver into its _FwFifo; each sender dispatches a
// message of its own, and the queues are drained after each batch. The peer in the same run: pickle.dumps of a message-sized dictionary
// put into 1 or 8 queue.Queue objects and taken out again, without any matching.
#include <nanobind/nanobind.h>

#include "emblem_table_mgr.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelope.hpp"
#include "velmorrte/module_paths.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using namespace velmor;

constexpr long long kDispSender = 1002;
constexpr long long kDispFanOutReceiver = 1003;
constexpr long long kDispSingleReceiver = 1004;

nb::dict& DispPeers() {
    static nb::dict& peers = bench::PeerNamespace(R"(
import pickle
import queue
import threading
import types

from velmorrte._zoln._rfw.fwssys.assys.ifs.ifroutebroker import _IDispAgent
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.afwfacility import _AbsFwService
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svcdisp import _SvcDispatcher
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.fwfifo import _FwFifo
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.routefilter import _DispatchFilter
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.fwenvelope import _FwEnvelope

OK = _EExecutionCmdID.eContinueOrOK
RECEIVERS, FANOUT, FIRST_ID = 1000, 8, 600000

class Task:
    isRunning = True
    ceaseTLBState = types.SimpleNamespace(_isNone=True)
    def __getattr__(self, name):
        return None

class Receiver(_IDispAgent):
    def __init__(self, tid):
        super().__init__()
        self.tid, self.q = tid, _FwFifo.CreateInstance(maxSize_=0)
    _isOperating = property(lambda self: True)
    _isFwAgent = property(lambda self: True)
    _isXTaskAgent = property(lambda self: False)
    _agentTaskID = property(lambda self: self.tid)
    _agentName = property(lambda self: "receiver")
    def _PushMessage(self, msg_, msgDump_, pldDump_, bCustomPL_=None, customDesCB_=None, callback_=None):
        self.q.PushNowait(msgDump_)
        return OK
    def Drain(self):
        while self.q.PopNowait() is not None:
            pass

state = {}

def setup(sender, fanReceiver, singleReceiver):
    _AbsFwService._CFwsTable._InitTable()
    d = _SvcDispatcher._GetInstance(True)
    d._AbsRunnable__ft = Task()
    rs = [Receiver(FIRST_ID + i) for i in range(RECEIVERS)]
    for i, r in enumerate(rs):
        rid = fanReceiver if i < FANOUT else singleReceiver if i == FANOUT else r.tid
        assert d._RegisterAgentDispatchFilter(_DispatchFilter.CreateDispatchFilter(receiverID_=rid), r)
    state.update(d=d, served=rs[:FANOUT + 1], sender=sender, receivers={1: singleReceiver, FANOUT: fanReceiver})

def dispatch_one(n, fanout):
    # A message of its own per sender: a message is its one sender's, never shared by threads.
    d, m = state["d"], _FwEnvelope.CreateMessage(state["sender"], state["receivers"][fanout])
    for _ in range(n):
        if not d._DispatchMessage(m):
            raise RuntimeError("not delivered")

def on_senders(n, senders, work):
    """n operations in all, shared by as many host threads, started together."""
    if senders == 1:
        return work(n)
    start = threading.Barrier(senders)
    def run():
        start.wait(60)
        work(n // senders)
    ts = [threading.Thread(target=run) for _ in range(senders)]
    for t in ts:
        t.start()
    for t in ts:
        t.join(120)

def dispatch(n, fanout, senders):
    on_senders(n, senders, lambda k: dispatch_one(k, fanout))
    for r in state["served"]:
        r.Drain()

PEER_MSG = {"sender": 1002, "receiver": 1003, "uid": 1, "channel": 2, "cluster": -500, "label": -500, "payload": None}
peerQueues = [queue.Queue() for _ in range(FANOUT)]

def peer_one(n, fanout):
    qs = peerQueues[:fanout]
    for _ in range(n):
        data = pickle.dumps(PEER_MSG, pickle.HIGHEST_PROTOCOL)
        for q in qs:
            q.put(data)

def peer(n, fanout, senders):
    on_senders(n, senders, lambda k: peer_one(k, fanout))
    for q in peerQueues[:fanout]:
        try:
            while True:
                q.get_nowait()
        except queue.Empty:
            pass
)");
    return peers;
}

// The emblems the messages are made against and the dispatcher with its receivers, once.
void SetUpDispatcher() {
    static const bool done = [] {
        bench::Attached attached;
        (void)nb::module_::import_(modpath::fwenvelope);
        auto mgr = std::make_shared<test::EmblemTableMgr>();
        (void)mgr->Add({"Sender", kDispSender, true, true}, true);
        (void)mgr->Add({"Receiver", kDispFanOutReceiver, true, false});
        (void)mgr->Add({"Single", kDispSingleReceiver, true, false});
        _SetTTaskDirector(mgr);
        DispPeers()["setup"](kDispSender, kDispFanOutReceiver, kDispSingleReceiver);
        return true;
    }();
    (void)done;
}

void RunDispBatches(benchmark::State& state_, const char* name_) {
    SetUpDispatcher();
    bench::Attached attached;
    const nb::object run = DispPeers()[name_];
    for (auto _ : state_)
        run(bench::kBatch, state_.range(0), state_.range(1));
    bench::PerOp(state_);
}

void BM_DispatchMessage(benchmark::State& state_) {
    RunDispBatches(state_, "dispatch");
}
// Arguments: receivers per message, sender threads.
BENCHMARK(BM_DispatchMessage)->ArgsProduct({{1, 8}, {1, 4}})->UseRealTime();

void BM_DispatchMessage_PyPeer(benchmark::State& state_) {
    RunDispBatches(state_, "peer");
}
BENCHMARK(BM_DispatchMessage_PyPeer)->ArgsProduct({{1, 8}, {1, 4}})->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
