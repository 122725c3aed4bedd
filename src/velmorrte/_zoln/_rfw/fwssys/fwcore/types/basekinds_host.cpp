// The queries of _SystemInfo that ask the host interpreter, and the host facilities
// basekinds binds when it loads.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

// Null until basekinds loads; a lock-state query of None: the host has none.
_PyProcessRef hostGilQuery;
_PyProcessRef hostCpuCount;

nb::object HostPlatform(const char* query_) {
    return nb::module_::import_("platform").attr(query_)();
}

}  // namespace

void _SetHostFacilities(nb::handle gilQuery_, nb::handle cpuCount_) {
    (void)hostGilQuery.BindOnce(gilQuery_);
    (void)hostCpuCount.BindOnce(cpuCount_);
}

bool _PyIsGilEnabled() {
    const nb::handle query = hostGilQuery.GetOrImport(kBaseKindsModule);
    if (query.is_none())
        return true;  // a host that cannot tell is taken to have the lock
    return _PyTruth(query());
}

int _SystemInfo::_GetCpuCoresCount() {
    try {
        return nb::cast<int>(hostCpuCount.GetOrImport(kBaseKindsModule)());
    } catch (const nb::python_error& e) {
        if (e.matches(PyExc_NotImplementedError))
            return 0;
        throw;
    }
}

_PyVersion _SystemInfo::_GetHostPyVersion() {
    const unsigned long hex = Py_Version;
    const auto level = (hex >> 4) & 0xF;
    const std::string_view releaseLevel = level == 0xA ? "alpha"
                                          : level == 0xB ? "beta"
                                          : level == 0xC ? "candidate"
                                                         : "final";
    return {.major = static_cast<int>((hex >> 24) & 0xFF),
            .minor = static_cast<int>((hex >> 16) & 0xFF),
            .micro = static_cast<int>((hex >> 8) & 0xFF),
            .releaseLevel = releaseLevel};
}

std::string _SystemInfo::_GetPythonVer() {
    return nb::cast<std::string>(HostPlatform("python_version"));
}

std::tuple<std::string, int, int> _SystemInfo::_GetPythonVerInfo() {
    const _PyVersion host = _GetHostPyVersion();
    return {_GetPythonVer(), host.major, host.minor};
}

std::string _SystemInfo::_GetPlatform() {
    return nb::cast<std::string>(HostPlatform("system"));
}

}  // namespace velmor
