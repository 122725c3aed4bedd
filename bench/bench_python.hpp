#pragma once
// What the benchmarks with a Python peer share: the figure per operation of a batch,
// and the embedded interpreter, started once on first use and left detached, so that
// every benchmark, on any thread, attaches for itself.
#include <nanobind/nanobind.h>

#include <benchmark/benchmark.h>

namespace velmor::bench {

inline constexpr int kBatch = 1000;

// Reports the time per operation of a batch of kBatch operations per iteration.
inline void PerOp(benchmark::State& state_) {
    state_.counters["per_op"] = benchmark::Counter(kBatch, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}

// Attached to the interpreter for the scope, whether or not the thread was before;
// starts the interpreter with the build tree importable when it is not running.
class Attached {
public:
    Attached();
    ~Attached() { PyGILState_Release(gil_); }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

private:
    PyGILState_STATE gil_;
};

// A namespace with the builtins and on_4_threads(body, n) in which source_ ran, kept
// for the process. Attaches for the run; a failing source throws nanobind::python_error.
[[nodiscard]] nanobind::dict& PeerNamespace(const char* source_);

// Runs peers_[name_](kBatch) once per iteration, attached for the batch; any number
// of benchmark threads may run it.
void RunPeer(benchmark::State& state_, nanobind::dict& peers_, const char* name_);

}  // namespace velmor::bench
