// The framework queue's hot path beside the host's queue.Queue, in the same run: a
// producer and a consumer thread of Python moving 200,000 items through a queue of 200
// (items per second), and PushNowait + PopNowait from C++ on one thread and on two.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo_py.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::bench::kBatch;
using velmor::bench::PerOp;

constexpr int kItems = 200000;

nb::dict& Peers() {
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
import queue
import threading
import time
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.fwfifo import _FwFifo

def move(n, push, pop):
    def produce():
        for i in range(n):
            while not push(i):
                time.sleep(0)
    producer = threading.Thread(target=produce)
    producer.start()
    for _ in range(n):
        while pop() is None:
            time.sleep(0)
    producer.join()

def fifo_face(n):
    q = _FwFifo.CreateInstance(maxSize_=200)
    move(n, q.PushNowait, q.PopNowait)
    q.CleanUp()

def queue_peer(n):
    q = queue.Queue(200)
    def put(i):
        q.put(i)
        return True
    move(n, put, q.get)
)");
    return peers;
}

void RunItems(benchmark::State& state_, const char* name_) {
    velmor::bench::Attached attached;
    nb::object run = Peers()[name_];
    for (auto _ : state_)
        run(kItems);
    state_.counters["items_per_s"] =
        benchmark::Counter(kItems, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ProducerConsumer_PyFace(benchmark::State& state_) { RunItems(state_, "fifo_face"); }
BENCHMARK(BM_ProducerConsumer_PyFace)->UseRealTime()->Iterations(3);
void BM_ProducerConsumer_PyPeer(benchmark::State& state_) { RunItems(state_, "queue_peer"); }
BENCHMARK(BM_ProducerConsumer_PyPeer)->UseRealTime()->Iterations(3);

// One queue for every thread and run, kept for the process. Each thread pushes before
// it pops, so no pop finds the queue empty and it ends every run empty again; references
// only move, so no count changes while the threads run detached.
velmor::_FwFifo& SharedQueue() {
    static velmor::_FwFifo& q = []() -> velmor::_FwFifo& {
        velmor::bench::Attached attached;
        auto* kept = new std::shared_ptr<velmor::_FwFifo>(velmor::_FwFifo::CreateInstance());
        return **kept;
    }();
    return q;
}

void BM_PushPopNowait_Cpp(benchmark::State& state_) {
    velmor::_FwFifo& q = SharedQueue();
    nb::object mine;
    {
        velmor::bench::Attached attached;
        mine = nb::int_(state_.thread_index());
    }
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(q.PushNowait(std::move(mine)));
            mine = q.PopNowait();
        }
    PerOp(state_);
    velmor::bench::Attached attached;
    mine.reset();
}
BENCHMARK(BM_PushPopNowait_Cpp)->Threads(1)->Threads(2)->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
