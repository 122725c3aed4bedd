// The lock resources' hot paths beside the host's locks doing the same work, in the same
// run: an uncontended take and give of the mutex and of a semaphore, and a hand-shake
// between two threads over two binary semaphores (one round trip per operation). Every
// figure is per operation (per_op), taken over batches of kBatch.
#include <nanobind/nanobind.h>
#include <nanobind/eval.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

#include <thread>

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::bench::kBatch;
using velmor::bench::PerOp;

// The Python peers, and Python calling the framework's own lock resources, each run(n).
nb::dict& Peers() {
    // The reference is bound on the first call, so later calls reuse one namespace. Both
    // hand-shake functions run the same handshake() loop and differ only in the maker and the
    // unbound take and give passed in, so their figures compare lock against lock. The peer's
    // semaphores start at 0, which makes the partner's first take wait for the first give.
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
import threading
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex, _Semaphore, _BinarySemaphore

def rlock_peer(n):
    lock = threading.RLock()
    for _ in range(n):
        lock.acquire()
        lock.release()

def mutex_face(n):
    mutex = _Mutex()
    for _ in range(n):
        mutex.Take()
        mutex.Give()

def semaphore_peer(n):
    sem = threading.Semaphore(1)
    for _ in range(n):
        sem.acquire()
        sem.release()

def semaphore_face(n):
    sem = _Semaphore(1)
    for _ in range(n):
        sem.Take()
        sem.Give()

def handshake(n, make, take, give):
    ping, pong = make(), make()
    def partner():
        for _ in range(n):
            take(ping)
            give(pong)
    thread = threading.Thread(target=partner)
    thread.start()
    for _ in range(n):
        give(ping)
        take(pong)
    thread.join()

def handshake_peer(n):
    handshake(n, lambda: threading.Semaphore(0), threading.Semaphore.acquire, threading.Semaphore.release)

def handshake_face(n):
    handshake(n, _BinarySemaphore, _BinarySemaphore.Take, _BinarySemaphore.Give)
)");
    return peers;
}

// Binds this file's namespace to the shared runner. Peers() is evaluated as an argument, so the
// Python code is already built when the runner starts.
void RunPeer(benchmark::State& state_, const char* name_) {
    velmor::bench::RunPeer(state_, Peers(), name_);
}

// The mutex is made before the loop, so its creation is not timed. One operation is a take with
// its give, kBatch of them per iteration.
void BM_MutexTakeGive_Cpp(benchmark::State& state_) {
    const std::shared_ptr<velmor::_Mutex> mutex = velmor::_Mutex::Create();
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(mutex->Take());
            benchmark::DoNotOptimize(mutex->Give());
        }
    PerOp(state_);
}
BENCHMARK(BM_MutexTakeGive_Cpp);
void BM_MutexTakeGive_PyPeer(benchmark::State& state_) { RunPeer(state_, "rlock_peer"); }
BENCHMARK(BM_MutexTakeGive_PyPeer);
// Measures the same lock as the C++ case, plus the interpreter's loop and the calls through the
// binding.
void BM_MutexTakeGive_PyFace(benchmark::State& state_) { RunPeer(state_, "mutex_face"); }
BENCHMARK(BM_MutexTakeGive_PyFace);

void BM_SemaphoreTakeGive_Cpp(benchmark::State& state_) {
    // A count of 1 lets the single thread take without waiting, as in the Python peer.
    const std::shared_ptr<velmor::_Semaphore> sem = velmor::_Semaphore::Create(1);
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(sem->Take());
            benchmark::DoNotOptimize(sem->Give());
        }
    PerOp(state_);
}
BENCHMARK(BM_SemaphoreTakeGive_Cpp);
void BM_SemaphoreTakeGive_PyPeer(benchmark::State& state_) { RunPeer(state_, "semaphore_peer"); }
BENCHMARK(BM_SemaphoreTakeGive_PyPeer);
void BM_SemaphoreTakeGive_PyFace(benchmark::State& state_) { RunPeer(state_, "semaphore_face"); }
BENCHMARK(BM_SemaphoreTakeGive_PyFace);

void BM_HandShake_Cpp(benchmark::State& state_) {
    for (auto _ : state_) {
        // Made anew in each iteration, like the partner thread: their cost is timed too, but
        // spread over kBatch round trips, as in handshake().
        const auto ping = velmor::_BinarySemaphore::Create();
        const auto pong = velmor::_BinarySemaphore::Create();
        std::thread partner([&] {
            for (int i = 0; i < kBatch; ++i) {
                (void)ping->Take();
                (void)pong->Give();
            }
        });
        // Give comes before take: were both sides to take first, each would wait for the other.
        // The next ping follows only after the pong, so neither semaphore ever has two gives
        // pending.
        for (int i = 0; i < kBatch; ++i) {
            (void)ping->Give();
            (void)pong->Take();
        }
        // The partner uses ping and pong by reference, so it must end before they go out of scope.
        partner.join();
    }
    PerOp(state_);
}
// Wall time, because this thread's CPU time would miss its waits and the partner's work.
BENCHMARK(BM_HandShake_Cpp)->UseRealTime();
void BM_HandShake_PyPeer(benchmark::State& state_) { RunPeer(state_, "handshake_peer"); }
BENCHMARK(BM_HandShake_PyPeer)->UseRealTime();
void BM_HandShake_PyFace(benchmark::State& state_) { RunPeer(state_, "handshake_face"); }
BENCHMARK(BM_HandShake_PyFace)->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
