#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapiexit.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/support/text_format.hpp"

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

std::atomic<bool> fwExitRegistered{false};

void FwExitHook() {
    try {
        (void)_FwApiExitGuard::_StopAndJoinLeftFramework(kFwExitJoinBoundSec);
    } catch (nb::python_error& e) {
        e.discard_as_unraisable("the framework's stop at interpreter exit");
    }
}

}  // namespace

void _FwApiExitGuard::_Register() {
    if (fwExitRegistered.exchange(true, std::memory_order_acq_rel))
        return;
    try {
        (void)nb::module_::import_("threading").attr("_register_atexit")(nb::cpp_function(&FwExitHook));
    } catch (nb::python_error&) {
        fwExitRegistered.store(false, std::memory_order_release);  // the host shuts down already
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
