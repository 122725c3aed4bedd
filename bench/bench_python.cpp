#include "bench_python.hpp"

#include <nanobind/eval.h>

#include <mutex>

namespace nb = nanobind;

namespace velmor::bench {
namespace {
namespace VELMOR_BENCH_FILE {

void StartPython() {
    static std::once_flag started;
    std::call_once(started, [] {
        if (Py_IsInitialized() != 0)
            return;
        Py_InitializeEx(0);
        nb::module_::import_("sys").attr("path").attr("insert")(0, VELMOR_PY_DIR);
        (void)PyEval_SaveThread();  // benchmarks attach for themselves
    });
}

}  // namespace VELMOR_BENCH_FILE
}  // namespace

Attached::Attached() : gil_((VELMOR_BENCH_FILE::StartPython(), PyGILState_Ensure())) {}

// What every peer may use: on_4_threads(body, n) runs body(n) on 4 threads started
// together; Msg and Dispatcher, a message double and a dispatcher double that rebuilds
// it from its pickled id, for peers that drive a runnable's message processing.
constexpr const char* kPeerPrelude = R"(
import pickle
import threading

def on_4_threads(body, n):
    start = threading.Barrier(4)
    def run():
        start.wait()
        body(n)
    threads = [threading.Thread(target=run) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

class Msg:
    __slots__ = ("uniqueID", "isVmoMsg", "payload")
    def __init__(self, uid):
        self.uniqueID, self.isVmoMsg, self.payload = uid, False, None
    def AttachPayload(self, payload_=None):
        return self.payload
    def CleanUp(self):
        self.payload = None

class Dispatcher:
    def _DeserializeMsg(self, bXMsg_, msgUID_, msgDump_, pldDump_=None, bCustomPL_=None, customDesCB_=None):
        return Msg(pickle.loads(msgDump_))
)";

nb::dict& PeerNamespace(const char* source_) {
    Attached attached;
    auto* ns = new nb::dict();  // kept: the peers live as long as the benchmarks
    (*ns)["__builtins__"] = nb::module_::import_("builtins");
    nb::exec(nb::str(kPeerPrelude), *ns);
    nb::exec(nb::str(source_), *ns);
    return *ns;
}

void RunPeer(benchmark::State& state_, nb::dict& peers_, const char* name_) {
    nb::handle run;
    {
        Attached attached;
        run = nb::handle(peers_[name_]);  // the namespace keeps it for the process
    }
    // Attached per batch only: a benchmark's threads meet at a barrier, where an
    // attached thread would keep the others out.
    for (auto _ : state_) {
        Attached attached;
        (void)run(kBatch);
    }
    PerOp(state_);
}

}  // namespace velmor::bench
