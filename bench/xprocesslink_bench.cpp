// A child process that returns 10 KiB, created, started and joined through the
// child-process link (the front end's process object over it), beside the host's
// multiprocessing.Process handing the same bytes back through a multiprocessing.Queue;
// under forkserver and spawn. Also the join's reaction: the time from the child's last
// step to the parent's join returning (a poll of the link's join, 100 ms at most, ends
// with the child). The fork server preloads the runtime's modules.
#include <nanobind/nanobind.h>

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

constexpr int kChildren = 20;

nb::dict& Peers() {
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
import multiprocessing as mp
import os
import shutil
import sys
import tempfile
import time

# The embedded interpreter's executable is the benchmark: children start the host's.
mp.set_executable(shutil.which("python3.14") or shutil.which("python3"))
# The fork server loads the link's module once, so that its children need not (a
# spawned child still imports the runtime's modules, about 0.1 to 0.2 s).
mp.set_forkserver_preload(["velmorrte._zoln._rfw.fwssys.fwmp.xprocesslink"])
where = tempfile.mkdtemp(prefix="velmor_bench_")
with open(os.path.join(where, "xlink_bench_targets.py"), "w") as f:
    f.write('''
import time
PAYLOAD = 10 * 1024
def result():
    return bytes(PAYLOAD)
def result_to(q):
    q.put(bytes(PAYLOAD))
def end_stamp():
    return time.time()
def end_stamp_to(q):
    q.put(time.time())
''')
sys.path.insert(0, where)
import xlink_bench_targets as tgt
from velmorfe.xprocess import SetUpStandInProcessSupport, XProcess
SetUpStandInProcessSupport()

def ours(method, target, check):
    def run():
        mp.set_start_method(method, force=True)
        p = XProcess(target, maxSuppliedDataSize=2 * tgt.PAYLOAD)  # the default, 10 KiB, leaves no room for pickle's framing
        assert p.Start() and p.Join(60.0)
        assert p.endState.isPDone, (p.endState, p.exitCode, p.suppliedData)
        return check(p.suppliedData)
    return run

def peer(method, target, check):
    ctx = mp.get_context(method)
    def run():
        q = ctx.Queue()
        p = ctx.Process(target=target, args=(q,))
        p.start()
        got = q.get(timeout=60)
        p.join(60)
        return check(got)
    return run

def sized(data):
    assert len(data) == tgt.PAYLOAD
    return 0.0

def reaction(stamp):
    return time.time() - stamp

runs = {}
for m in ("forkserver", "spawn"):
    runs["ours_" + m] = ours(m, tgt.result, sized)
    runs["peer_" + m] = peer(m, tgt.result_to, sized)
    runs["ours_reaction_" + m] = ours(m, tgt.end_stamp, reaction)
    runs["peer_reaction_" + m] = peer(m, tgt.end_stamp_to, reaction)
)");
    return peers;
}

// One child per iteration; a reaction run reports the mean time from the child's last
// step to the join's return.
void RunChild(benchmark::State& state_, const char* name_, bool bReaction_) {
    nb::handle run;
    {
        velmor::bench::Attached attached;
        run = nb::handle(nb::dict(Peers()["runs"])[name_]);
    }
    double reactionS = 0;
    for (auto _ : state_) {
        velmor::bench::Attached attached;
        reactionS += nb::cast<double>(run());
    }
    if (bReaction_)
        state_.counters["reaction_ms"] = 1000.0 * reactionS / static_cast<double>(state_.iterations());
}

void BM_XProcessLink_Forkserver(benchmark::State& s) { RunChild(s, "ours_forkserver", false); }
void BM_XProcessLink_Forkserver_PyPeer(benchmark::State& s) { RunChild(s, "peer_forkserver", false); }
void BM_XProcessLink_Spawn(benchmark::State& s) { RunChild(s, "ours_spawn", false); }
void BM_XProcessLink_Spawn_PyPeer(benchmark::State& s) { RunChild(s, "peer_spawn", false); }
void BM_XProcessLink_JoinReaction(benchmark::State& s) { RunChild(s, "ours_reaction_forkserver", true); }
void BM_XProcessLink_JoinReaction_PyPeer(benchmark::State& s) { RunChild(s, "peer_reaction_forkserver", true); }
BENCHMARK(BM_XProcessLink_Forkserver)->Iterations(kChildren)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XProcessLink_Forkserver_PyPeer)->Iterations(kChildren)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XProcessLink_Spawn)->Iterations(kChildren)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XProcessLink_Spawn_PyPeer)->Iterations(kChildren)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XProcessLink_JoinReaction)->Iterations(kChildren)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XProcessLink_JoinReaction_PyPeer)->Iterations(kChildren)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
