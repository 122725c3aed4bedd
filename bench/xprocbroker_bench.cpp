// Twenty trivial child processes created, started and joined through process agents
// (each over its child-process link, registered with the process manager), beside as
// many multiprocessing.Process objects handing their result back through one
// multiprocessing.Queue; both under forkserver. Each iteration starts all twenty, then
// joins them in order: the time is that of all twenty. The fork server preloads the
// agent's module.
#include <nanobind/nanobind.h>

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

constexpr int kRounds = 5;

nb::dict& Peers() {
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
import multiprocessing as mp
import os
import shutil
import sys
import tempfile

CHILDREN = 20
JOIN_S = 60.0
# The embedded interpreter's executable is the benchmark: children start the host's.
mp.set_executable(shutil.which("python3.14") or shutil.which("python3"))
mp.set_forkserver_preload(["velmorrte._zoln._rfw.fwssys.fwmp.api.xprocbroker"])
where = tempfile.mkdtemp(prefix="velmor_bench_")
with open(os.path.join(where, "xagent_bench_targets.py"), "w") as f:
    f.write('''
def trivial():
    return 0
def trivial_to(q):
    q.put(0)
''')
sys.path.insert(0, where)
import xagent_bench_targets as tgt
from velmorfe.xprocess import SetUpStandInProcessSupport
from velmorrte._zoln._rfw.fwssys.fwmp.api.xprocbroker import _XProcessAgent
SetUpStandInProcessSupport()

def ours():
    mp.set_start_method("forkserver", force=True)
    agents = [_XProcessAgent(tgt.trivial) for _ in range(CHILDREN)]
    assert all(a._Start() for a in agents)
    assert all(a._Join(JOIN_S) and a._isDone for a in agents)

def peer():
    ctx = mp.get_context("forkserver")
    q = ctx.Queue()
    procs = [ctx.Process(target=tgt.trivial_to, args=(q,)) for _ in range(CHILDREN)]
    for p in procs:
        p.start()
    assert [q.get(timeout=JOIN_S) for _ in procs] == [0] * CHILDREN
    for p in procs:
        p.join(JOIN_S)
)");
    return peers;
}

void RunRound(benchmark::State& state_, const char* name_) {
    nb::handle run;
    {
        velmor::bench::Attached attached;
        run = nb::handle(Peers()[name_]);
    }
    for (auto _ : state_) {
        velmor::bench::Attached attached;
        (void)run();
    }
}

void BM_XProcessAgent_Twenty_Forkserver(benchmark::State& s) { RunRound(s, "ours"); }
void BM_XProcessAgent_Twenty_Forkserver_PyPeer(benchmark::State& s) { RunRound(s, "peer"); }
BENCHMARK(BM_XProcessAgent_Twenty_Forkserver)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XProcessAgent_Twenty_Forkserver_PyPeer)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
