// The log manager's intake beside the host's logging doing the same work in the same
// run, all output to a null sink: an info line on the fast path (compact format, no
// lifecycle asked) and on the full path (the calling task's context asked from the
// delegate), and an error report through the error-entry processing and the report
// stage. The host's peer formats and writes one record of the same line through a
// stream handler.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcproxyinfo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::bench::Attached;
using velmor::bench::kBatch;
using velmor::bench::PerOp;

constexpr const char* kLine = "a log line of an ordinary length";

nb::dict& Peers() {
    return velmor::bench::PeerNamespace(R"(
import logging, os, sys
import velmorrte._zoln._rfw.fwssys.fwcore.logging.logapi
import velmorrte._zoln._rfw.fwssys.fwerrh.logs.loganomaly
sink = open(os.devnull, "w")
log = logging.getLogger("velmor.bench.director")
log.setLevel(logging.INFO)
log.propagate = False
handler = logging.StreamHandler(sink)
handler.setFormatter(logging.Formatter("[%(asctime)s.%(msecs)03d] %(levelname)s: %(message)s", "%H:%M:%S"))
log.addHandler(handler)

def info_peer(n):
    for _ in range(n):
        log.info("a log line of an ordinary length")

def error_peer(n):
    for _ in range(n):
        log.error("a log line of an ordinary length")
)");
}

class BenchTask : public velmor::_AbsCoreTask {
public:
    std::optional<long long> dtaskUID() const override { return 1; }
};

class BenchDelegate : public velmor::_ILcDelegate {
public:
    BenchDelegate() : _ILcDelegate(1) {}
    std::shared_ptr<velmor::_ProxyInfo> _PxyGetCurProxyInfo() override {
        return std::make_shared<velmor::_ProxyInfo>(std::make_shared<velmor::_TaskInfo>(task), nullptr);
    }
    std::shared_ptr<BenchTask> task = std::make_shared<BenchTask>();
};

// The log manager, published once with the info level; output to the null sink.
velmor::_LogDirector& Director() {
    static velmor::_LogDirector* director = [] {
        (void)Peers();
        Attached attached;
        nb::module_::import_("sys").attr("stdout") = Peers()["sink"];
        velmor::_LogConfig::_DepInjection(velmor::_EDepInjCmd::eInject, true, velmor::_ELogLevel::eInfo,
                                          velmor::_ELogLevel::eInfo, false);
        const velmor::_LogDirectorStartup startup{
            .bValid = true,
            .levels = {.fwLogLevel = velmor::_ELogLevel::eInfo, .userLogLevel = velmor::_ELogLevel::eInfo, .bReleaseMode = true}};
        auto made = velmor::_LogDirector::_GetInstance(std::make_shared<BenchDelegate>(), startup);
        return new std::shared_ptr<velmor::_LogDirector>(made);
    }()->get();
    return *director;
}

void RunPeer(benchmark::State& state_, const char* name_) {
    (void)Director();
    velmor::bench::RunPeer(state_, Peers(), name_);
}

void AddInfo(benchmark::State& state_, bool bCompact_) {
    velmor::_LogDirector& director = Director();
    velmor::_LogItem::_SetCompactOutputFormat(bCompact_);
    const velmor::_AddLogRequest request{.msg = kLine};
    for (auto _ : state_) {
        Attached attached;  // per batch: the benchmark's threads meet between batches detached
        for (int i = 0; i < kBatch; ++i)
            (void)director._AddLogOutcome(velmor::_ELogType::INF, request);
    }
    PerOp(state_);
}

void BM_DirectorInfoFast_Cpp(benchmark::State& state_) { AddInfo(state_, true); }
BENCHMARK(BM_DirectorInfoFast_Cpp)->Threads(1)->Threads(4);
void BM_DirectorInfoFull_Cpp(benchmark::State& state_) { AddInfo(state_, false); }
BENCHMARK(BM_DirectorInfoFull_Cpp)->Threads(1)->Threads(4);
void BM_DirectorInfo_PyPeer(benchmark::State& state_) { RunPeer(state_, "info_peer"); }
BENCHMARK(BM_DirectorInfo_PyPeer)->Threads(1)->Threads(4);

// Every report keeps its entry: the history is cleared between batches, untimed.
void BM_DirectorErrorReport_Cpp(benchmark::State& state_) {
    velmor::_LogDirector& director = Director();
    velmor::_LogItem::_SetCompactOutputFormat(false);
    const velmor::_AddLogRequest request{.msg = kLine, .errCode = velmor::_EFwErrorCode::FE_00001};
    for (auto _ : state_) {
        {
            Attached attached;
            for (int i = 0; i < kBatch; ++i)
                (void)director._AddLogOutcome(velmor::_ELogType::ERR, request);
        }
        state_.PauseTiming();
        if (state_.thread_index() == 0) {
            Attached attached;
            director._ClearLogHistory();
        }
        state_.ResumeTiming();
    }
    PerOp(state_);
}
BENCHMARK(BM_DirectorErrorReport_Cpp)->Threads(1)->Threads(4);
void BM_DirectorErrorReport_PyPeer(benchmark::State& state_) { RunPeer(state_, "error_peer"); }
BENCHMARK(BM_DirectorErrorReport_PyPeer)->Threads(1)->Threads(4);

}  // namespace VELMOR_BENCH_FILE
}  // namespace
