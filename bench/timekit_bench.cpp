// The hot operations of the clock and timeout types beside the Python code that does the
// same work, in the same run: a tick read, a timeout's expiry test, an alert check and a
// timeout's creation. Every figure is per operation (per_op), taken over batches of
// kBatch so the Python loop's own cost is spread as it is in a Python caller.
#include <nanobind/nanobind.h>
#include <nanobind/eval.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::bench::kBatch;
using velmor::bench::PerOp;

// The Python peers, and Python calling the framework's own types, each a function run(n).
nb::dict& Peers() {
    // A function-local static is initialised on the first call alone, so the script runs once and
    // later calls hand back the same dictionary. The expiry and alert functions build their object
    // before their loop, once per batch, with a span of 10 ** 12 ns, which is 1000 s and matches
    // CreateTimeoutSec(1000). No batch comes near that span, so the tests take the not-yet-due
    // path. Alert.check spends its first call of a batch storing the ticks, and the remaining n -
    // 1 calls compare.
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
import time
from velmorrte._zoln._rfw.fwssys.fwcore.base.gdeadline import _Timeout
from velmorrte._zoln._rfw.fwssys.fwcore.base.timekit import _TimeAlert

class Deadline:
    """What Python code writes for a timeout: a span from a monotonic start."""
    __slots__ = ("start", "span")
    def __init__(self, span_ns):
        self.start = time.monotonic_ns()
        self.span = span_ns
    def expired(self):
        return time.monotonic_ns() - self.start >= self.span

class Alert:
    __slots__ = ("ticks", "period")
    def __init__(self, period_ns):
        self.ticks = None
        self.period = period_ns
    def check(self):
        now = time.monotonic_ns()
        if self.ticks is None:
            self.ticks = now
            return False
        if now - self.ticks >= self.period:
            self.ticks = now
            return True
        return False

def tick_read_peer(n):
    read = time.monotonic_ns
    for _ in range(n):
        read()

def expiry_peer(n):
    d = Deadline(10 ** 12)
    for _ in range(n):
        d.expired()

def expiry_face(n):
    t = _Timeout.CreateTimeoutSec(1000)
    for _ in range(n):
        t.IsExpired()

def alert_peer(n):
    a = Alert(10 ** 12)
    for _ in range(n):
        a.check()

def alert_face(n):
    a = _TimeAlert(10 ** 12)
    for _ in range(n):
        a._CheckAlert()

def create_peer(n):
    for _ in range(n):
        Deadline(100_000_000)

def create_face(n):
    for _ in range(n):
        _Timeout.CreateTimeoutMS(100)
)");
    return peers;
}

// Binds the shared runner to this script's namespace. name_ has to match a def in the script
// exactly; the compiler can't check it, so a renamed function shows up only when its benchmark
// runs.
void RunPeer(benchmark::State& state_, const char* name_) {
    velmor::bench::RunPeer(state_, Peers(), name_);
}

void BM_TickRead_Cpp(benchmark::State& state_) {
    // The result is unused, so DoNotOptimize keeps the compiler from removing the read. One
    // iteration covers kBatch reads, so the library's own time column is for a batch; the figure
    // to compare is per_op.
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(velmor::_TimeKit::GetCurTicksNS());
    PerOp(state_);
}
BENCHMARK(BM_TickRead_Cpp);
void BM_TickRead_PyPeer(benchmark::State& state_) { RunPeer(state_, "tick_read_peer"); }
BENCHMARK(BM_TickRead_PyPeer);

void BM_TimeoutExpiry_Cpp(benchmark::State& state_) {
    // Made once ahead of the loop, so creation stays out of the timing. A span shorter than the
    // run would switch the measurement to the expired case partway through.
    const velmor::_Timeout timeout = *velmor::_Timeout::CreateTimeoutSec(1000);
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(timeout.IsExpired());
    PerOp(state_);
}
BENCHMARK(BM_TimeoutExpiry_Cpp);
void BM_TimeoutExpiry_PyPeer(benchmark::State& state_) { RunPeer(state_, "expiry_peer"); }
BENCHMARK(BM_TimeoutExpiry_PyPeer);
// Runs the framework's type from a Python loop: compared with the Cpp figure it shows what the
// binding and the interpreter add, compared with the PyPeer figure what a Python caller gains or
// loses.
void BM_TimeoutExpiry_PyFace(benchmark::State& state_) { RunPeer(state_, "expiry_face"); }
BENCHMARK(BM_TimeoutExpiry_PyFace);

void BM_AlertCheck_Cpp(benchmark::State& state_) {
    // The period is in nanoseconds, 1000 s as in the script. This alert serves the whole run,
    // while the script's functions make a new one for each batch.
    velmor::_TimeAlert alert(1'000'000'000'000);
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(alert._CheckAlert());
    PerOp(state_);
}
BENCHMARK(BM_AlertCheck_Cpp);
void BM_AlertCheck_PyPeer(benchmark::State& state_) { RunPeer(state_, "alert_peer"); }
BENCHMARK(BM_AlertCheck_PyPeer);
void BM_AlertCheck_PyFace(benchmark::State& state_) { RunPeer(state_, "alert_face"); }
BENCHMARK(BM_AlertCheck_PyFace);

void BM_TimeoutCreate_Cpp(benchmark::State& state_) {
    // The result is dropped on each pass, so its destruction is timed along with its creation. The
    // peer does likewise: its Deadline is freed as soon as the statement ends, and its 100_000_000
    // ns equal the 100 ms here.
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(velmor::_Timeout::CreateTimeoutMS(100));
    PerOp(state_);
}
BENCHMARK(BM_TimeoutCreate_Cpp);
void BM_TimeoutCreate_PyPeer(benchmark::State& state_) { RunPeer(state_, "create_peer"); }
BENCHMARK(BM_TimeoutCreate_PyPeer);
void BM_TimeoutCreate_PyFace(benchmark::State& state_) { RunPeer(state_, "create_face"); }
BENCHMARK(BM_TimeoutCreate_PyFace);

}  // namespace VELMOR_BENCH_FILE
}  // namespace
