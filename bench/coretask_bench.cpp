// The framework task's hot paths beside Python's own threads doing the same work in the
// same run: create, start and join a task whose run hook returns once, against a bare
// threading.Thread; messages pushed with _PushMessage from another thread into a running
// message-driven task, against a queue.Queue producer and consumer; the round trip of a
// message between two message-driven tasks (median and p99), against two threads with
// queue.SimpleQueue; and the CPU that 100 idle message-driven tasks spend waiting,
// against 100 threads blocked on queue.SimpleQueue. Both sides rebuild with pickle.
#include <nanobind/nanobind.h>

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

#include <string>

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {


// Each function that a benchmark below calls by name takes its own repeat count, keeps its own
// clock and returns finished figures: a float, or a (median, p99) tuple from the ping-pong pair.
// Set-up that should not count, such as starting the receiver, therefore stays outside the clock,
// which timing the whole call from C++ could not do. Ours and peer must keep the same return shape
// and unit, since RunMeasured reads both the same way. A failed assert leaves the call as a Python
// exception rather than as a figure.
const char* const kCoreTaskPeers = R"(
import pickle
import queue
import statistics
import threading
import time
from velmorrte._zoln._rfw.fwssys.fwcore.base.gdeadline import _Timeout
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _BinarySemaphore
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.coretask import _CoreTask
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.coretaskprf import _CoreTaskProfile as P
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet import _TaskXSheet
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ILcDelegate
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as XC

RIGHTS = {P._ATTR_KEY_TASK_RIGHTS: taskkit._ETaskRightFlag.eCoreTask}
WAIT_MS = 10000

class Operable(_ILcDelegate):
    def __init__(self):
        super().__init__(1)
    def _PxyIsLcOperable(self):
        return True
    def _PxyIsLcDelegateModeShutdown(self):
        return False
    def _PxyGetCurProxyInfo(self):
        return None
    def _PxyHasLcAnyFailureState(self):
        return False

DELEGATE = Operable()

_AbsRunnable._ARBackLogItem._FwDispInst = Dispatcher()
DUMP = pickle.dumps(7)
MSG = Msg(7)

class Quiet(_AbsRunnable):
    def __init__(self, freqMS=0):
        super().__init__(txCard_=_TaskXSheet(runPhaseFreqMS_=freqMS))
    def _HMPKMU(self):
        return XC.eContinueOrOK
    def _ProcErrors(self, bCheckForFEOnly_=False):
        return XC.eContinueOrOK
    def _PcHasLcAnyFailureState(self):
        return False

class Once(Quiet):
    def _RunExecutable(self):
        return False

class Receiver(Quiet):
    """Counts what it is handed; calls `on` with each message when set."""
    def __init__(self, freqMS=100):
        super().__init__(freqMS)
        self.count, self.on = 0, None
    def _ProcessExternalMsg(self, msg_, callback_=None):
        self.count += 1
        if self.on is not None:
            self.on(msg_)
        return True

def new_task(rbl):
    task = _CoreTask(rbl_=rbl, tpAttrs_=dict(RIGHTS))
    task._PcSetLcDelegate(DELEGATE)
    return task

def start(task):
    sem = _BinarySemaphore()
    assert task.StartTask(sem)
    assert sem.TakeWait(_Timeout(WAIT_MS))

def end(task):
    thread = task.dHThrd
    task.StopTask()
    assert task.JoinTask(_Timeout(WAIT_MS))
    task.CleanUp()
    thread.join()  # the thread's own end, as the peers wait for it

def push(rbl, msg, dump):
    # Waits for room, as queue.Queue.put does: a push refused by a full queue is
    # answered with the full-queue warning, which a waiting sender need not provoke.
    xq = rbl._xqueue
    while True:
        while xq.isFull:
            time.sleep(0)  # the receiver catches up
        if rbl._PushMessage(msg, dump) is XC.eContinueOrOK:
            return

# ---- Create, start and join.

def start_join_ours(n):
    t0 = time.perf_counter_ns()
    for _ in range(n):
        task = new_task(Once())
        thread = task.dHThrd
        start(task)
        assert task.JoinTask()
        task.CleanUp()
        thread.join()  # the thread's own end, as the peer waits for it
    return (time.perf_counter_ns() - t0) / n

def start_join_peer(n):
    t0 = time.perf_counter_ns()
    for _ in range(n):
        thread = threading.Thread(target=lambda: False)
        thread.start()
        thread.join()
    return (time.perf_counter_ns() - t0) / n

# ---- Messages into a running message-driven task: nanoseconds per message, from the
# first push to the last message handled; the receiver's start and end are not counted.

def wait_count(rbl, target):
    deadline = time.monotonic() + WAIT_MS / 1000
    while rbl.count < target and time.monotonic() < deadline:
        time.sleep(0.0005)

# A runnable's blocking external queue without a configured size holds this many.
INTO_CAPACITY = 2

def messages_ours(n):
    rbl = Receiver()
    task = new_task(rbl)
    start(task)
    assert rbl._xqueue.capacity == INTO_CAPACITY
    t0 = time.perf_counter_ns()
    producer = threading.Thread(target=lambda: [push(rbl, MSG, DUMP) for _ in range(n)])
    producer.start()
    producer.join()
    wait_count(rbl, n)
    elapsed = time.perf_counter_ns() - t0
    end(task)
    return elapsed / n

def messages_peer(n):
    q = queue.Queue(INTO_CAPACITY)
    def consume():
        for _ in range(n):
            msg = Msg(pickle.loads(q.get()))
            msg.CleanUp()
    consumer = threading.Thread(target=consume)
    consumer.start()
    t0 = time.perf_counter_ns()
    producer = threading.Thread(target=lambda: [q.put(DUMP) for _ in range(n)])
    producer.start()
    producer.join()
    consumer.join()
    return (time.perf_counter_ns() - t0) / n

# ---- Ping-pong: round trips in nanoseconds, median and p99.

def ping_pong_ours(n):
    a, b = Receiver(), Receiver()
    done = threading.Event()
    b.on = lambda msg_: push(a, msg_, DUMP)
    a.on = lambda msg_: done.set()
    ta, tb = new_task(a), new_task(b)
    start(ta)
    start(tb)
    trips = []
    for _ in range(n):
        done.clear()
        t0 = time.perf_counter_ns()
        push(b, MSG, DUMP)
        done.wait(WAIT_MS / 1000)
        trips.append(time.perf_counter_ns() - t0)
    end(ta)
    end(tb)
    return summary(trips)

def ping_pong_peer(n):
    to_b, to_a = queue.SimpleQueue(), queue.SimpleQueue()
    def echo():
        while True:
            dump = to_b.get()
            if dump is None:
                return
            to_a.put(pickle.dumps(pickle.loads(dump)))
    thread = threading.Thread(target=echo)
    thread.start()
    trips = []
    for _ in range(n):
        t0 = time.perf_counter_ns()
        to_b.put(DUMP)
        pickle.loads(to_a.get())
        trips.append(time.perf_counter_ns() - t0)
    to_b.put(None)
    thread.join()
    return summary(trips)

def summary(trips):
    trips.sort()
    return statistics.median(trips), trips[int(len(trips) * 0.99) - 1]

# ---- Idle CPU: seconds of CPU per second of wall time while n waiters wait.

IDLE_S = 1.0

def idle_ours(n):
    tasks = [new_task(Receiver(freqMS=100)) for _ in range(n)]
    for task in tasks:
        start(task)
    cpu = cpu_while_idle()
    for task in tasks:
        end(task)
    return cpu

def idle_peer(n):
    q = queue.SimpleQueue()
    threads = [threading.Thread(target=q.get) for _ in range(n)]
    for thread in threads:
        thread.start()
    cpu = cpu_while_idle()
    for _ in threads:
        q.put(None)
    for thread in threads:
        thread.join()
    return cpu

def cpu_while_idle():
    c0 = time.process_time()
    time.sleep(IDLE_S)
    return (time.process_time() - c0) / IDLE_S
)";

// Runs the script on the first call and hands out the same namespace afterwards, so its imports
// and module-level objects are made once for all eight benchmarks. If the script throws, the
// static stays uninitialised and the next call tries again.
nb::dict& CoreTaskPeers() {
    static nb::dict& peers = velmor::bench::PeerNamespace(kCoreTaskPeers);
    return peers;
}

// The figures of one call that measures for itself, as counters of one iteration.
void RunMeasured(benchmark::State& state_, const char* name_, int n_, const char* first_, const char* second_) {
    // Declared first so that it is destroyed last: the Python objects made below are released
    // while the thread is still attached. Staying attached for the whole call does not starve the
    // script's threads, because its joins, sleeps and blocking gets let go of the interpreter
    // while they wait.
    velmor::bench::Attached attached;
    // Fetched before the loop, so the script's imports on first use stay out of the time the
    // library reports.
    nb::dict& peers = CoreTaskPeers();
    // Counters are assigned, not added up, so with more than one iteration only the last call's
    // figures would remain. The registrations below ask for exactly one.
    for (auto _ : state_) {
        const nb::object got = peers[name_](n_);
        // A null second_ says that the function returns a plain number. Passing a second name for
        // such a function, or none for one that returns a tuple, makes the conversion or the
        // indexing throw.
        if (second_ == nullptr) {
            state_.counters[first_] = nb::cast<double>(got);
            continue;
        }
        // The order is fixed by summary() in the script: median first, p99 second. The p99 is a
        // Python int taken straight from the trips, which the cast to double accepts as well.
        state_.counters[first_] = nb::cast<double>(got[0]);
        state_.counters[second_] = nb::cast<double>(got[1]);
    }
}

// Divides the total in the script: 30,000,000 ns for 300 tasks is reported as 100,000 ns_per_task.
constexpr int kStarts = 300;
void BM_CoreTaskStartJoin(benchmark::State& state_) { RunMeasured(state_, "start_join_ours", kStarts, "ns_per_task", nullptr); }
// One iteration, because the script repeats the work itself. Real time, because the work happens
// largely on other threads, whose CPU time the benchmark thread's own clock would miss. The time
// column covers the whole call; the counter holds the figure to compare.
BENCHMARK(BM_CoreTaskStartJoin)->Iterations(1)->UseRealTime();
void BM_CoreTaskStartJoin_PyPeer(benchmark::State& state_) {
    RunMeasured(state_, "start_join_peer", kStarts, "ns_per_task", nullptr);
}
BENCHMARK(BM_CoreTaskStartJoin_PyPeer)->Iterations(1)->UseRealTime();

// Large against the queue's capacity of 2, so the producer depends on the receiver keeping up. It
// also thins out the 0.5 ms polling step of wait_count: spread over 20,000 messages, one step is
// about 25 ns each.
constexpr int kMessages = 20000;
void BM_CoreTaskMessages(benchmark::State& state_) { RunMeasured(state_, "messages_ours", kMessages, "ns_per_msg", nullptr); }
BENCHMARK(BM_CoreTaskMessages)->Iterations(1)->UseRealTime();
// The consumer is started before the clock, which stops once producer and consumer are both
// joined.
void BM_CoreTaskMessages_PyPeer(benchmark::State& state_) {
    RunMeasured(state_, "messages_peer", kMessages, "ns_per_msg", nullptr);
}
BENCHMARK(BM_CoreTaskMessages_PyPeer)->Iterations(1)->UseRealTime();

// Sets which sample is the p99: int(2000 * 0.99) - 1 = 1979 in the sorted trips, which leaves 20
// slower ones above it. The median is the mean of samples 999 and 1000.
constexpr int kRoundTrips = 2000;
// One trip passes two queues and one event: this thread pushes to b, b's handler pushes to a, and
// a's handler sets the event. The event is cleared before each push, so an earlier trip's signal
// cannot end the next one.
void BM_CoreTaskPingPong(benchmark::State& state_) { RunMeasured(state_, "ping_pong_ours", kRoundTrips, "median_ns", "p99_ns"); }
BENCHMARK(BM_CoreTaskPingPong)->Iterations(1)->UseRealTime();
// Also two queue passages per trip, but the answer comes back to this thread directly, without an
// event. A None ends the echo thread.
void BM_CoreTaskPingPong_PyPeer(benchmark::State& state_) {
    RunMeasured(state_, "ping_pong_peer", kRoundTrips, "median_ns", "p99_ns");
}
BENCHMARK(BM_CoreTaskPingPong_PyPeer)->Iterations(1)->UseRealTime();

// The result is for all waiters together and is not divided by this count: 0.05 cpu_per_s means 5%
// of one core, or 0.5 ms of CPU per waiter and second. It is process CPU time, so anything else
// running in the process during the one-second sleep is included.
constexpr int kIdleWaiters = 100;
void BM_CoreTaskIdleCpu(benchmark::State& state_) { RunMeasured(state_, "idle_ours", kIdleWaiters, "cpu_per_s", nullptr); }
BENCHMARK(BM_CoreTaskIdleCpu)->Iterations(1)->UseRealTime();
// All the threads block on one shared queue, and one None per thread releases them after the
// measurement.
void BM_CoreTaskIdleCpu_PyPeer(benchmark::State& state_) { RunMeasured(state_, "idle_peer", kIdleWaiters, "cpu_per_s", nullptr); }
BENCHMARK(BM_CoreTaskIdleCpu_PyPeer)->Iterations(1)->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
