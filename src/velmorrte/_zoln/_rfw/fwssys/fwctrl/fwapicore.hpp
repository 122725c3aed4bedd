#pragma once
// _FwApiCore: the framework control calls of the API, static operations without state.
// The start call checks the host and the runtime configuration and has the lifecycle
// manager create and start the framework; every other call forwards to the access
// point of the API director or to the host queries. Any thread; needs an attached
// thread. The start call blocks (detached) until the framework's set-up is judged.
#include <nanobind/nanobind.h>

#include <string>

namespace velmor {

class _FwApiCore {
public:
    _FwApiCore() = delete;

    [[nodiscard]] static nanobind::object FwApiIsLcErrorFree();
    // Whether an API director is published, i.e. the framework is available to the API.
    [[nodiscard]] static bool FwApiIsFwAvailable();
    [[nodiscard]] static nanobind::object FwApiIsXTaskRunning(nanobind::handle xtUID_);
    [[nodiscard]] static bool FwApiIsFTPythonVersion();
    [[nodiscard]] static nanobind::object FwApiGetLcFailure();
    [[nodiscard]] static std::string FwApiGetVelmorFeVer();
    [[nodiscard]] static std::string FwApiGetVelmorRteVer();
    [[nodiscard]] static std::string FwApiGetPythonVer();
    [[nodiscard]] static std::string FwApiGetPlatform();
    [[nodiscard]] static int FwApiAvailableCpuCoresCount();

    // True once the lifecycle manager created and started the framework and the start
    // record's semaphore, when it has one, was taken; false on every refusal, each
    // reported once. One start at a time: while one runs from its director test to the
    // end of the creation, a second is refused as if the framework had started. It runs
    // with the signals held (held_interrupt.hpp): after a Ctrl-C during the start, or an
    // exception a signal handler raised, a framework that came up is stopped and joined;
    // a Ctrl-C is booked and the answer is false, the handler's exception is raised. A
    // successful start arms the stop and join of a framework left running at
    // interpreter exit. The host's errors of the parts it calls pass.
    [[nodiscard]] static bool FwApiStartVmoFW(nanobind::handle startOptions_);
    [[nodiscard]] static nanobind::object FwApiStopVmoFW();
    [[nodiscard]] static nanobind::object FwApiJoinVmoFW();
    [[nodiscard]] static nanobind::object FwApiJoinTasks(nanobind::handle tasks_, nanobind::handle timeout_);
    [[nodiscard]] static nanobind::object FwApiJoinProcesses(nanobind::handle procs_, nanobind::handle timeout_);
    [[nodiscard]] static nanobind::object FwApiTerminateProcesses(nanobind::handle procs_);

    // The options as the lifecycle manager gets them: a text becomes the list of its
    // words (None when it has none); anything else passes as the same object.
    [[nodiscard]] static nanobind::object _NormalizeStartOptions(nanobind::handle startOptions_);
    // The owner pass of the lifecycle objects of one start; differs from call to call.
    [[nodiscard]] static long long _DeriveOwnerPass(nanobind::handle startOptions_);

private:
    // The start itself; bInterrupted_ tells whether an application's own handler raised
    // a keyboard interrupt in the wait for the semaphore.
    [[nodiscard]] static bool StartHeld_(nanobind::handle startOptions_, bool& bInterrupted_);
};

}  // namespace velmor
