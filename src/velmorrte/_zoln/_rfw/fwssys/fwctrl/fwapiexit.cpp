#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapiexit.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/support/text_format.hpp"

#include <unistd.h>

#include <atomic>
#include <string>

namespace nb = nanobind;

namespace velmor {
namespace {

// A stop and join take well under a second; only a task that ignores its stop gets near.
constexpr double kFwExitJoinBoundSec = 30.0;
constexpr const char* kFwExitJoinerName = "VelmorExitJoin";
constexpr const char* kFwExitNotStopped =
    "The application ended without stopping and joining the framework: it is stopped and joined at interpreter exit.";
constexpr const char* kFwExitNotJoined = "The framework did not end within {0} s of the interpreter's exit.";

// The process whose host holds a hook of its own; 0 while none does. A child forked
// from it inherits the hook and the framework's published state, but none of the
// framework's threads: there the hook must not wait for a framework that never ends.
std::atomic<pid_t> fwExitOwner{0};

void FwExitHook(pid_t owner_) {
    if (getpid() != owner_) {
        // A forked child holds copies of the framework's objects whose threads stayed in
        // the parent: they are never released here, and nanobind would report each one.
        nb::set_leak_warnings(false);
        return;
    }
    try {
        (void)_FwApiExitGuard::_StopAndJoinLeftFramework(kFwExitJoinBoundSec);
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

bool _FwApiExitGuard::_StopAndJoinLeftFramework(double joinBoundSec_) {
    if (!_FwApiDirectorAP::_APIsFwApiDirected())
        return false;
    vlogapi::_LogUrgentWarning(std::string(kFwExitNotStopped), true);
    (void)_FwApiDirectorAP::_APStopFW();
    // Joined on a thread of its own: the exiting thread may be a task's, which may not
    // join the framework, and a join that does not end must not hold the exit for good.
    const nb::object joiner = nb::module_::import_("threading").attr("Thread")(
        nb::arg("target") = nb::cpp_function([] { (void)_FwApiDirectorAP::_APJoinFW(); }),
        nb::arg("name") = kFwExitJoinerName, nb::arg("daemon") = true);
    (void)joiner.attr("start")();
    (void)joiner.attr("join")(joinBoundSec_);
    if (nb::cast<bool>(joiner.attr("is_alive")()))
        vlogapi::_LogUrgentWarning(_FormatText(kFwExitNotJoined, joinBoundSec_), true);
    return true;
}

}  // namespace velmor
