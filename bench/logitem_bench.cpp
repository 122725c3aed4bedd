// The cost of one log line: build a log entry, format its text through its packet as
// a sink does, release the packet; beside it the host's logging building and formatting
// one record with the same pieces.
#include <Python.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

#include <mutex>

namespace {
namespace VELMOR_BENCH_FILE {

using velmor::_ELogType;

void BM_LogItemBuildFormatRelease(benchmark::State& state_) {
    (void)velmor::_TextEngine::Process()._CreateDB(true);
    const auto t = static_cast<_ELogType>(state_.range(0));
    for (auto _ : state_) {
        auto entry = velmor::_LogItem::Create(
            {.logType = t, .taskName = "worker", .taskID = 7, .shortMsg = "a log line of an ordinary length"});
        const std::shared_ptr<velmor::_LogPacket> packet = entry->_logPacket();
        benchmark::DoNotOptimize(packet->_recToStr());
        packet->_CleanUp();
        if (entry->isValid())
            entry->CleanUp();  // an error entry outlives its packet; here nobody keeps it
    }
}
BENCHMARK(BM_LogItemBuildFormatRelease)
    ->ArgName("logType")
    ->Arg(static_cast<int>(_ELogType::INF))
    ->Arg(static_cast<int>(_ELogType::ERR))
    ->Threads(1)->Threads(4);

// The host's peer: a LogRecord and a Formatter with the time of day, the level, the
// thread and the message, on one thread.
PyObject* PeerWork() {
    static PyObject* work = [] {
        velmor::bench::Attached attached;
        PyObject* ns = PyDict_New();
        PyObject* done = PyRun_String(
            "import logging\n"
            "fmt = logging.Formatter('[%(asctime)s.%(msecs)03d][%(levelname)s][%(threadName)s:%(thread)d] %(message)s',\n"
            "                        '%H:%M:%S')\n"
            "def work():\n"
            "    r = logging.LogRecord('worker', logging.INFO, 'bench.py', 1, 'a log line of an ordinary length', None, None)\n"
            "    return fmt.format(r)\n",
            Py_file_input, ns, ns);
        Py_XDECREF(done);
        PyObject* fn = PyDict_GetItemString(ns, "work");
        Py_XINCREF(fn);
        Py_DECREF(ns);
        return fn;
    }();
    return work;
}

void BM_PyLoggingRecordFormat(benchmark::State& state_) {
    PyObject* work = PeerWork();
    const PyGILState_STATE gil = PyGILState_Ensure();
    if (work == nullptr) {
        state_.SkipWithError("the host's logging is not available");
    } else {
        for (auto _ : state_) {
            PyObject* line = PyObject_CallNoArgs(work);
            benchmark::DoNotOptimize(line);
            Py_XDECREF(line);
        }
    }
    PyGILState_Release(gil);
}
BENCHMARK(BM_PyLoggingRecordFormat);

}  // namespace VELMOR_BENCH_FILE
}  // namespace
