// The lifecycle manager's two queries behind every message send, through the API's access
// point as the API calls them: whether the lifecycle is free of errors, and the calling
// thread's API task object; over a manager started with fake deputies and a fake
// framework main task, from 1 and 4 threads; beside the host doing two reads under a
// threading.RLock for each. The start needs the process's one guard: run this file's
// benchmarks alone (--benchmark_filter=LcManager), after no other guard was made.
#include <nanobind/nanobind.h>

#include "lcdelegate_fakes.hpp"
#include "velmorrte/_zolna/_rfwa/fwrtesetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfwhublink.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcssysenvoy.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"
#include "velmorrte/module_paths.hpp"

#include <benchmark/benchmark.h>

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

lock = threading.RLock()
record_ok = True
guard_failed = False
rows = {}

def errfree_peer(n):
    for _ in range(n):
        with lock:
            ok = record_ok and not guard_failed

def curtask_peer(n):
    cur = threading.current_thread
    for _ in range(n):
        with lock:
            row = rows.get(id(cur()))
            xt = row[0] if row else None
)");
    return peers;
}

// Deputies that pass every step: the start needs no subsystem of its own here.
class LcdirbenchDeputy final : public velmor::_LcSSysEnvoy {
public:
    explicit LcdirbenchDeputy(long long ppass_) : _LcSSysEnvoy(ppass_) {}
    bool _ProcDeputyCmd(std::optional<velmor::_ELcScope>, std::optional<velmor::_EDepInjCmd>,
                        const std::shared_ptr<velmor::_FwSSysConfigBase>&) override {
        return true;
    }
};

std::shared_ptr<velmor::_FwHubLink> LcdirbenchHubMaker(const std::shared_ptr<velmor::_LcMonitorImpl>&) {
    return velmor::test::lcdelegateNextHub;
}

// The process's lifecycle manager, started; null when the start failed.
std::shared_ptr<velmor::_LcManager> Manager() {
    static const std::shared_ptr<velmor::_LcManager> mgr = [] {
        using namespace velmor;
        const bench::Attached attached;
        (void)nb::module_::import_(modpath::lcdirector);
        if (!_TaskDirectorImpl::_theTMgrImpl())
            (void)_TDirPyClsDepInjection(_EDepInjCmd::eInject);
        test::lcdelegateNextHub = test::MakeHub();
        _SetFwHubMaker(&LcdirbenchHubMaker);
        _LcManager::_SetDeputyMaker([](_ESubSysID id_, long long ppass_) {
            auto d = std::make_shared<LcdirbenchDeputy>(ppass_);
            d->_Construct(id_, _ELcScope::eFullIPC);
            return d;
        });
        _VLoggingImpl::_DepInjection(_EDepInjCmd::eDeInject, false);  // the set-up's own reports are no failure
        (void)_FwRteSetup::_GetInstance(true);
        const std::shared_ptr<_FwStartupRules> policy = _LcManager::_CreateStartupPolicy(nb::int_(test::kPass));
        const bool bStarted = policy && _LcManager::_CreateLcDirector(policy, nb::none()) != nullptr;
        return bStarted ? _LcManager::_sgltn() : nullptr;
    }();
    return mgr;
}

// Each batch runs attached, as the API's callers do: the answers are host objects.
template <class Query>
void RunQuery(benchmark::State& state_, Query query_) {
    if (!Manager()) {
        state_.SkipWithError("the lifecycle manager did not start (another guard exists?)");
        return;
    }
    for (auto _ : state_) {
        const velmor::bench::Attached attached;
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(query_().ptr());
    }
    PerOp(state_);
}

void BM_LcManagerIsLcErrorFree_Cpp(benchmark::State& state_) {
    RunQuery(state_, [] { return velmor::_FwApiDirectorAP::_APIsLcErrorFree(); });
}
BENCHMARK(BM_LcManagerIsLcErrorFree_Cpp)->Threads(1)->Threads(kThreads)->UseRealTime();
void BM_LcManagerIsLcErrorFree_PyPeer(benchmark::State& state_) {
    velmor::bench::RunPeer(state_, Peers(), "errfree_peer");
}
BENCHMARK(BM_LcManagerIsLcErrorFree_PyPeer)->Threads(1)->Threads(kThreads)->UseRealTime();

void BM_LcManagerGetCurXTask_Cpp(benchmark::State& state_) {
    RunQuery(state_, [] { return velmor::_FwApiDirectorAP::_APGetCurXTask(); });
}
BENCHMARK(BM_LcManagerGetCurXTask_Cpp)->Threads(1)->Threads(kThreads)->UseRealTime();
void BM_LcManagerGetCurXTask_PyPeer(benchmark::State& state_) {
    velmor::bench::RunPeer(state_, Peers(), "curtask_peer");
}
BENCHMARK(BM_LcManagerGetCurXTask_PyPeer)->Threads(1)->Threads(kThreads)->UseRealTime();

}  // namespace VELMOR_BENCH_FILE
}  // namespace
