// The task phase's hot paths beside the host doing the same work, in the same run: a
// state query and a state change under the shared _Mutex, on 1 and 4 threads at once,
// against an integer guarded by a threading.RLock. Every figure is per operation
// (per_op), taken over batches of kBatch. The 4-thread peer runs its threads inside
// the host (each its own batch, started behind a barrier): a benchmark thread would
// hold the interpreter at the benchmark's own start barrier.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

#include <memory>

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::_ETaskState;
using velmor::bench::kBatch;
using velmor::bench::PerOp;

nb::dict& Peers() {
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
import threading

class GuardedState:
    def __init__(self):
        self.lock, self.value = threading.RLock(), 2
    def query(self):
        with self.lock:
            return self.value == 2
    def change(self, new):
        with self.lock:
            current = self.value
        if new != current:
            with self.lock:
                self.value = new
        return self.value

shared = GuardedState()

def query_peer(n):
    for _ in range(n):
        shared.query()

def change_peer(n):
    for i in range(n):
        shared.change(2 + (i & 1))

def query_peer_4(n):
    on_4_threads(query_peer, n)

def change_peer_4(n):
    on_4_threads(change_peer, n)
)");
    return peers;
}

// One phase shared by every thread of a run; no owner, so no correction applies.
std::shared_ptr<velmor::_TaskPhase> SharedPhase() {
    static const std::shared_ptr<velmor::_TaskPhase> phase = [] {
        auto made = std::make_shared<velmor::_TaskPhase>();
        made->_Construct({}, nullptr, velmor::_Mutex::Create(), _ETaskState::eRunning);
        return made;
    }();
    return phase;
}

void BM_PhaseQuery_Cpp(benchmark::State& state_) {
    const std::shared_ptr<velmor::_TaskPhase> phase = SharedPhase();
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(phase->Is(&velmor::IsRunning));
    PerOp(state_);
}
BENCHMARK(BM_PhaseQuery_Cpp)->Threads(1)->Threads(4)->UseRealTime();

void BM_PhaseChange_Cpp(benchmark::State& state_) {
    const std::shared_ptr<velmor::_TaskPhase> phase = SharedPhase();
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(phase->_SetGetStateID((i & 1) != 0 ? _ETaskState::eDone : _ETaskState::eRunning));
    PerOp(state_);
}
BENCHMARK(BM_PhaseChange_Cpp)->Threads(1)->Threads(4)->UseRealTime();

void BM_PhaseQuery_PyPeer(benchmark::State& state_) { velmor::bench::RunPeer(state_, Peers(), "query_peer"); }
BENCHMARK(BM_PhaseQuery_PyPeer)->UseRealTime();
void BM_PhaseQuery_PyPeer4(benchmark::State& state_) { velmor::bench::RunPeer(state_, Peers(), "query_peer_4"); }
BENCHMARK(BM_PhaseQuery_PyPeer4)->UseRealTime();
void BM_PhaseChange_PyPeer(benchmark::State& state_) { velmor::bench::RunPeer(state_, Peers(), "change_peer"); }
BENCHMARK(BM_PhaseChange_PyPeer)->UseRealTime();
void BM_PhaseChange_PyPeer4(benchmark::State& state_) { velmor::bench::RunPeer(state_, Peers(), "change_peer_4"); }
BENCHMARK(BM_PhaseChange_PyPeer4)->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
