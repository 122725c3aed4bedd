// The task helpers' hot paths beside the host doing the same work, in the same run: the
// calling thread's runtime id (taken at every mutex take) and task-id allocation from
// four threads at once against a counter guarded by the host's lock. Every figure is per
// operation (per_op), taken over batches of kBatch.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::_TaskKit;
using velmor::bench::kBatch;
using velmor::bench::PerOp;

constexpr int kThreads = 4;

// The Python peers, and Python calling the task helpers, each run(n).
nb::dict& Peers() {
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
import itertools, threading
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _TaskKit
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd

def native_id_peer(n):
    get = threading.get_native_id
    for _ in range(n):
        get()

def runtime_id_face(n):
    get = _TaskKit.GetCurPyThreadRuntimeID
    for _ in range(n):
        get()

class Counter:
    def __init__(self):
        self.lock, self.value = threading.Lock(), 0
    def next(self):
        with self.lock:
            self.value += 1
            return self.value

counter = Counter()

def allocate_peer(n):
    # Each of the four threads draws its share of n.
    nxt = counter.next
    for _ in range(n):
        nxt()

def allocate_face(n):
    nxt = _TaskKit.GetNextTaskID
    for _ in range(n):
        nxt(True)
)");
    return peers;
}

void RunPeer(benchmark::State& state_, const char* name_) {
    velmor::bench::RunPeer(state_, Peers(), name_);
}

void BM_RuntimeID_Cpp(benchmark::State& state_) {
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(_TaskKit::GetCurPyThreadRuntimeID());
    PerOp(state_);
}
BENCHMARK(BM_RuntimeID_Cpp);
void BM_RuntimeID_PyPeer(benchmark::State& state_) { RunPeer(state_, "native_id_peer"); }
BENCHMARK(BM_RuntimeID_PyPeer);
void BM_RuntimeID_PyFace(benchmark::State& state_) { RunPeer(state_, "runtime_id_face"); }
BENCHMARK(BM_RuntimeID_PyFace);

// Application-task ids: the range without an end, so the batches never run it out.
void BM_AllocateTaskID_Cpp(benchmark::State& state_) {
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(_TaskKit::GetNextTaskID(true));
    PerOp(state_);
}
BENCHMARK(BM_AllocateTaskID_Cpp)->Threads(kThreads)->UseRealTime();
void BM_AllocateTaskID_PyPeer(benchmark::State& state_) { RunPeer(state_, "allocate_peer"); }
BENCHMARK(BM_AllocateTaskID_PyPeer)->Threads(kThreads)->UseRealTime();
void BM_AllocateTaskID_PyFace(benchmark::State& state_) { RunPeer(state_, "allocate_face"); }
BENCHMARK(BM_AllocateTaskID_PyFace)->Threads(kThreads)->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
