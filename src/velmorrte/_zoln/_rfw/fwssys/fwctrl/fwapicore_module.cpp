// The module fwapicore: the framework control calls of the API.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapicore.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"

namespace nb = nanobind;

// Builds _FwApiCore as a Python class with its operations as static attributes over the C++
// statics; no operation needs an instance, so __init__ does nothing and the slots tuple is empty.
// Functions without parameters are passed by address, those with parameters through lambdas that
// take plain handles, so the caller's objects reach C++ unconverted and judging their kind is left
// to the code behind. The string casters of nanobind/stl/string.h are needed by the calls that
// return std::string. A static added to the C++ class stays invisible to Python until it is listed
// here too.
VELMOR_MODULE(fwapicore, m) {
    using namespace velmor;
    using h = nb::handle;
    using C = _FwApiCore;
    // Makes a parameter both omittable and open to an explicit None: FwApiStartVmoFW() and
    // FwApiStartVmoFW(None) both hand None to C++, where _NormalizeStartOptions passes it on
    // unchanged. xtUID_ goes through _PyAnyArg instead.
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    (void)_MakePyClass(
        m, {.name = "_FwApiCore",
            .bases = nb::tuple(),
            .attrs = {{"__init__", _PyMethod("__init__", [](h) {})},
                      _PyStaticAttr("FwApiIsLcErrorFree", &C::FwApiIsLcErrorFree),
                      _PyStaticAttr("FwApiIsFwAvailable", &C::FwApiIsFwAvailable),
                      _PyStaticAttr("FwApiIsXTaskRunning", [](h uid) { return C::FwApiIsXTaskRunning(uid); },
                                    _PyAnyArg("xtUID_")),
                      _PyStaticAttr("FwApiIsFTPythonVersion", &C::FwApiIsFTPythonVersion),
                      _PyStaticAttr("FwApiGetLcFailure", &C::FwApiGetLcFailure),
                      _PyStaticAttr("FwApiGetVelmorFeVer", &C::FwApiGetVelmorFeVer),
                      _PyStaticAttr("FwApiGetVelmorRteVer", &C::FwApiGetVelmorRteVer),
                      _PyStaticAttr("FwApiGetPythonVer", &C::FwApiGetPythonVer),
                      _PyStaticAttr("FwApiGetPlatform", &C::FwApiGetPlatform),
                      _PyStaticAttr("FwApiAvailableCpuCoresCount", &C::FwApiAvailableCpuCoresCount),
                      _PyStaticAttr("FwApiStartVmoFW", [](h opts) { return C::FwApiStartVmoFW(opts); },
                                    optional("startOptions_")),
                      _PyStaticAttr("FwApiStopVmoFW", &C::FwApiStopVmoFW),
                      _PyStaticAttr("FwApiJoinVmoFW", &C::FwApiJoinVmoFW),
                      _PyStaticAttr("FwApiJoinTasks", [](h tasks, h timeout) { return C::FwApiJoinTasks(tasks, timeout); },
                                    optional("tasks_"), optional("timeout_")),
                      _PyStaticAttr("FwApiJoinProcesses",
                                    [](h procs, h timeout) { return C::FwApiJoinProcesses(procs, timeout); },
                                    optional("procs_"), optional("timeout_")),
                      _PyStaticAttr("FwApiTerminateProcesses", [](h procs) { return C::FwApiTerminateProcesses(procs); },
                                    optional("procs_"))},
            .slots = nb::tuple()});
}
