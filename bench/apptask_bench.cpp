// One application message handed over by _AppTask._SendXMsg from a running task (a
// thread-kind driver, parked in its run phase) to a queued one, through the task
// manager, the sender's connection and driver and the dispatcher into the receiver's
// external queue; 1 and 4 senders at once, each with its own task. The receiver's run
// loop drains its queue meanwhile; every kDrainEvery sends a sender waits, untimed,
// until it has caught up, so no send meets a full queue. The peer: a put of the
// pickled message's values into a queue.Queue that a consumer thread drains, with the
// same pauses.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using namespace velmor;

constexpr int kSenders = 4;
constexpr int kDrainEvery = 25;  // the sends of one timed batch, between two untimed catch-ups
constexpr auto kDrainBound = std::chrono::seconds(5);    // a receiver that falls this far behind has stopped
constexpr auto kDrainPoll = std::chrono::microseconds(200);

constexpr const char* kChainSource = R"(
import queue
import sys
sys.path.insert(0, TESTS_DIR)
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidir import _FwApiDirector
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidirap import _FwApiDirectorAP as AP
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.afwfacility import _AbsFwService
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svcdisp import _SvcDispatcher
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskdirector, taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskconn import _AppTaskConn
from apptaskpeers import KEY, Delegate
from test_apptask_chain import Job, Provider, agent_of, message
from test_svcdisp import DrivingTask
from test_taskdirectorimpl_coretask import TDI, OperableDelegate

AP._APSetFwApiDirector(_FwApiDirector(4711), threading.RLock())
taskkit._AutoEnclosedThreadsBag._DepInjection(_EDepInjCmd.eInject)
TDI._ClsDepInjection(_EDepInjCmd.eInject)
MGR = taskdirector._TaskDirector()
MGR._InjectLcDelegate(OperableDelegate())
_AppTaskConn._SetPRFC(KEY, Provider(Delegate(tm=MGR)))
_AbsFwService._CFwsTable._InitTable()
DISP = _SvcDispatcher._GetInstance(bCreate_=True)
DISP._AbsRunnable__ft = DrivingTask()

received = [0]

def count(xmsg_):
    received[0] += 1
    return True

def received_n():
    return received[0]

RX = Job(runs=[True])
RX.ProcessExternalMessage = count
RXA = agent_of(RX, runPhaseFrequencyMS=1, isExternalQueueEnabled=True)
assert RXA.Start() and RX.ran.wait(5)
PARKED = threading.Event()  # never set: the senders run for the process
SENDERS, MSGS = [], []
for _ in range(SENDERS_N):
    job = Job(gate=PARKED)
    agent = agent_of(job)
    assert agent.Start() and job.ran.wait(5)
    SENDERS.append(agent)
    MSGS.append(message(agent.taskUID, RXA.taskUID))

# The peer: the same values, pickled, through a queue.Queue and a consumer thread.
PQ = queue.Queue()
peer_received = [0]

def consume():
    while True:
        pickle.loads(PQ.get())
        peer_received[0] += 1

def peer_received_n():
    return peer_received[0]

threading.Thread(target=consume, daemon=True).start()

def peer_put(i):
    m = MSGS[i]
    PQ.put(pickle.dumps((m.uniqueID, 7, SENDERS[i].taskUID, RXA.taskUID, None)))
)";

nb::dict& Peers() {
    static const std::string source = std::string("TESTS_DIR = r'") + VELMOR_TESTS_PY_DIR + "'\nSENDERS_N = " +
                                      std::to_string(kSenders) + "\n" + kChainSource;
    static nb::dict& peers = bench::PeerNamespace(source.c_str());
    return peers;
}

// Waits, detached, until the receiver counted in counter_ has taken every message
// sent so far; false after kDrainBound.
bool AwaitDrained(nb::handle counter_, long long sent_) {
    const auto deadline = std::chrono::steady_clock::now() + kDrainBound;
    for (;;) {
        {
            bench::Attached attached;
            if (nb::cast<long long>(counter_()) >= sent_)
                return true;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kDrainPoll);
    }
}

// The loop both benchmarks share: a batch of kDrainEvery sends send_(i) per iteration,
// attached for the batch, then the untimed catch-up.
template <class Send>
void SendLoop(benchmark::State& state_, const char* counter_, std::atomic<long long>& sent_, Send send_) {
    nb::handle counter;
    {
        bench::Attached attached;
        counter = nb::handle(Peers()[counter_]);
    }
    const int i = state_.thread_index();
    for (auto _ : state_) {
        bool sent = true;
        {
            bench::Attached attached;
            for (int k = 0; k < kDrainEvery && sent; ++k)
                sent = send_(i);
        }
        if (!sent) {
            state_.SkipWithError("a send was refused");
            break;
        }
        state_.PauseTiming();
        const bool drained = AwaitDrained(counter, sent_.fetch_add(kDrainEvery, std::memory_order_relaxed) + kDrainEvery);
        state_.ResumeTiming();
        if (!drained) {
            state_.SkipWithError("the receiver stopped taking messages");
            break;
        }
    }
    state_.counters["per_op"] =
        benchmark::Counter(kDrainEvery, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::atomic<long long> sentToTask{0};
std::atomic<long long> sentToPeer{0};

void BM_AppTaskSendXMsg(benchmark::State& state_) {
    nb::handle senders;
    nb::handle msgs;
    {
        bench::Attached attached;
        senders = nb::handle(Peers()["SENDERS"]);  // the namespace keeps them for the process
        msgs = nb::handle(Peers()["MSGS"]);
    }
    SendLoop(state_, "received_n", sentToTask, [&](int i_) {
        return _AppTaskSendXMsg(senders[i_], msgs[i_]).is(nb::handle(Py_True));
    });
}
BENCHMARK(BM_AppTaskSendXMsg)->Threads(1)->Threads(kSenders)->UseRealTime();

void BM_AppTaskSendXMsg_PyPeer(benchmark::State& state_) {
    nb::handle put;
    {
        bench::Attached attached;
        put = nb::handle(Peers()["peer_put"]);
    }
    SendLoop(state_, "peer_received_n", sentToPeer, [&](int i_) {
        (void)put(i_);
        return true;
    });
}
BENCHMARK(BM_AppTaskSendXMsg_PyPeer)->Threads(1)->Threads(kSenders)->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
