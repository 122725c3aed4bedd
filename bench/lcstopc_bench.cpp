// A coordinated shutdown of 10, 100 and 1,000 tasks: the shutdown coordinator runs its
// three gates over the tasks' cease blocks while each task, on a thread of its own,
// follows its cease course polling every 20 ms (the default cease cycle), beside Python
// threads doing the same hand-over with events and the same 20 ms polls and pauses (10
// and 100 tasks).
// One shutdown per run; the fixed 20 ms pause after every block dominates both.
#include <nanobind/nanobind.h>

#include "lcmon_fakes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcstopc.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

#include <thread>
#include <vector>

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

constexpr long long kStopcPass = 13;

nb::dict& StopcPeers() {
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
import threading
import time

def shutdown_peer(n):
    """Three gates over n task threads: each gate is set for one task at a time, the
    coordinator waits for that task's answer, then pauses 20 ms."""
    gates = [[threading.Event() for _ in range(3)] for _ in range(n)]
    passed = [[threading.Event() for _ in range(3)] for _ in range(n)]
    def task(i):
        for g in range(3):
            while not gates[i][g].is_set():
                time.sleep(0.02)
            passed[i][g].set()
    threads = [threading.Thread(target=task, args=(i,)) for i in range(n)]
    for t in threads:
        t.start()
    for g in range(3):
        for i in range(n):
            gates[i][g].set()
            passed[i][g].wait(timeout=10)
            time.sleep(0.02)
    for t in threads:
        t.join(timeout=60)
)");
    return peers;
}

void BM_CoordinatedShutdown_Cpp(benchmark::State& state_) {
    const auto numTasks = static_cast<long long>(state_.range(0));
    for (auto _ : state_) {
        state_.PauseTiming();
        std::shared_ptr<velmor::_LcMonitorImpl> mon;
        std::vector<velmor::test::CeasingTask<20>> tasks;
        {
            const velmor::bench::Attached attached;  // the sheets are made by the interpreter's types
            mon = velmor::_LcMonitorImpl::Create(kStopcPass, nullptr, nullptr);
            for (long long uid = 2001; uid < 2001 + numTasks; ++uid) {
                (void)mon->_CreateTLB(std::make_shared<velmor::test::FakeLcTask>(), velmor::test::Emblem(uid),
                                      velmor::test::ValidSheet(), uid % 2 == 0);
                tasks.push_back({mon->_CreateCeaseTLB(uid, velmor::_Mutex::Create(), false)});
            }
        }
        mon->_EnableCoordinatedShutdown();
        std::vector<std::thread> threads;
        for (auto& t : tasks)
            threads.emplace_back([&t] { t.Run(); });
        state_.ResumeTiming();

        velmor::_LcStopCoordinator coordinator(mon);
        coordinator._ExecuteCoordinatedCeasingGate();
        coordinator._ExecuteCoordinatedPreShutdownGate();
        mon->_HMDivCD(velmor::_ELcSDRequest::eRShutdown);
        coordinator._ExecuteCoordinatedShutdownGate();
        mon->_StopCoordinatedShutdown();
        for (std::thread& t : threads)
            t.join();

        state_.PauseTiming();
        mon->CleanUpByOwnerRequest(kStopcPass);
        state_.ResumeTiming();
    }
}
BENCHMARK(BM_CoordinatedShutdown_Cpp)->Arg(10)->Arg(100)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_CoordinatedShutdown_PyPeer(benchmark::State& state_) {
    const velmor::bench::Attached attached;
    nb::object run = StopcPeers()["shutdown_peer"];
    for (auto _ : state_)
        run(state_.range(0));
}
// Not with 1,000 threads: their polls fight for the interpreter so hard that the peer
// takes many minutes and the machine's every core.
BENCHMARK(BM_CoordinatedShutdown_PyPeer)
    ->Arg(10)
    ->Arg(100)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace VELMOR_BENCH_FILE
}  // namespace
