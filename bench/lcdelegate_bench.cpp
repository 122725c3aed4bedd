// The lifecycle delegate's two hot paths: the operation mode every task cycle asks, and
// the calling task's delegate information every log line asks (built and released),
// over a running framework main task, from 1 and 4 threads; beside the host doing the
// same look-up with threading.current_thread() and a dict behind a threading.Lock.
#include <nanobind/nanobind.h>

#include "lcdelegate_fakes.hpp"
#include "lcwarden_nullmgr.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcproxyinfo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"

#include <benchmark/benchmark.h>

#include <mutex>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::bench::kBatch;
using velmor::bench::PerOp;

constexpr int kThreads = 4;

nb::dict& Peers() {
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
import threading

class Info:
    __slots__ = ("task", "hub")
    def __init__(self, task, hub):
        self.task, self.hub = task, hub
    def CleanUp(self):
        self.task = self.hub = None

lock = threading.Lock()
rows = {}
mode = -1

def enclose():
    with lock:
        rows.setdefault(id(threading.current_thread()), "task")

def mode_peer(n):
    for _ in range(n):
        with lock:
            mode

def info_peer(n):
    enclose()
    cur = threading.current_thread
    for _ in range(n):
        with lock:
            row = rows.get(id(cur()))
        Info(row, "hub").CleanUp()
)");
    return peers;
}

std::shared_ptr<velmor::_FwHubLink> LcdbenchHubMaker(const std::shared_ptr<velmor::_LcMonitorImpl>&) {
    return velmor::test::lcdelegateNextHub;
}

// The process's delegate in normal mode over a running framework main task. The task
// manager is the one the task manager's benchmark uses, when it made one first.
const std::shared_ptr<velmor::_LcDelegate>& Delegate() {
    static const std::shared_ptr<velmor::_LcDelegate> d = [] {
        using namespace velmor;
        constexpr long long kPass = velmor::test::kPass;
        const velmor::bench::Attached attached;
        (void)nb::module_::import_(modpath::lcdelegate);
        if (!_TaskDirectorImpl::_theTMgrImpl())
            (void)_TDirPyClsDepInjection(_EDepInjCmd::eInject);
        _LcFailure::_SetLcXPhaseHistory(std::make_shared<_LcXPhaseHistory>(kPass));
        static const auto guard = _LcWarden::_Create(kPass, std::make_shared<velmor::test::NullWardenMgr>());
        static const auto mon =
            _LcMonitorImpl::Create(kPass, std::make_shared<_HCLZ>(), std::make_shared<_LcXPhaseHistory>(kPass));
        test::lcdelegateNextHub = test::MakeHub();
        _SetFwHubMaker(&LcdbenchHubMaker);
        _VLoggingImpl::_DepInjection(_EDepInjCmd::eDeInject, false);  // the set-up's own reports are no failure
        auto made = _LcDelegate::_Create(kPass, _ELcScope::eFullIPC, guard, mon, test::ValidSetup());
        if (made->_isInvalid() || !made->_PxyStartFwHub())
            throw std::runtime_error("lcdelegate_bench: the delegate did not come up");
        return made;
    }();
    return d;
}

void BM_OperationMode_Cpp(benchmark::State& state_) {
    const auto& d = Delegate();
    for (auto _ : state_)
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(d->_PxyGetLcDelegateOperationMode());
    PerOp(state_);
}
BENCHMARK(BM_OperationMode_Cpp)->Threads(1)->Threads(kThreads)->UseRealTime();
void BM_OperationMode_PyPeer(benchmark::State& state_) { velmor::bench::RunPeer(state_, Peers(), "mode_peer"); }
BENCHMARK(BM_OperationMode_PyPeer)->Threads(1)->Threads(kThreads)->UseRealTime();

// Log lines are written attached: each batch runs attached, as its callers do (not the
// whole loop: the benchmark's threads meet at a barrier between batches).
void BM_CurProxyInfo_Cpp(benchmark::State& state_) {
    const auto& d = Delegate();
    {
        const velmor::bench::Attached attached;
        if (auto first = d->_PxyGetCurProxyInfo())  // the benchmark thread becomes a task
            first->CleanUp();
    }
    for (auto _ : state_) {
        const velmor::bench::Attached attached;
        for (int i = 0; i < kBatch; ++i) {
            const std::shared_ptr<velmor::_ProxyInfo> info = d->_PxyGetCurProxyInfo();
            benchmark::DoNotOptimize(info.get());
            if (info)
                info->CleanUp();
        }
    }
    PerOp(state_);
}
BENCHMARK(BM_CurProxyInfo_Cpp)->Threads(1)->Threads(kThreads)->UseRealTime();
void BM_CurProxyInfo_PyPeer(benchmark::State& state_) { velmor::bench::RunPeer(state_, Peers(), "info_peer"); }
BENCHMARK(BM_CurProxyInfo_PyPeer)->Threads(1)->Threads(kThreads)->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
