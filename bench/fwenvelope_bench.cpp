// A framework message from sender to receiver beside the host's own way, in the same
// run: a sender thread builds a message against two published task emblems with a
// copied payload, dumps it and pushes the dump into a bounded queue of 200; a receiver
// thread pops, restores, reads the payload and cleans its copy up, both loops in C++.
// The peer: queue.Queue(200) carrying pickle.dumps of the same dictionary. Messages per
// second of each and their ratio.
#include <nanobind/nanobind.h>

#include "emblem_table_mgr.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelope_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using namespace velmor;

constexpr int kMessages = 20000;
constexpr long long kSender = 1002;
constexpr long long kReceiver = 1003;

nb::dict& Peers() {
    static nb::dict& peers = bench::PeerNamespace(R"(
import pickle
import queue
import threading

PAYLOAD = {"a": 1, "b": "text", "c": [1, 2, 3]}

def queue_peer(n):
    q = queue.Queue(200)
    def send():
        for _ in range(n):
            q.put(pickle.dumps(PAYLOAD, pickle.HIGHEST_PROTOCOL))
    sender = threading.Thread(target=send)
    sender.start()
    for _ in range(n):
        d = pickle.loads(q.get())
        d["a"], d["b"], d["c"]
    sender.join()
)");
    return peers;
}

// Publishes the two emblems once for the process; the sender's is the current task.
void PublishManager() {
    static const bool published = [] {
        bench::Attached attached;
        (void)nb::module_::import_(modpath::fwenvelope);
        (void)nb::module_::import_(modpath::fwfifo);
        auto mgr = std::make_shared<test::EmblemTableMgr>();
        (void)mgr->Add({"Sender", kSender, true, true}, true);
        (void)mgr->Add({"Receiver", kReceiver, true, false});
        _SetTTaskDirector(mgr);
        return true;
    }();
    (void)published;
}

// Gives the interpreter to the other thread while this one waits for room or an element.
void Yield() {
    _DetachScope detached;
    std::this_thread::yield();
}

void Send(_FwFifo& q_, PyObject* payload_) {
    bench::Attached attached;
    for (int i = 0; i < kMessages; ++i) {
        const std::shared_ptr<_FwEnvelope> msg = _FwEnvelope::CreateMessage(_EMessagePeer::ePDontCare, _MsgID::Int(kReceiver));
        (void)msg->AttachPayload(std::make_shared<_FwCargo>(nb::handle(payload_), false));
        nb::object dump = _SerializeFwMsg(msg);
        msg->CleanUp();
        while (!q_.PushNowait(dump))
            Yield();
    }
}

void Receive(_FwFifo& q_) {
    bench::Attached attached;
    const nb::str keys[] = {nb::str("a"), nb::str("b"), nb::str("c")};
    for (int i = 0; i < kMessages; ++i) {
        nb::object dump = q_.PopNowait();
        while (!dump.is_valid() || dump.is_none()) {
            Yield();
            dump = q_.PopNowait();
        }
        const std::shared_ptr<_FwEnvelope> copy = _RestoreFwMsg(dump);
        for (const nb::str& key : keys)
            benchmark::DoNotOptimize(copy->payload()->GetParameter(key));
        copy->CleanUp();
    }
}

double CppRun() {
    std::shared_ptr<_FwFifo> q;
    nb::object payload;  // null until attached: an empty dict would need the interpreter
    {
        bench::Attached attached;
        nb::handle size = PyLong_FromLong(200);
        q = _FwFifo::CreateInstance(size);
        size.dec_ref();
        payload = Peers()["PAYLOAD"];
    }
    const auto start = std::chrono::steady_clock::now();
    std::thread sender(Send, std::ref(*q), payload.ptr());
    std::thread receiver(Receive, std::ref(*q));
    sender.join();
    receiver.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    bench::Attached attached;
    q->CleanUp();
    q.reset();
    payload.reset();
    return kMessages / took.count();
}

double PeerRun() {
    bench::Attached attached;
    nb::object run = Peers()["queue_peer"];
    const auto start = std::chrono::steady_clock::now();
    run(kMessages);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return kMessages / took.count();
}

void BM_MessageSenderToReceiver(benchmark::State& state_) {
    PublishManager();
    double ours = 0;
    double peer = 0;
    for (auto _ : state_) {
        ours += CppRun();
        peer += PeerRun();
    }
    const double runs = static_cast<double>(state_.iterations());
    state_.counters["ours_msg_per_s"] = ours / runs;
    state_.counters["peer_msg_per_s"] = peer / runs;
    state_.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_MessageSenderToReceiver)->UseRealTime()->Iterations(3);

}  // namespace VELMOR_BENCH_FILE
}  // namespace
