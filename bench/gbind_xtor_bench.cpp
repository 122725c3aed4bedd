// One API request through the executor (lookup, dispatch through the registry slot,
// record cleared) beside the same implementation called directly from Python, in the
// same run: GetDefaultRunPhaseFrequencyMS, and SendMessage with a small payload to a
// refused receiver (no framework runs, so the message API answers 0). The difference
// is what the gate adds per request. Figures per request (per_op), over kBatch.
#include <nanobind/nanobind.h>

#include "velmorrte/_zolng/_rfwg/gbind_xtor_py.hpp"
#include "velmorrte/module_paths.hpp"

#include <benchmark/benchmark.h>

#include <string>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::bench::kBatch;
using velmor::bench::PerOp;

nb::dict& Peers() {
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
import importlib
gbindae = importlib.import_module("velmorrte._zolng._rfwg.gbindae")
if not hasattr(gbindae, "_XTaskConfig"):  # until the task configuration lands
    class _XTaskConfig:
        @staticmethod
        def GetDefaultRunPhaseFrequencyMS():
            return 100
    gbindae._XTaskConfig = _XTaskConfig
from velmorrte._zolng._rfwg.gbind import _EDepInjCmd, _GII, _HCAAFH
from velmorfe.fwapi import ApiRequest
assert _HCAAFH._DepInjection(_EDepInjCmd.eFinalize)
xtor = _HCAAFH._HMAI()
frequency = ApiRequest("GetDefaultRunPhaseFrequencyMS")
send = ApiRequest("SendMessage", (4242, 7), {"payload_": {"a": 1}})
assert xtor(frequency) == 100 and xtor(send) == 0

def frequency_direct(n):
    for _ in range(n):
        _GII._CXTaskConfig.GetDefaultRunPhaseFrequencyMS()

def frequency_xtor(n):
    for _ in range(n):
        xtor(frequency)

def send_direct(n):
    for _ in range(n):
        _GII._CXMsgDirectorImpl._SendXMsg(4242, 7, payload_={"a": 1})

def send_xtor(n):
    for _ in range(n):
        xtor(send)
)");
    return peers;
}

void XtorFromCpp(benchmark::State& state_, const char* request_) {
    nb::handle request;
    {
        velmor::bench::Attached attached;
        request = nb::handle(Peers()[request_]).inc_ref();  // kept for the process, as the peers are
    }
    for (auto _ : state_) {
        velmor::bench::Attached attached;
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(velmor::_HMAIF(request));
    }
    PerOp(state_);
}

// One request kind: the request's name among the peers, and its two Python peers.
struct XtorCase {
    const char* name;
    const char* request;
    const char* fromPython;
    const char* direct;
};
constexpr XtorCase kXtorCases[] = {{"Frequency", "frequency", "frequency_xtor", "frequency_direct"},
                                   {"Send", "send", "send_xtor", "send_direct"}};

[[maybe_unused]] const bool xtorRegistered = [] {
    for (const XtorCase& c : kXtorCases) {
        const std::string base = std::string("BM_Xtor_") + c.name;
        benchmark::RegisterBenchmark((base + "_Cpp").c_str(), [c](benchmark::State& s) { XtorFromCpp(s, c.request); })
            ->UseRealTime();
        benchmark::RegisterBenchmark((base + "_FromPython").c_str(),
                                     [c](benchmark::State& s) { velmor::bench::RunPeer(s, Peers(), c.fromPython); })
            ->UseRealTime();
        benchmark::RegisterBenchmark((base + "_DirectPeer").c_str(),
                                     [c](benchmark::State& s) { velmor::bench::RunPeer(s, Peers(), c.direct); })
            ->UseRealTime();
    }
    return true;
}();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
