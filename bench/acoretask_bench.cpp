// The framework task's hot queries beside the host doing the same work, in the same run:
// a phase predicate (isRunning: validity, then the phase under the task-state mutex) and
// the execution-phase read under the task-data mutex (_GetTaskXPhase), as log lines and
// run cycles ask them, on 1 and 4 threads at once. The peer is a task object whose
// properties read an integer behind a threading.RLock. Figures are per operation
// (per_op), over batches of kBatch; the 4-thread peer runs its threads inside the host.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

#include <atomic>
#include <memory>

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::bench::kBatch;
using velmor::bench::PerOp;

nb::dict& AcoreTaskPeers() {
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
import threading

class PeerTask:
    def __init__(self):
        self.state_lock, self.data_lock = threading.RLock(), threading.RLock()
        self.phase, self.xphase, self.invalid = 2, 0, False
    @property
    def isRunning(self):
        if self.invalid:
            return False
        with self.state_lock:
            return self.phase == 2
    def _GetTaskXPhase(self):
        if self.invalid:
            return 0
        with self.data_lock:
            return self.xphase

shared = PeerTask()

def predicate_peer(n):
    for _ in range(n):
        shared.isRunning

def xphase_peer(n):
    for _ in range(n):
        shared._GetTaskXPhase()

def predicate_peer_4(n):
    on_4_threads(predicate_peer, n)

def xphase_peer_4(n):
    on_4_threads(xphase_peer, n)
)");
    return peers;
}

// A concrete task as far as the queries ask it: valid while it has its data mutex.
class BenchTask final : public velmor::_AbsCoreTask {
public:
    bool _isInvalid() override { return md_.load() == nullptr; }
    std::shared_ptr<velmor::_Mutex> _tdMtx() override { return md_.load(); }

private:
    std::atomic<std::shared_ptr<velmor::_Mutex>> md_{velmor::_Mutex::Create()};
};

// One running task shared by every thread of a run; its phase has no owner to correct.
std::shared_ptr<BenchTask> SharedTask() {
    static const std::shared_ptr<BenchTask> task = [] {
        auto made = std::make_shared<BenchTask>();
        const std::shared_ptr<velmor::_Mutex> mtx = velmor::_Mutex::Create();
        made->_tstMtx(mtx);
        auto phase = std::make_shared<velmor::_TaskPhase>();
        phase->_Construct({}, nullptr, mtx, velmor::_ETaskState::eRunning);
        made->_tskState(phase);
        made->_SetTaskXPhase(velmor::_ETaskXPhaseID::eFwHandling);
        return made;
    }();
    return task;
}

void BM_AcoreTaskPredicate_Cpp(benchmark::State& state_) {
    const std::shared_ptr<BenchTask> task = SharedTask();
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(task->isRunning());
    PerOp(state_);
}
BENCHMARK(BM_AcoreTaskPredicate_Cpp)->Threads(1)->Threads(4)->UseRealTime();

void BM_AcoreTaskXPhase_Cpp(benchmark::State& state_) {
    const std::shared_ptr<BenchTask> task = SharedTask();
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(task->_GetTaskXPhase());
    PerOp(state_);
}
BENCHMARK(BM_AcoreTaskXPhase_Cpp)->Threads(1)->Threads(4)->UseRealTime();

void BM_AcoreTaskPredicate_PyPeer(benchmark::State& state_) {
    velmor::bench::RunPeer(state_, AcoreTaskPeers(), "predicate_peer");
}
BENCHMARK(BM_AcoreTaskPredicate_PyPeer)->UseRealTime();
void BM_AcoreTaskPredicate_PyPeer4(benchmark::State& state_) {
    velmor::bench::RunPeer(state_, AcoreTaskPeers(), "predicate_peer_4");
}
BENCHMARK(BM_AcoreTaskPredicate_PyPeer4)->UseRealTime();
void BM_AcoreTaskXPhase_PyPeer(benchmark::State& state_) {
    velmor::bench::RunPeer(state_, AcoreTaskPeers(), "xphase_peer");
}
BENCHMARK(BM_AcoreTaskXPhase_PyPeer)->UseRealTime();
void BM_AcoreTaskXPhase_PyPeer4(benchmark::State& state_) {
    velmor::bench::RunPeer(state_, AcoreTaskPeers(), "xphase_peer_4");
}
BENCHMARK(BM_AcoreTaskXPhase_PyPeer4)->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
