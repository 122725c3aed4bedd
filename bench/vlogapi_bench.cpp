// The plain logging's two common cases beside the host's logging doing the same work in
// the same run: a line that release mode drops (an unforced info line; the host's peer is
// a disabled logger's info call), and an error report printed as one line to a null sink
// (the host's peer formats and writes one error record through a stream handler).
#include <nanobind/nanobind.h>
#include <nanobind/eval.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::bench::Attached;
using velmor::bench::kBatch;
using velmor::bench::PerOp;

// The peers, each a function run(n), and the null sink that stands in for the console.
nb::dict& Peers() {
    static nb::dict* peers = [] {
        Attached attached;
        (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.logging.logapi");
        auto* ns = new nb::dict();
        (*ns)["__builtins__"] = nb::module_::import_("builtins");
        nb::exec(R"(
import logging, os
sink = open(os.devnull, "w")

quiet = logging.getLogger("velmor.bench.quiet")
quiet.setLevel(logging.WARNING)
quiet.propagate = False

loud = logging.getLogger("velmor.bench.loud")
loud.setLevel(logging.ERROR)
loud.propagate = False
handler = logging.StreamHandler(sink)
handler.setFormatter(logging.Formatter("[%(asctime)s.%(msecs)03d] %(levelname)s: %(message)s", "%H:%M:%S"))
loud.addHandler(handler)

def dropped_peer(n):
    for _ in range(n):
        quiet.info("a log line of an ordinary length")

def printed_peer(n):
    for _ in range(n):
        loud.error("Internal check failed with error code -10470.")
)",
                 *ns);
        return ns;
    }();
    return *peers;
}

// Plain lines go to the interpreter's sys.stdout; the null sink takes them.
class NullStdout {
public:
    NullStdout() : saved_(Sys().attr("stdout")) { Sys().attr("stdout") = Peers()["sink"]; }
    ~NullStdout() { Sys().attr("stdout") = saved_; }
    NullStdout(const NullStdout&) = delete;
    NullStdout& operator=(const NullStdout&) = delete;

private:
    static nb::module_ Sys() { return nb::module_::import_("sys"); }
    nb::object saved_;
};

void RunPeer(benchmark::State& state_, const char* name_) {
    (void)Peers();
    Attached attached;
    nb::object run = Peers()[name_];
    for (auto _ : state_)
        run(kBatch);
    PerOp(state_);
}

void BM_PlainLineDropped_Cpp(benchmark::State& state_) {
    (void)Peers();
    const velmor::_LogValue msg("a log line of an ordinary length");
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i)
            velmor::vlogapi::_LogInfo(msg);
    PerOp(state_);
}
BENCHMARK(BM_PlainLineDropped_Cpp)->Threads(1)->Threads(4);
void BM_PlainLineDropped_PyPeer(benchmark::State& state_) { RunPeer(state_, "dropped_peer"); }
BENCHMARK(BM_PlainLineDropped_PyPeer);

void BM_ErrorReportPrinted_Cpp(benchmark::State& state_) {
    (void)Peers();
    Attached attached;
    NullStdout sink;
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i)
            velmor::logapi::_LogErrorEC(velmor::_EFwErrorCode::VFE_00470);
    PerOp(state_);
}
BENCHMARK(BM_ErrorReportPrinted_Cpp);
void BM_ErrorReportPrinted_PyPeer(benchmark::State& state_) { RunPeer(state_, "printed_peer"); }
BENCHMARK(BM_ErrorReportPrinted_PyPeer);

}  // namespace VELMOR_BENCH_FILE
}  // namespace
