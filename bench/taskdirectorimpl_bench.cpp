// The task manager's hot paths with 1,000 rows in its table, beside the host doing the
// same work in the same run: the replacement data of the log context (asked once per
// log line) and the calling thread's task, from 1 and from 4 threads. The peer keeps
// its rows in a dict by thread identity behind a threading.RLock. Those figures are per
// operation (per_op), taken over batches of kBatch. Then 1,000 live thread-kind tasks
// waiting on an event: the tail of the look-ups, the idle CPU and the stop with joins,
// against as many threading.Thread objects and the same dict.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl_py.hpp"
#include "velmorrte/module_paths.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"
#include "concurrency/tdir_fakes.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::_TaskDirectorImpl;
using velmor::bench::kBatch;
using velmor::bench::PerOp;

constexpr int kThreads = 4;
constexpr int kRows = 1000;

nb::dict& Peers() {
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
import threading
import time

class Row:
    __slots__ = ("name", "xtask", "task")
    def __init__(self, name, task):
        self.name, self.xtask, self.task = name, False, task

lock = threading.RLock()
rows = {i: Row("Task_%d" % i, object()) for i in range(1000)}

def enclose():
    with lock:
        t = threading.current_thread()
        rows.setdefault(id(t), Row(t.name, object()))

def proxy_peer(n):
    enclose()
    cur = threading.current_thread
    for _ in range(n):
        t = cur()
        with lock:
            row = rows.get(id(t))
        (row.name, row.xtask) if row is not None else (t.name, False)

def start_threads_peer(n):
    release = threading.Event()
    threads = [threading.Thread(target=release.wait) for _ in range(n)]
    for t in threads:
        t.start()
    release.set()
    for t in threads:
        t.join()

def p99(samples):
    samples.sort()
    return samples[len(samples) * 99 // 100]

def live_threads_peer(n, lookups, idle_s):
    release = threading.Event()
    threads = [threading.Thread(target=release.wait) for _ in range(n)]
    for t in threads:
        t.start()
    live = {id(t): Row(t.name, t) for t in threads}
    keys = list(live)
    clock, cpu, cur = time.perf_counter_ns, time.process_time, threading.current_thread
    get, own = [], []
    for i in range(lookups):
        t0 = clock()
        with lock:
            live.get(keys[i % n])
        t1 = clock()
        with lock:
            rows.get(id(cur()))
        get.append(t1 - t0)
        own.append(clock() - t1)
    c0 = cpu()
    time.sleep(idle_s)
    idle = (cpu() - c0) / idle_s
    t0 = clock()
    release.set()
    for t in threads:
        t.join()
    return {"get_p99_ns": p99(get), "cur_p99_ns": p99(own), "idle_cpu_pct": idle * 100,
            "stop_join_ms": (clock() - t0) / 1e6}

def face_emblems(n):
    from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskdirector
    mgr = taskdirector._TaskDirector()
    uid = mgr._GetCurTask(True).dtaskUID
    cur, get = mgr.GetCurTaskEmblem, mgr.GetTaskEmblem
    for _ in range(n):
        cur()
        get(uid)

def thread_dict_peer(n):
    enclose()
    cur = threading.current_thread
    for _ in range(n):
        rows.get(id(cur()))
        rows.get(5)

def cur_task_peer(n):
    enclose()
    cur = threading.current_thread
    for _ in range(n):
        with lock:
            row = rows.get(id(cur()))
        row.task if row is not None else None
)");
    return peers;
}

// The published manager with kRows framework tasks besides the benchmark threads.
std::shared_ptr<_TaskDirectorImpl> Manager() {
    static std::once_flag once;
    std::call_once(once, [] {
        velmor::bench::Attached attached;
        (void)nb::module_::import_(velmor::modpath::taskdirectorimpl);
        // A benchmark that ran before in this process may have published its stand-in task
        // manager, and the real one refuses to be made beside it: withdraw the stand-in.
        if (!_TaskDirectorImpl::_theTMgrImpl())
            velmor::_SetTTaskDirector(nullptr);
        (void)velmor::_TDirPyClsDepInjection(velmor::_EDepInjCmd::eInject);  // with its face, for the peers
        const auto mgr = _TaskDirectorImpl::_theTMgrImpl();
        if (!mgr)
            return;  // refused (reported): the benchmarks skip
        for (long long i = 0; i < kRows; ++i)
            (void)mgr->_AddTaskEntryUID(std::make_shared<velmor::test::TDirFakeTask>(2000 + i, -1 - i, "Task_" + std::to_string(i)), false);
    });
    return _TaskDirectorImpl::_theTMgrImpl();
}

// The manager, or null once the benchmark is marked skipped.
std::shared_ptr<_TaskDirectorImpl> ManagerOrSkip(benchmark::State& state_) {
    std::shared_ptr<_TaskDirectorImpl> mgr = Manager();
    if (!mgr)
        state_.SkipWithError("no task manager could be made");
    return mgr;
}

template <class Op>
void RunCpp(benchmark::State& state_, Op op_) {
    const auto mgr = ManagerOrSkip(state_);
    if (!mgr)
        return;
    {
        velmor::bench::Attached attached;
        (void)mgr->_GetCurTask(true);  // the benchmark thread becomes a task
    }
    for (auto _ : state_) {
        velmor::bench::Attached attached;
        for (int i = 0; i < kBatch; ++i)
            op_(*mgr);
    }
    PerOp(state_);
}

void BM_ProxyInfo_Cpp(benchmark::State& state_) {
    RunCpp(state_, [](_TaskDirectorImpl& m_) { benchmark::DoNotOptimize(m_._GetProxyInfoReplacementData()); });
}
BENCHMARK(BM_ProxyInfo_Cpp)->Threads(1)->Threads(kThreads)->UseRealTime();
void BM_ProxyInfo_PyPeer(benchmark::State& state_) { velmor::bench::RunPeer(state_, Peers(), "proxy_peer"); }
BENCHMARK(BM_ProxyInfo_PyPeer)->Threads(1)->Threads(kThreads)->UseRealTime();

void BM_CurTask_Cpp(benchmark::State& state_) {
    RunCpp(state_, [](_TaskDirectorImpl& m_) { benchmark::DoNotOptimize(m_._GetCurTask(false)); });
}
BENCHMARK(BM_CurTask_Cpp)->Threads(1)->Threads(kThreads)->UseRealTime();
void BM_CurTask_PyPeer(benchmark::State& state_) { velmor::bench::RunPeer(state_, Peers(), "cur_task_peer"); }
BENCHMARK(BM_CurTask_PyPeer)->Threads(1)->Threads(kThreads)->UseRealTime();

// The emblems of the calling thread's task and of a task by UID through the face, once
// each per message header: from C++ (no Python call) and from Python, beside
// threading.current_thread() with a dict look-up by thread and one by UID.
void BM_FaceEmblems_Cpp(benchmark::State& state_) {
    const auto mgr = ManagerOrSkip(state_);
    if (!mgr)
        return;
    long long uid = 0;
    {
        velmor::bench::Attached attached;
        (void)mgr->_InjectLcDelegate(std::make_shared<velmor::test::TDirNormalDelegate>());
        uid = mgr->_GetCurTask(true)->dtaskUID().value_or(0);
    }
    const std::shared_ptr<velmor::_ITTMgr> face = velmor::_TTaskDirector();
    for (auto _ : state_) {
        velmor::bench::Attached attached;
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(face->GetCurTaskEmblem());
            benchmark::DoNotOptimize(face->GetTaskEmblem(uid, false));
        }
    }
    PerOp(state_);
}
BENCHMARK(BM_FaceEmblems_Cpp)->Threads(1)->Threads(kThreads)->UseRealTime();
void BM_FaceEmblems_Py(benchmark::State& state_) {
    const auto mgr = ManagerOrSkip(state_);
    if (!mgr)
        return;
    {
        velmor::bench::Attached attached;
        (void)mgr->_InjectLcDelegate(std::make_shared<velmor::test::TDirNormalDelegate>());
    }
    velmor::bench::RunPeer(state_, Peers(), "face_emblems");
}
BENCHMARK(BM_FaceEmblems_Py)->Threads(1)->Threads(kThreads)->UseRealTime();
void BM_ThreadDict_PyPeer(benchmark::State& state_) { velmor::bench::RunPeer(state_, Peers(), "thread_dict_peer"); }
BENCHMARK(BM_ThreadDict_PyPeer)->Threads(1)->Threads(kThreads)->UseRealTime();

// kBatch thread-kind tasks created and started through the manager (each start waits
// for its handshake), waiting on one event; then released, stopped all and joined.
// The peer starts as many threading.Thread objects on the same kind of target.
void BM_CreateStartTasks_Cpp(benchmark::State& state_) {
    const auto mgr = ManagerOrSkip(state_);
    if (!mgr)
        return;
    {
        velmor::bench::Attached attached;
        (void)mgr->_InjectLcDelegate(std::make_shared<velmor::test::TDirNormalDelegate>());
    }
    for (auto _ : state_) {
        velmor::bench::Attached attached;
        const nb::object release = nb::module_::import_("threading").attr("Event")();
        const nb::object wait = release.attr("wait");
        std::vector<long long> uids;
        for (int i = 0; i < kBatch; ++i) {
            const velmor::_TDirThreadFactory factory = [&]() -> std::shared_ptr<velmor::_AbsCoreTask> {
                return velmor::_CoreThread::_CreateTargetThread(wait, nb::none(), nb::none(), nb::none());
            };
            if (const std::optional<long long> uid = mgr->_CreateThread(nullptr, std::nullopt, factory, true))
                uids.push_back(*uid);
        }
        (void)release.attr("set")();
        for (const long long uid : uids)
            (void)mgr->_JoinTask(uid, nullptr, nullptr, nullptr);
        (void)mgr->_StopAllTaskList();
        state_.counters["started"] = static_cast<double>(uids.size());
    }
    PerOp(state_);
}
BENCHMARK(BM_CreateStartTasks_Cpp)->Iterations(3)->UseRealTime();
void BM_StartThreads_PyPeer(benchmark::State& state_) { velmor::bench::RunPeer(state_, Peers(), "start_threads_peer"); }
BENCHMARK(BM_StartThreads_PyPeer)->Iterations(3)->UseRealTime();

// ---- 1,000 live tasks: the manager holds them on 2 cores (run under taskset -c 0,1).

constexpr int kLiveLookups = 20000;
constexpr int kIdleSeconds = 5;

double LiveP99(std::vector<double> samples_) {
    std::sort(samples_.begin(), samples_.end());
    return samples_[samples_.size() * 99 / 100];
}

// The process's CPU time used while the calling thread sleeps idle_ detached, in percent of idle_.
double LiveIdleCpuPct(std::chrono::seconds idle_) {
    const auto cpuNow = [] {
        timespec ts{};
        (void)clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    };
    const double before = cpuNow();
    std::this_thread::sleep_for(idle_);
    return (cpuNow() - before) * 100.0 / static_cast<double>(idle_.count());
}

// kRows thread-kind tasks from _CreateThread whose targets wait on one event: the p99 of
// _GetTask (a live task's UID) and _GetCurTask (the calling thread's), the idle CPU over
// kIdleSeconds, and the stop of all of them with the release and the joins.
void BM_LiveTasks_Cpp(benchmark::State& state_) {
    const auto mgr = ManagerOrSkip(state_);
    if (!mgr)
        return;
    for (auto _ : state_) {
        std::vector<long long> uids;
        nb::object release;
        {
            velmor::bench::Attached attached;
            (void)mgr->_InjectLcDelegate(std::make_shared<velmor::test::TDirNormalDelegate>());
            (void)mgr->_GetCurTask(true);
            release = nb::module_::import_("threading").attr("Event")();
            const nb::object wait = release.attr("wait");
            for (int i = 0; i < kRows; ++i) {
                const velmor::_TDirThreadFactory factory = [&]() -> std::shared_ptr<velmor::_AbsCoreTask> {
                    return velmor::_CoreThread::_CreateTargetThread(wait, nb::none(), nb::none(), nb::none());
                };
                if (const std::optional<long long> uid = mgr->_CreateThread(nullptr, std::nullopt, factory, true))
                    uids.push_back(*uid);
            }
        }
        std::vector<double> get;
        std::vector<double> own;
        {
            velmor::bench::Attached attached;
            using Clock = std::chrono::steady_clock;
            for (int i = 0; i < kLiveLookups && !uids.empty(); ++i) {
                const auto t0 = Clock::now();
                benchmark::DoNotOptimize(mgr->_GetTask(uids[static_cast<std::size_t>(i) % uids.size()], false));
                const auto t1 = Clock::now();
                benchmark::DoNotOptimize(mgr->_GetCurTask(false));
                const auto t2 = Clock::now();
                get.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
                own.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
            }
        }
        const double idle = LiveIdleCpuPct(std::chrono::seconds(kIdleSeconds));
        const auto t0 = std::chrono::steady_clock::now();
        {
            velmor::bench::Attached attached;
            (void)mgr->_StopAllTaskList(false);
            (void)release.attr("set")();
            for (const long long uid : uids)
                (void)mgr->_JoinTask(uid, nullptr, nullptr, nullptr);
        }
        const double stopJoinMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        {
            velmor::bench::Attached attached;
            (void)mgr->_StopAllTaskList();
            release = nb::object();
        }
        state_.counters["live"] = static_cast<double>(uids.size());
        state_.counters["get_p99_ns"] = get.empty() ? 0 : LiveP99(get);
        state_.counters["cur_p99_ns"] = own.empty() ? 0 : LiveP99(own);
        state_.counters["idle_cpu_pct"] = idle;
        state_.counters["stop_join_ms"] = stopJoinMs;
    }
}
BENCHMARK(BM_LiveTasks_Cpp)->Iterations(1)->UseRealTime();

void BM_LiveThreads_PyPeer(benchmark::State& state_) {
    for (auto _ : state_) {
        velmor::bench::Attached attached;
        const nb::dict figures = nb::cast<nb::dict>(Peers()["live_threads_peer"](kRows, kLiveLookups, kIdleSeconds));
        for (const auto& [key, value] : figures)
            state_.counters[nb::cast<std::string>(key)] = nb::cast<double>(value);
    }
}
BENCHMARK(BM_LiveThreads_PyPeer)->Iterations(1)->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
