// The lifecycle monitor's hot paths beside the Python code doing the same work, in the
// same run: one supervision pass over 1,000 registered blocks against a Python loop
// reading the same values from 1,000 objects (per block), and the coordinated-shutdown
// predicate every task reads each cycle against an attribute read under a
// threading.Lock (per read), from 1 and 4 threads.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::bench::kBatch;
using velmor::bench::PerOp;

constexpr long long kPass = 11;

nb::dict& Peers() {
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
import threading

class Block:
    __slots__ = ("isValid", "isCleanedUp", "isFwHub", "isXTaskTLB", "isTerminatedAfterStart", "isRunning",
                 "aliveCounter")
    def __init__(self, i):
        self.isValid = True
        self.isCleanedUp = False
        self.isFwHub = False
        self.isXTaskTLB = i % 2 == 0
        self.isTerminatedAfterStart = False
        self.isRunning = True
        self.aliveCounter = i

blocks = [Block(i) for i in range(1000)]

def update_peer(n):
    nt = nrt = nxt = nrxt = 0
    for b in blocks[:n]:
        if not b.isValid or b.isCleanedUp or b.isFwHub or b.isTerminatedAfterStart:
            continue
        _ = b.aliveCounter
        nt += 1
        if b.isXTaskTLB:
            nxt += 1
        if b.isRunning:
            nrt += 1
            if b.isXTaskTLB:
                nrxt += 1
    return nt, nrt, nxt, nrxt

class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.enabled = False
    @property
    def isCsdsEnabled(self):
        with self.lock:
            return self.enabled

state = State()

def enabled_peer(n):
    s = state
    for _ in range(n):
        s.isCsdsEnabled

def enabled_peer4(n):
    """The same reads from 4 threads at once, n each, started together."""
    start = threading.Barrier(4)
    def body():
        start.wait(timeout=10)
        enabled_peer(n)
    threads = [threading.Thread(target=body) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
)");
    return peers;
}

// A task object the blocks hold; never finished here.
struct BenchTask final : velmor::_ILcTLBTask {
    [[nodiscard]] bool isValid() const override { return true; }
    void CleanUp() override {}
};

struct MonitoredBlocks {
    std::shared_ptr<velmor::_LcMonitorImpl> mon;
    std::shared_ptr<velmor::_LcTLB> first;
};

MonitoredBlocks MonitorWithBlocks() {
    const velmor::bench::Attached attached;  // the sheets are made by the interpreter's types
    MonitoredBlocks m{velmor::_LcMonitorImpl::Create(kPass, std::make_shared<velmor::_HCLZ>(), nullptr), nullptr};
    for (int i = 0; i < kBatch; ++i) {
        const auto tlb = m.mon->_CreateTLB(std::make_shared<BenchTask>(),
                                           velmor::_LcTLBEmblem{1002 + i, "Task", -1, false},
                                           velmor::_TaskXSheet::Create({}), i % 2 == 0);
        tlb->lcDynamicTLB()->_SetTaskState(velmor::_ELcTLBTaskState::eRunning);
        if (!m.first)
            m.first = tlb;
    }
    return m;
}

// A full pass, as the peer's loop makes one: each follows a change (the first block's run
// state flips); the quiet pass follows none.
void UpdatePass(benchmark::State& state_, bool bChanged_) {
    const MonitoredBlocks m = MonitorWithBlocks();
    velmor::_TlbSummary sum;
    bool running = true;
    for (auto _ : state_) {
        if (bChanged_) {
            running = !running;
            m.first->lcDynamicTLB()->_SetTaskState(running ? velmor::_ELcTLBTaskState::eRunning
                                                           : velmor::_ELcTLBTaskState::eNotStarted);
        }
        m.mon->_Update(&sum);
    }
    PerOp(state_);
    m.mon->CleanUpByOwnerRequest(kPass);
}
void BM_UpdatePass_Cpp(benchmark::State& state_) { UpdatePass(state_, true); }
BENCHMARK(BM_UpdatePass_Cpp);
void BM_UpdatePassQuiet_Cpp(benchmark::State& state_) { UpdatePass(state_, false); }
BENCHMARK(BM_UpdatePassQuiet_Cpp);
void BM_UpdatePass_PyPeer(benchmark::State& state_) { velmor::bench::RunPeer(state_, Peers(), "update_peer"); }
BENCHMARK(BM_UpdatePass_PyPeer);

void BM_IsCsdsEnabled_Cpp(benchmark::State& state_) {
    static const auto mon = velmor::_LcMonitorImpl::Create(kPass, std::make_shared<velmor::_HCLZ>(), nullptr);
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(mon->_isCsdsEnabled());
    PerOp(state_);
}
BENCHMARK(BM_IsCsdsEnabled_Cpp)->Threads(1)->Threads(4)->UseRealTime();
void BM_IsCsdsEnabled_PyPeer(benchmark::State& state_) { velmor::bench::RunPeer(state_, Peers(), "enabled_peer"); }
BENCHMARK(BM_IsCsdsEnabled_PyPeer)->UseRealTime();
// The peer's 4 threads are Python threads started inside each iteration (a benchmark
// thread would wait for the others at its barrier while attached); each reads often
// enough that their start hardly counts.
void BM_IsCsdsEnabled_PyPeer4(benchmark::State& state_) {
    constexpr int kPerThread = 25 * kBatch;
    const velmor::bench::Attached attached;
    nb::object run = Peers()["enabled_peer4"];
    for (auto _ : state_)
        run(kPerThread);
    state_.counters["per_op"] = benchmark::Counter(
        4.0 * kPerThread, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IsCsdsEnabled_PyPeer4)->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
