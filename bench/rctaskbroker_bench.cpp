// One run routing of a callback task per cycle beside the host calling the same
// callback from a Python loop, in the same run: the routing reads the agent's fields,
// asks the task object whether it is detached, takes the run callback, reads the
// callback set's form and calls the callback through its wrapper, with the
// callback-task object in front in the generic form. The agent's task object is a
// double whose detached test is a class attribute. Figures are per operation (per_op),
// over batches of kBatch.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/api/rctaskbroker.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::bench::kBatch;
using velmor::bench::PerOp;

nb::dict& RcTaskPeers() {
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
from velmorrte.api import EExecutionCmdID, IRCTask
from velmorrte._zoln._rfw.fwssys.fwmt.api.rctaskbroker import _RCTAgentBase

class RcTask(IRCTask):
    pass

class Agent(_RCTAgentBase):
    isDetachedFromFW = False
    def __init__(self, generic):
        _RCTAgentBase.__init__(self)
        self.rcInst = RcTask()
        run = (lambda rct: EExecutionCmdID.CONTINUE) if generic else (lambda: EExecutionCmdID.CONTINUE)
        cbc, cfg, mirror = _RCTAgentBase._EvaluateCtor(self, self.rcInst, cbRun_=run, bGenericParam_=generic,
                                                       rctClassName_="RcTask")
        self._SetUpBase(cbc, mirror, self.rcInst)

plain, generic = Agent(False), Agent(True)
rcInst = generic.rcInst

def plain_cb():
    return EExecutionCmdID.CONTINUE

def generic_cb(rct):
    return EExecutionCmdID.CONTINUE

def plain_peer(n):
    for _ in range(n):
        plain_cb()

def generic_peer(n):
    for _ in range(n):
        generic_cb(rcInst)

def plain_from_python(n):
    route = plain._RcRunTask
    for _ in range(n):
        route()
)");
    return peers;
}

void RunRouting(benchmark::State& state_, const char* agent_) {
    velmor::bench::Attached attached;
    const nb::object agent = RcTaskPeers()[agent_];
    const nb::tuple noArgs;
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(velmor::_RCTAgentRoute(agent, velmor::_ERCTPhase::eRun, noArgs, nb::handle()));
    PerOp(state_);
}

void BM_RcRunRoutingPlain_Cpp(benchmark::State& state_) { RunRouting(state_, "plain"); }
BENCHMARK(BM_RcRunRoutingPlain_Cpp)->UseRealTime();
void BM_RcRunRoutingGeneric_Cpp(benchmark::State& state_) { RunRouting(state_, "generic"); }
BENCHMARK(BM_RcRunRoutingGeneric_Cpp)->UseRealTime();

void BM_RcRunRoutingPlain_PyPeer(benchmark::State& state_) {
    velmor::bench::RunPeer(state_, RcTaskPeers(), "plain_peer");
}
BENCHMARK(BM_RcRunRoutingPlain_PyPeer)->UseRealTime();
void BM_RcRunRoutingGeneric_PyPeer(benchmark::State& state_) {
    velmor::bench::RunPeer(state_, RcTaskPeers(), "generic_peer");
}
BENCHMARK(BM_RcRunRoutingGeneric_PyPeer)->UseRealTime();
// The routing as a Python caller reaches it, for what the binding adds.
void BM_RcRunRoutingPlain_FromPython(benchmark::State& state_) {
    velmor::bench::RunPeer(state_, RcTaskPeers(), "plain_from_python");
}
BENCHMARK(BM_RcRunRoutingPlain_FromPython)->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
