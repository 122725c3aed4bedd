// Stand-in for the outside module ifcoretask: the interface whose ten properties the
// abstract framework task answers itself. Each reads None here, and the initialiser
// takes the object alone.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifstubs_py.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/classes.hpp"

VELMOR_MODULE(ifcoretask, m) {
    namespace nb = nanobind;
    using namespace velmor;
    _PyAttrs attrs = {{"__init__", _PyMethod("__init__", [](nb::handle) {})}};
    for (const char* name : {"isAborting", "dtaskName", "dtaskPhaseID", "taskError", "sendOperator", "_isCoreThread",
                             "_isAlive", "_tstMtx", "_xrNumber", "_utConn"})
        attrs.push_back(_PyStubProperty(name));
    (void)_MakePyClass(m, {.name = "_ICoreTask", .bases = nb::tuple(), .attrs = std::move(attrs), .slots = nb::tuple()});
}
