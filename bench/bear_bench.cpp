// The request lookup on every API request's path: a SendMessage request with four
// arguments (one positional, three keywords) turned into its call record, on 1 and 4
// threads, beside the same lookup, checks and record written in Python, in the same
// run. Figures per request (per_op), over batches of kBatch. The 4-thread peer runs
// its threads inside the host, each its own batch, started behind a barrier.
#include <nanobind/nanobind.h>

#include "velmorrte/_zolng/_rfwg/bear_py.hpp"
#include "velmorrte/_zolng/_rfwg/gbindaa_py.hpp"
#include "velmorrte/module_paths.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::bench::kBatch;
using velmor::bench::PerOp;

nb::dict& Peers() {
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
class Request:
    __slots__ = ("hpN", "hpA", "hpA2")
    def __init__(self, name, args, kwargs):
        self.hpN, self.hpA, self.hpA2 = name, args, kwargs

request = Request("SendMessage", (7,), {"lblID_": 1, "clrID_": 2, "payload_": 3})

class Record:
    __slots__ = ("a", "k", "ai", "ar", "xv")
    def __init__(self, apir, apiID, args, kwargs, xv):
        self.a, self.k, self.ai, self.ar, self.xv = args, kwargs, apiID, apir, xv

class Decl:
    def __init__(self, pp, kwm, xk):
        self.pp, self.kwm, self.xk = pp, kwm, xk
        self.keys = [api for api, _ in kwm]

ids = {"SendMessage": 2002}
decls = {2002: Decl(["rcvID_"], [(k, k) for k in ("lblID_", "clrID_", "payload_")], None)}

def lookup(apir):
    api_id = ids.get(apir.hpN) if type(apir.hpN) is str else None
    if api_id is None:
        return None
    decl = decls[api_id]
    args, work, xv = tuple(apir.hpA), apir.hpA2.copy(), None
    if decl.xk is not None and decl.xk in work:
        xv = work.pop(decl.xk)
    n_a, n_k = len(args), len(work)
    if n_a + n_k > len(decl.pp) + len(decl.kwm):
        return None
    if n_a < len(decl.pp):
        missing = len(decl.pp) - n_a
        keys = list(work)[:missing]
        if keys != decl.pp[n_a:]:
            return None
        args += tuple(work.pop(k) for k in keys)
    if any(k not in decl.keys for k in work):
        return None
    impl = dict(decl.kwm)
    return Record(apir, api_id, args, {impl[k]: v for k, v in work.items()}, xv)

def lookup_peer(n):
    for _ in range(n):
        lookup(request)

def lookup_peer_4(n):
    on_4_threads(lookup_peer, n)
)");
    return peers;
}

// The same request as the peer's; the registry's logging slot filled, as at set-up.
nb::handle Request() {
    static nb::handle request = [] {
        velmor::bench::Attached attached;
        (void)nb::module_::import_(velmor::modpath::bear);
        nb::setattr(velmor::_GImpDpyClass(), "_Mlogapi", nb::module_::import_(velmor::modpath::logapi));
        return nb::handle(Peers()["request"]).inc_ref();
    }();
    return request;
}

void BM_HMGAA_SendMessage_Cpp(benchmark::State& state_) {
    const nb::handle request = Request();
    for (auto _ : state_) {
        velmor::bench::Attached attached;  // per batch: attached at the threads' start barrier, none would pass
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(velmor::_HMGAA(request));
    }
    PerOp(state_);
}
BENCHMARK(BM_HMGAA_SendMessage_Cpp)->Threads(1)->Threads(4)->UseRealTime();

void BM_HMGAA_SendMessage_PyPeer(benchmark::State& state_) {
    velmor::bench::RunPeer(state_, Peers(), "lookup_peer");
}
BENCHMARK(BM_HMGAA_SendMessage_PyPeer)->UseRealTime();

void BM_HMGAA_SendMessage_PyPeer4(benchmark::State& state_) {
    velmor::bench::RunPeer(state_, Peers(), "lookup_peer_4");
}
BENCHMARK(BM_HMGAA_SendMessage_PyPeer4)->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
