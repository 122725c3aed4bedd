// Redirected log lines into a file beside the host's logging doing the same work in the
// same run: 100,000 info lines "task 7 reached cycle {i}" through the logging interface,
// the broker redirected to the service with the file sink only, from 1 and 4 threads,
// timed until every line is in the file (the service's post-mortem switch writes what
// its buffers still hold, as at a framework stop). The peer logs the same lines through
// a logger with one FileHandler and the usual line format. Each run checks that every
// line is in the file once and each thread's lines in their order.
#include <nanobind/nanobind.h>
#include <nanobind/eval.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svclogrd.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logrdbroker.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/text_format.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::bench::Attached;
// Must divide evenly by each registered thread count, since the loggers and the check both use
// kLines / threads as a thread's share. With 4 threads a share is 25,000 and no line is left over.
constexpr int kLines = 100000;

// The kind and the process id keep the two benchmarks, and two processes running at once, out of
// each other's file: kind "cpp" in process 4321 gives velmor_logrd_bench_cpp_4321.log.
std::filesystem::path LogRDBenchFile(const char* kind_) {
    return std::filesystem::temp_directory_path() / (std::string("velmor_logrd_bench_") + kind_ + "_" +
                                                     std::to_string(::getpid()) + ".log");
}

nb::dict& LogRDPeers() {
    // Built on the first call and never deleted, so no destructor touches a Python object at
    // process exit, when the interpreter may already be gone.
    static nb::dict* peers = [] {
        Attached attached;
        (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svclogrd");
        auto* ns = new nb::dict();
        (*ns)["__builtins__"] = nb::module_::import_("builtins");
        // The dict serves as the script's globals, so each def becomes an entry that C++ calls by
        // name. configure cleans up the previous setup before it applies the new policy, which
        // lets it run once per iteration. _AbsRunnable__ft is the mangled name of a private __ft
        // field, written out because drive stands outside the class. peer closes its handler
        // before it returns, so a timing around the call includes the last write.
        nb::exec(R"(
import logging, threading, types
from velmorrte._zolna._rfwa import fwrtesetup as rte
from velmorrte.api import ERtePolicyID as P

class DrivingTask:
    """Stands in for the service's task: always running."""
    isRunning = True
    ceaseTLBState = types.SimpleNamespace(_isNone=True)
    def __getattr__(self, name):
        return None

def drive(svc):
    svc._AbsRunnable__ft = DrivingTask()

def configure(path):
    rte._FwRteSetup._GetInstance().CleanUp()
    rte._FwRteSetup._ConfigureRtePolicy([P.eDisableLogRDConsoleSink, P.eEnableLogRDFileSink], fwrdFileSinkPath_=path)
    assert rte._FwRteSetup._GetInstance()._isValid

def release():
    lg = logging.getLogger("velmorrte.logrd.filesink")
    for h in list(lg.handlers):
        lg.removeHandler(h)
        h.close()
    rte._FwRteSetup._GetInstance().CleanUp()

def peer(path, nthreads, lines):
    lg = logging.getLogger("velmor.bench.logrd.peer")
    lg.setLevel(logging.INFO)
    lg.propagate = False
    handler = logging.FileHandler(path, mode="w")
    handler.setFormatter(logging.Formatter(
        '[%(asctime)s.%(msecs)03d] %(levelname)-7s [%(threadName)s] %(message)s', '%H:%M:%S'))
    lg.addHandler(handler)
    share = lines // nthreads
    def work(t):
        for i in range(t * share, (t + 1) * share):
            lg.info('task %d reached cycle %d', 7, i)
    threads = [threading.Thread(target=work, args=(t,)) for t in range(nthreads)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    lg.removeHandler(handler)
    handler.close()
)",
                 *ns);
        return ns;
    }();
    return *peers;
}

// Every line once, and the lines of each thread's share in their order.
bool AllLinesInOrder(const std::filesystem::path& file_, int threads_) {
    // Searched for within the line, because both sides put a prefix such as time and level before
    // the message. Static, so the pattern is compiled once.
    static const std::regex kCycle("task 7 reached cycle (\\d+)");
    std::ifstream in(file_);
    const int share = kLines / threads_;
    // Holds the next number due from each thread. For 4 threads it starts at 0, 25,000, 50,000 and
    // 75,000.
    std::vector<int> next(static_cast<std::size_t>(threads_));
    for (int t = 0; t < threads_; ++t)
        next[static_cast<std::size_t>(t)] = t * share;
    int count = 0;
    std::smatch found;
    for (std::string line; std::getline(in, line);) {
        // Lines without the message are skipped, not counted as errors.
        if (!std::regex_search(line, found, kCycle))
            continue;
        const int i = std::stoi(found[1].str());
        // The number alone tells which thread logged it: 30,000 / 25,000 is 1, so it is checked
        // against the second thread's next number. Threads may interleave freely in the file.
        int& expected = next[static_cast<std::size_t>(i / share)];
        // A doubled line, a swapped one or a gap inside a share all show up here as a number that
        // is not the one due.
        if (i != expected)
            return false;
        ++expected;
        ++count;
    }
    // Lines missing from the end of a share leave no wrong number behind, so only the total
    // reveals them.
    return count == kLines;
}

void BM_RedirectedLinesToFile_Cpp(benchmark::State& state_) {
    const int threads = static_cast<int>(state_.range(0));
    const std::filesystem::path file = LogRDBenchFile("cpp");
    nb::dict& peers = LogRDPeers();
    bool inOrder = true;
    for (auto _ : state_) {
        std::shared_ptr<velmor::_SvcLogRD> svc;
        std::shared_ptr<velmor::_LogRDBroker> broker;
        {
            Attached attached;
            peers["configure"](file.string());
            broker = velmor::_LogRDBroker::_GetInstance();
            velmor::_CFwsTable::_InitTable();  // the service registers in the filled table only
            svc = velmor::_SvcLogRD::_GetInstance(true);
            // No framework task runs the service here, so the double must be in its task field
            // before the first cycle calls _RunExecutable.
            peers["drive"](nb::steal(svc->_rdsFace()));
            broker->_AActivate();
            broker->_ADeactivate(false, false, svc);
        }
        // Stands in for the service's own run cycle: one thread calls _RunExecutable at the
        // service's period until stop is set.
        std::atomic<bool> stop{false};
        const auto started = std::chrono::steady_clock::now();
        std::thread cycle([&] {
            while (!stop.load()) {
                (void)svc->_RunExecutable();
                std::this_thread::sleep_for(std::chrono::milliseconds(velmor::_SvcLogRD::kRunPhaseFreqMS));
            }
        });
        std::vector<std::thread> loggers;
        const int share = kLines / threads;
        for (int t = 0; t < threads; ++t) {
            // t is captured by value because the loop changes it while the threads run. With 4
            // threads, t = 1 logs 25,000 to 49,999.
            loggers.emplace_back([t, share] {
                for (int i = t * share; i < (t + 1) * share; ++i)
                    velmor::vlogapi::_XLogInfo(velmor::_FormatText("task 7 reached cycle {}", i), true);
            });
        }
        // All lines must be handed over before _EnablePM, or those logged after it could miss the
        // final write. This thread waits outside an Attached scope.
        for (auto& logger : loggers)
            logger.join();
        svc->_EnablePM();
        // Taken before the cycle thread is stopped, so its last sleep does not count.
        const auto elapsed = std::chrono::steady_clock::now() - started;
        stop.store(true);
        // The cycle thread has to be gone before CleanUp, which would otherwise run while
        // _RunExecutable may still be using the service.
        cycle.join();
        state_.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        {
            Attached attached;
            svc->CleanUp();
            broker->_CleanUp();
            peers["release"]();
        }
        // Read only after release has closed the sink's handlers. Once one iteration fails, the
        // later files are no longer read.
        inOrder = inOrder && AllLinesInOrder(file, threads);
    }
    std::filesystem::remove(file);
    if (!inOrder)
        state_.SkipWithError("a line is missing, doubled or out of its thread's order");
    // The library multiplies by the iterations and divides by the manual time: 100,000 lines in
    // 0.25 s per iteration give 400,000 per second.
    state_.counters["lines_per_s"] = benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate);
}
// Manual time makes the library use SetIterationTime, which leaves setup, clean-up and the file
// check out of the figure.
BENCHMARK(BM_RedirectedLinesToFile_Cpp)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RedirectedLinesToFile_PyPeer(benchmark::State& state_) {
    const int threads = static_cast<int>(state_.range(0));
    const std::filesystem::path file = LogRDBenchFile("peer");
    nb::dict& peers = LogRDPeers();
    bool inOrder = true;
    for (auto _ : state_) {
        Attached attached;
        const auto started = std::chrono::steady_clock::now();
        peers["peer"](file.string(), threads, kLines);
        // Covers opening the file, starting and joining the Python threads and closing the
        // handler, but not the check below.
        state_.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        inOrder = inOrder && AllLinesInOrder(file, threads);
    }
    std::filesystem::remove(file);
    if (!inOrder)
        state_.SkipWithError("a line is missing, doubled or out of its thread's order");
    state_.counters["lines_per_s"] = benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RedirectedLinesToFile_PyPeer)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace VELMOR_BENCH_FILE
}  // namespace
