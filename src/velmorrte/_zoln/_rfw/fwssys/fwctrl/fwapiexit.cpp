#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapiexit.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/fwwaitscope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/text_format.hpp"

#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

// A stop and join take well under a second; only a task that ignores its stop gets near.
constexpr double kFwExitEndBoundSec = 30.0;
// How often the watcher looks at the application's threads left.
constexpr double kFwExitWatchSliceSec = 0.05;
constexpr const char* kFwExitEnderName = "VelmorExitEnd";
constexpr const char* kFwExitWatcherName = "VelmorExitWatch";
constexpr const char* kFwExitNotStopped =
    "The application ended without stopping and joining the framework: it is stopped and joined at interpreter exit.";
constexpr const char* kFwExitNotJoined = "The framework did not end within {0} s of the interpreter's exit.";

// The process whose host holds a hook of its own; 0 while none does. A child forked
// from it inherits the hook and the framework's published state, but none of the
// framework's threads: there the hook must not wait for a framework that never ends.
std::atomic<pid_t> fwExitOwner{0};

// The application's non-daemon threads still running, besides the calling thread and
// the main thread: the host joins them after the hook, and any of them may still end
// the framework itself.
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

// The standstill reading of the threads: none when one of them has no identifier yet.
std::optional<_FwWaitScope::_Moves> FwExitStandstillOf(const std::vector<nb::object>& threads_) {
    std::vector<unsigned long> idents;
    for (const nb::object& t : threads_) {
        const nb::object ident = t.attr("ident");
        if (ident.is_none())
            return std::nullopt;
        idents.push_back(nb::cast<unsigned long>(ident));
    }
    return _FwWaitScope::Standstill(idents);
}

// Waits for the application's threads to end, then ends a framework that none of them
// ended. It ends it before when nothing that runs can end their waits any more: each of
// them and every application task waits for another thread, and two readings a slice
// apart saw none of them move. A task that still cycles or works may end itself, or
// what another waits for: it runs on, as a thread the host waits for does. Non-daemon:
// the host waits for it as for the threads it waits for.
void FwExitWatch() {
    try {
        std::optional<_FwWaitScope::_Moves> lastStill;
        for (std::vector<nb::object> left = FwExitAppThreadsLeft(); !left.empty(); left = FwExitAppThreadsLeft()) {
            std::optional<_FwWaitScope::_Moves> still = FwExitStandstillOf(left);
            if (still && still == lastStill)
                break;
            lastStill = std::move(still);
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
    vlogapi::_LogUrgentWarning(std::string(kFwExitNotStopped), true);
    // Stopped and joined on a thread of its own: the exiting thread may be a task's, which
    // may not join the framework, and neither a stop nor a join that does not end may
    // hold the exit for good.
    const nb::object ender = nb::module_::import_("threading").attr("Thread")(
        nb::arg("target") = nb::cpp_function([] {
            (void)_FwApiDirectorAP::_APStopFW();
            (void)_FwApiDirectorAP::_APJoinFW();
        }),
        nb::arg("name") = kFwExitEnderName, nb::arg("daemon") = true);
    (void)ender.attr("start")();
    (void)ender.attr("join")(boundSec_);
    if (nb::cast<bool>(ender.attr("is_alive")()))
        vlogapi::_LogUrgentWarning(_FormatText(kFwExitNotJoined, boundSec_), true);
    return true;
}

}  // namespace velmor
