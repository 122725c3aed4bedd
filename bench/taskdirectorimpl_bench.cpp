// The task manager's hot paths with 1,000 rows in its table, beside the host doing the
// same work in the same run: the replacement data of the log context (asked once per
// log line) and the calling thread's task, from 1 and from 4 threads. The peer keeps
// its rows in a dict by thread identity behind a threading.RLock. Every figure is per
// operation (per_op), taken over batches of kBatch.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"
#include "velmorrte/module_paths.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"
#include "concurrency/tdir_fakes.hpp"

#include <mutex>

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
        (void)_TaskDirectorImpl::_ClsDepInjection(velmor::_EDepInjCmd::eInject);
        const auto mgr = _TaskDirectorImpl::_theTMgrImpl();
        for (long long i = 0; i < kRows; ++i)
            (void)mgr->_AddTaskEntryUID(std::make_shared<velmor::test::TDirFakeTask>(2000 + i, -1 - i, "Task_" + std::to_string(i)), false);
    });
    return _TaskDirectorImpl::_theTMgrImpl();
}

template <class Op>
void RunCpp(benchmark::State& state_, Op op_) {
    const auto mgr = Manager();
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

// kBatch thread-kind tasks created and started through the manager (each start waits
// for its handshake), waiting on one event; then released, stopped all and joined.
// The peer starts as many threading.Thread objects on the same kind of target.
void BM_CreateStartTasks_Cpp(benchmark::State& state_) {
    const auto mgr = Manager();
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

}  // namespace VELMOR_BENCH_FILE
}  // namespace
