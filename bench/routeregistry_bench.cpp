// The dispatcher's question to its registry, _GetAllDispatchTargets, over 1, 100 and
// 1,000 registrations (one default filter per agent) for a header to one task, beside
// a Python loop doing the same matching over as many registrations in the same run.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routeregistry.hpp"

#include <benchmark/benchmark.h>

#include "../tests/cpp/concurrency/route_fakes.hpp"
#include "bench_python.hpp"

#include <memory>
#include <vector>

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

// The peer script repeats this number as a literal, so both have to change together for the two
// sides to match the same ids.
constexpr long long kFirstAppTask = 501003;

nb::dict& Peers() {
    // Like the C++ side, the peer asks for the last registration, so the loop passes over every
    // row before it finds its one match. The registrations are built once per call, not once per
    // look-up.
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
DONT_CARE = -500

class Reg:
    __slots__ = ("operating", "receiver", "agent")
    def __init__(self, receiver):
        self.operating, self.receiver, self.agent = True, receiver, object()

def targets(regs, hdr_receiver, hdr_sender):
    found = []
    for r in regs:
        if not r.operating:
            continue
        if r.receiver != hdr_receiver and r.receiver != DONT_CARE and hdr_receiver != DONT_CARE:
            continue
        if r.agent not in found:
            found.append(r.agent)
    return found or None

def lookup_peer(n, count):
    regs = [Reg(501003 + i) for i in range(count)]
    receiver = 501003 + count - 1
    for _ in range(n):
        targets(regs, receiver, 1002)
)");
    return peers;
}

void BM_GetAllDispatchTargets(benchmark::State& state_) {
    using namespace velmor;
    const auto count = static_cast<int>(state_.range(0));
    _DispatchRegistry registry(true);
    std::vector<std::shared_ptr<test::FakeAgent>> agents;
    // Only the receiver id is set in each filter, so it alone decides the match. The vector keeps
    // a reference to each agent for the whole measurement.
    for (int i = 0; i < count; ++i) {
        agents.push_back(std::make_shared<test::FakeAgent>(kFirstAppTask + i));
        (void)registry._InsertDispatchFilter(
            _DispatchFilter::_CreateDefaultDispatchFilter({}, {}, {}, {}, {}, _MsgID::Int(kFirstAppTask + i)), agents.back());
    }
    test::FakeHeader::Ids ids;
    ids.senderID = _MsgID::Int(1002);
    // Addresses the last agent: with 100 registrations the ids run from 501003 to 501102, and the
    // header names 501102.
    ids.receiverID = _MsgID::Int(kFirstAppTask + count - 1);
    const test::FakeHeader header(ids);
    for (auto _ : state_)
        benchmark::DoNotOptimize(registry._GetAllDispatchTargets(&header));
    registry.CleanUp();
}
BENCHMARK(BM_GetAllDispatchTargets)->Arg(1)->Arg(100)->Arg(1000);

void BM_GetAllDispatchTargets_PyPeer(benchmark::State& state_) {
    velmor::bench::Attached attached;
    nb::object run = Peers()["lookup_peer"];
    // One iteration here is kBatch look-ups, while the C++ loop does one, so compare that time
    // with this benchmark's per_op figure.
    for (auto _ : state_)
        run(velmor::bench::kBatch, state_.range(0));
    velmor::bench::PerOp(state_);
}
BENCHMARK(BM_GetAllDispatchTargets_PyPeer)->Arg(1)->Arg(100)->Arg(1000);

}  // namespace VELMOR_BENCH_FILE
}  // namespace
