#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapiexit.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/fwwaitscope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

// A stop and join take well under a second; only a task that ignores its stop gets near.
constexpr double kFwExitEndBoundSec = 30.0;
// How often the watcher looks at the application's threads left, and the ender at a
// framework that another thread joins.
constexpr double kFwExitWatchSliceSec = 0.05;
constexpr long long kFwExitWatchSliceMS = 50;
// How long the exit waits, for the application's threads or for the framework's end,
// before it says what it waits for: a stop and join take well under this.
constexpr double kFwExitNoticeSec = 2.0;
constexpr std::chrono::duration<double> kFwExitNotice{kFwExitNoticeSec};
constexpr const char* kFwExitEnderName = "VelmorExitEnd";
constexpr const char* kFwExitWatcherName = "VelmorExitWatch";
constexpr const char* kFwExitNotStopped =
    "The application ended without stopping and joining the framework: it is stopped and joined at interpreter exit.";
constexpr const char* kFwExitNotJoined = "The framework did not end within {0} s of the interpreter's exit.";
constexpr const char* kFwExitWaitsForThreads =
    "The interpreter's exit waits for the application's threads ({0}): the framework stops once each has ended or waits "
    "on it without a limit.";
constexpr const char* kFwExitWaitsForTasks =
    "The interpreter's exit waits for the stopped framework's tasks ({0}): each ends when its current phase returns.";
constexpr const char* kFwExitWaitsForServices =
    "The interpreter's exit waits for the stopped framework's services to end.";

// The process whose host holds a hook of its own; 0 while none does. A child forked
// from it inherits the hook and the framework's published state, but none of the
// framework's threads: there the hook must not wait for a framework that never ends.
std::atomic<pid_t> fwExitOwner{0};

// The application's non-daemon threads still running, besides the calling thread and
// the main thread: the host joins them after the hook, and any of them may still use
// the framework, or end it itself.
std::vector<nb::object> FwExitAppThreadsLeft() {
    const nb::module_ threading = nb::module_::import_("threading");
    const nb::object self = threading.attr("current_thread")();
    const nb::object mainThread = threading.attr("main_thread")();
    std::vector<nb::object> left;
    for (nb::handle t : threading.attr("enumerate")()) {
        if (t.is(self) || t.is(mainThread) || _PyTruth(t.attr("daemon")) || _PyIsFwHostThread(t))
            continue;
        left.push_back(nb::borrow(t));
    }
    return left;
}

// The host's identifier of a thread; none before it started.
std::optional<unsigned long> FwExitIdentOf(nb::handle thread_) {
    const nb::object ident = thread_.attr("ident");
    return ident.is_none() ? std::nullopt : std::optional(nb::cast<unsigned long>(ident));
}

// The host's identifiers of threads_; none when one of them has none yet.
std::optional<std::vector<unsigned long>> FwExitIdentsOf(const std::vector<nb::object>& threads_) {
    std::vector<unsigned long> idents;
    for (const nb::object& t : threads_) {
        const std::optional<unsigned long> ident = FwExitIdentOf(t);
        if (!ident)
            return std::nullopt;
        idents.push_back(*ident);
    }
    return idents;
}

// The names of the host's threads whose identifiers are among idents_, joined by commas.
std::string FwExitNamesOf(const std::vector<unsigned long>& idents_) {
    std::string names;
    for (nb::handle t : nb::module_::import_("threading").attr("enumerate")()) {
        const std::optional<unsigned long> ident = FwExitIdentOf(t);
        if (ident && std::ranges::find(idents_, *ident) != idents_.end())
            names += (names.empty() ? "" : ", ") + _PyStrText(t.attr("name"));
    }
    return names;
}

// Logs what the exit waits for, and flushes the host's standard output: a pipe or a file
// keeps the line in its buffer for as long as the wait lasts otherwise.
void FwExitSay(const std::string& line_) {
    vlogapi::_LogUrgentWarning(line_, true);
    const nb::handle out = PySys_GetObject("stdout");  // borrowed; null when unset
    if (!out.is_valid() || out.is_none())
        return;
    try {
        (void)out.attr("flush")();
    } catch (nb::python_error& e) {
        e.discard_as_unraisable("the flush of the interpreter's exit notice");
    }
}

// Names the threads of threads_ that do work of their own, which the exit waits for.
void FwExitTellThreads(const std::vector<nb::object>& threads_) {
    std::vector<unsigned long> started;
    for (const nb::object& t : threads_)
        if (const std::optional<unsigned long> ident = FwExitIdentOf(t))
            started.push_back(*ident);
    const std::string threads = FwExitNamesOf(_FwWaitScope::Working(started));
    FwExitSay(_FormatText(kFwExitWaitsForThreads, threads));
}

// Names the application's tasks that have not ended, which the framework's end waits for.
void FwExitTellTasks() {
    const std::string tasks = FwExitNamesOf(_FwXTaskRunScope::Running());
    FwExitSay(tasks.empty() ? std::string(kFwExitWaitsForServices) : _FormatText(kFwExitWaitsForTasks, tasks));
}

// The requests of the framework's end made so far.
struct FwExitRequests {
    bool bStop = false;
    bool bJoin = false;
};

FwExitRequests FwExitRequestsMade() {
    const std::shared_ptr<_FwApiDirector> d = _FwApiDirectorAP::_ConnectedDirector();
    const auto* lc = dynamic_cast<const _LcManager*>(d.get());
    const std::shared_ptr<_LcManager::_LcSDHelper> sdh = lc ? lc->_sdh() : nullptr;
    return sdh ? FwExitRequests{sdh->_isStopRequestSubmitted(), sdh->_isJoinRequestSubmitted()} : FwExitRequests{};
}

// The exit's stop, then its join; where a thread of the application joins the framework
// already, that join ends it (a second would be refused), and the framework's withdrawal
// at its end is waited for instead.
void FwExitEnd() {
    (void)_FwApiDirectorAP::_APStopFW();
    if (!FwExitRequestsMade().bJoin) {
        (void)_FwApiDirectorAP::_APJoinFW();
        return;
    }
    while (_FwApiDirectorAP::_APIsFwApiDirected())
        _TaskKit::SleepMS(kFwExitWatchSliceMS);
}

// Waits for the application's threads, with the framework running, then stops and joins
// it as its stop would, unless one of them did. It stops it before they have ended once
// each of them waits inside the framework without a limit (a join, a wait for a message),
// which only the framework's stop may end, and two readings a slice apart saw none of
// them move. What tasks still do has no say: every task gets its stop. Non-daemon: the
// host waits for it as for the threads it waits for.
void FwExitWatch() {
    try {
        const auto since = std::chrono::steady_clock::now();
        bool told = false;
        std::optional<_FwWaitScope::_Moves> lastStill;
        for (std::vector<nb::object> left = FwExitAppThreadsLeft(); !left.empty(); left = FwExitAppThreadsLeft()) {
            const std::optional<std::vector<unsigned long>> idents = FwExitIdentsOf(left);
            std::optional<_FwWaitScope::_Moves> still = idents ? _FwWaitScope::Standstill(*idents) : std::nullopt;
            if (still && still == lastStill)
                break;
            lastStill = std::move(still);
            if (!told && std::chrono::steady_clock::now() - since >= kFwExitNotice) {
                told = true;
                FwExitTellThreads(left);
            }
            (void)left.front().attr("join")(kFwExitWatchSliceSec);
        }
        (void)_FwApiExitGuard::_StopAndJoinLeftFramework(kFwExitEndBoundSec);
    } catch (nb::python_error& e) {
        e.discard_as_unraisable("the framework's stop at interpreter exit");
    }
}

void FwExitHook(pid_t owner_) {
    if (getpid() != owner_) {
        // A forked child holds copies of the framework's objects whose threads stayed in
        // the parent: they are never released here, and nanobind would report each one.
        nb::set_leak_warnings(false);
        return;
    }
    try {
        if (!_FwApiDirectorAP::_APIsFwApiDirected())
            return;
        if (FwExitAppThreadsLeft().empty()) {
            (void)_FwApiExitGuard::_StopAndJoinLeftFramework(kFwExitEndBoundSec);
            return;
        }
        (void)nb::module_::import_("threading")
            .attr("Thread")(nb::arg("target") = nb::cpp_function(&FwExitWatch), nb::arg("name") = kFwExitWatcherName,
                            nb::arg("daemon") = false)
            .attr("start")();
    } catch (nb::python_error& e) {
        e.discard_as_unraisable("the framework's stop at interpreter exit");
    }
}

}  // namespace

void _FwApiExitGuard::_Register() {
    const pid_t self = getpid();
    if (fwExitOwner.exchange(self, std::memory_order_acq_rel) == self)
        return;
    try {
        (void)nb::module_::import_("threading").attr("_register_atexit")(nb::cpp_function([self] { FwExitHook(self); }));
    } catch (nb::python_error&) {
        fwExitOwner.store(0, std::memory_order_release);  // the host shuts down already
    }
}

bool _FwApiExitGuard::_StopAndJoinLeftFramework(double boundSec_) {
    if (!_FwApiDirectorAP::_APIsFwApiDirected())
        return false;
    const FwExitRequests made = FwExitRequestsMade();
    if (made.bStop && made.bJoin)
        return false;  // the application's own stop and join end it
    vlogapi::_LogUrgentWarning(std::string(kFwExitNotStopped), true);
    // Stopped and joined on a thread of its own: the exiting thread may be a task's, which
    // may not join the framework, and neither a stop nor a join that does not end may
    // hold the exit for good.
    const nb::object ender = nb::module_::import_("threading").attr("Thread")(
        nb::arg("target") = nb::cpp_function(&FwExitEnd),
        nb::arg("name") = kFwExitEnderName, nb::arg("daemon") = true);
    (void)ender.attr("start")();
    const double noticeSec = std::min(kFwExitNoticeSec, boundSec_);
    (void)ender.attr("join")(noticeSec);
    if (!_PyTruth(ender.attr("is_alive")()))
        return true;
    FwExitTellTasks();
    (void)ender.attr("join")(boundSec_ - noticeSec);
    if (_PyTruth(ender.attr("is_alive")()))
        FwExitSay(_FormatText(kFwExitNotJoined, boundSec_));
    return true;
}

}  // namespace velmor
