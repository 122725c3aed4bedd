// The lifecycle guard's read-through queries that every task start and error check asks
// (isLcOperable, HasLcCompFRC) beside a Python guard reading the same under a
// threading.RLock, in the same run, from 1 and 4 threads.
#include <nanobind/nanobind.h>

#include "lcwarden_nullmgr.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::bench::kBatch;
using velmor::bench::PerOp;

constexpr long long kPass = 13;

nb::dict& Peers() {
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
import threading

class Guard:
    def __init__(self):
        self.lock = threading.RLock()
        self.mask = 1 | 2 | 8
        self.records = {}
    @property
    def isLcOperable(self):
        with self.lock:
            return (self.mask & 11) == 11 and self.mask < 65536
    def HasLcCompFRC(self, lcCID_, atask_=None):
        with self.lock:
            return (lcCID_, threading.get_ident()) in self.records

guard = Guard()

def operable_peer(n):
    g = guard
    for _ in range(n):
        g.isLcOperable

def frc_peer(n):
    g = guard
    for _ in range(n):
        g.HasLcCompFRC(-7512)

def operable_peer4(n):
    on_4_threads(operable_peer, n)
)");
    return peers;
}

// The process's guard, with the lifecycle manager, task manager and framework main started.
const std::shared_ptr<velmor::_LcWarden>& Guard() {
    static const std::shared_ptr<velmor::_LcWarden> guard = [] {
        const velmor::bench::Attached attached;  // the state publishes to the host
        velmor::_LcFailure::_SetLcXPhaseHistory(std::make_shared<velmor::_LcXPhaseHistory>(kPass));
        auto g = velmor::_LcWarden::_Create(kPass, std::make_shared<velmor::test::NullWardenMgr>());
        for (const velmor::_ELcCompID cid :
             {velmor::_ELcCompID::eLcDirector, velmor::_ELcCompID::eTMgr, velmor::_ELcCompID::eFwHub})
            (void)g->_GSetLcOperationalState(cid, true);
        return g;
    }();
    return guard;
}

void BM_IsLcOperable_Cpp(benchmark::State& state_) {
    const auto& g = Guard();
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(g->isLcOperable());
    PerOp(state_);
}
BENCHMARK(BM_IsLcOperable_Cpp)->Threads(1)->Threads(4)->UseRealTime();
void BM_IsLcOperable_PyPeer(benchmark::State& state_) { velmor::bench::RunPeer(state_, Peers(), "operable_peer"); }
BENCHMARK(BM_IsLcOperable_PyPeer)->UseRealTime();
// The peer's 4 threads are Python threads started inside each iteration.
void BM_IsLcOperable_PyPeer4(benchmark::State& state_) {
    constexpr int kPerThread = 25 * kBatch;
    const velmor::bench::Attached attached;
    nb::object run = Peers()["operable_peer4"];
    for (auto _ : state_)
        run(kPerThread);
    state_.counters["per_op"] = benchmark::Counter(
        4.0 * kPerThread, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IsLcOperable_PyPeer4)->UseRealTime();

// HasLcCompFRC asks the calling thread's host identity: run attached, as callers do.
void BM_HasLcCompFRC_Cpp(benchmark::State& state_) {
    const auto& g = Guard();
    const velmor::bench::Attached attached;
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(g->HasLcCompFRC(velmor::_ELcCompID::eFwHub));
    PerOp(state_);
}
BENCHMARK(BM_HasLcCompFRC_Cpp)->UseRealTime();
void BM_HasLcCompFRC_PyPeer(benchmark::State& state_) { velmor::bench::RunPeer(state_, Peers(), "frc_peer"); }
BENCHMARK(BM_HasLcCompFRC_PyPeer)->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
