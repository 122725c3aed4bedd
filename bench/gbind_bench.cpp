// The API payload of a send beside the host's own way, in the same run: _HMCP builds the
// payload object around a small dictionary, which is pickled and read back (the way a
// copied message carries it) and one parameter read. The peer pickles and reads back the
// dictionary alone. Time per operation of each.
#include <nanobind/nanobind.h>

#include "velmorrte/_zolng/_rfwg/gbind_py.hpp"
#include "velmorrte/_zolng/_rfwg/gbindaa_py.hpp"
#include "velmorrte/_zolng/_rfwg/gbindad_py.hpp"
#include "velmorrte/module_paths.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using namespace velmor;

nb::dict& Peers() {
    static nb::dict& peers = bench::PeerNamespace(R"(
PAYLOAD = {"a": 1, "b": "text", "c": [1, 2, 3]}

def pickle_peer(n):
    for _ in range(n):
        pickle.loads(pickle.dumps(PAYLOAD, pickle.HIGHEST_PROTOCOL))["a"]
)");
    return peers;
}

// The payload slot as the first registry stage fills it (the stage also needs
// deliverables that may not be built in this tree).
void ProvidePayloadSlot() {
    static const bool provided = [] {
        bench::Attached attached;
        (void)nb::module_::import_(modpath::gbind);
        nb::setattr(_GImpDpyClass(), "_CXPayload", _XPayloadClass());
        return true;
    }();
    (void)provided;
}

void BM_PayloadMadeAndCopied_Cpp(benchmark::State& state_) {
    ProvidePayloadSlot();
    bench::Attached attached;
    const nb::object payload = Peers()["PAYLOAD"];
    const nb::module_ pickle = nb::module_::import_("pickle");
    const nb::object dumps = pickle.attr("dumps");
    const nb::object loads = pickle.attr("loads");
    const nb::object highest = pickle.attr("HIGHEST_PROTOCOL");
    const nb::str key("a");
    for (auto _ : state_) {
        for (int i = 0; i < bench::kBatch; ++i) {
            const nb::object made = _GbindMakePayload(payload, nb::bool_(false));
            const nb::object copy = loads(dumps(made, highest));
            benchmark::DoNotOptimize(copy.attr("GetParameter")(key));
        }
    }
    bench::PerOp(state_);
}
BENCHMARK(BM_PayloadMadeAndCopied_Cpp)->UseRealTime();

void BM_PayloadMadeAndCopied_Python(benchmark::State& state_) {
    bench::RunPeer(state_, Peers(), "pickle_peer");
    bench::PerOp(state_);
}
BENCHMARK(BM_PayloadMadeAndCopied_Python)->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
