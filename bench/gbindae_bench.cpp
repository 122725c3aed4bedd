// The task objects beside the host's threads, in the same run, through a started
// framework: a single-cycle task object created, started and joined, 1,000 per batch,
// against a threading.Thread doing the same; and one cycle of a cyclic task at a 1 ms
// period against a Python loop calling the same hook and pausing as long. Time per task
// and per cycle.
#include <nanobind/nanobind.h>

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using namespace velmor;

nb::dict& Peers() {
    static nb::dict& peers = bench::PeerNamespace(R"(
import time
from velmorfe import fwcontrol
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig

assert fwcontrol.StartVmoFW("--log-level warning --fw-log-level warning")
CYCLE_MS = 1

class Once(_XTask):
    def RunXTask(self):
        return EExecutionCmdID.STOP

def once():
    return EExecutionCmdID.STOP

def start_and_join(tasks):
    for t in tasks:
        t.start() if isinstance(t, threading.Thread) else t.Start()
    for t in tasks:
        t.join() if isinstance(t, threading.Thread) else t.Join()

def xtasks(n):
    start_and_join([Once() for _ in range(n)])

def threads(n):
    start_and_join([threading.Thread(target=once) for _ in range(n)])

class Cycles(_XTask):
    def __init__(self, n):
        cfg = _XTaskConfig()
        cfg.runPhaseFrequencyMS = CYCLE_MS
        super().__init__(cfg)
        self.left = n
    def RunXTask(self):
        self.left -= 1
        return EExecutionCmdID.CONTINUE if self.left else EExecutionCmdID.STOP

def xtask_cycles(n):
    task = Cycles(n)
    task.Start()
    task.Join()

def loop_cycles(n):
    hook = Cycles.RunXTask
    holder = type("Holder", (), {"left": n})()
    def run():
        while hook(holder) is EExecutionCmdID.CONTINUE:
            time.sleep(CYCLE_MS / 1000)
    t = threading.Thread(target=run)
    t.start()
    t.join()
)");
    return peers;
}

void BM_TaskCreatedStartedJoined_XTask(benchmark::State& state_) {
    bench::RunPeer(state_, Peers(), "xtasks");
    bench::PerOp(state_);
}
BENCHMARK(BM_TaskCreatedStartedJoined_XTask)->UseRealTime()->Iterations(3);

void BM_TaskCreatedStartedJoined_Thread(benchmark::State& state_) {
    bench::RunPeer(state_, Peers(), "threads");
    bench::PerOp(state_);
}
BENCHMARK(BM_TaskCreatedStartedJoined_Thread)->UseRealTime()->Iterations(3);

void BM_RunCycleAt1ms_XTask(benchmark::State& state_) {
    bench::RunPeer(state_, Peers(), "xtask_cycles");
    bench::PerOp(state_);
}
BENCHMARK(BM_RunCycleAt1ms_XTask)->UseRealTime()->Iterations(2);

void BM_RunCycleAt1ms_PythonLoop(benchmark::State& state_) {
    bench::RunPeer(state_, Peers(), "loop_cycles");
    bench::PerOp(state_);
}
BENCHMARK(BM_RunCycleAt1ms_PythonLoop)->UseRealTime()->Iterations(2);

}  // namespace VELMOR_BENCH_FILE
}  // namespace
