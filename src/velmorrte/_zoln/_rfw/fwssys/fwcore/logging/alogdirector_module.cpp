// The module alogdirector: the interface of the log director and its slot, as Python
// code sees them. The class has no fields; every operation but GetInstance is a hook
// whose base does nothing and answers None.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/alogdirector_py.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"

namespace {

namespace nb = nanobind;
using h = nb::handle;

nb::arg_v Optional(const char* name_) {
    return nb::arg(name_).none() = nb::none();
}

}  // namespace

VELMOR_MODULE(alogdirector, m) {
    using namespace velmor;
    const auto nothing = [](h) { return nb::none(); };
    (void)_MakePyClass(
        m, {.name = "_AbsLogDirector",
            .bases = nb::tuple(),
            .attrs = {{"__init__", _PyMethod("__init__", [](h) {})},
                      _PyStaticAttr("GetInstance", &_PublishedLogDirectorFace),
                      {"ToString", _PyMethod("ToString", nothing)},
                      {"CleanUp", _PyMethod("CleanUp", nothing)},
                      {"_AddLog", _PyMethod(
                                      "_AddLog", [](h, h, h, h, h, h, h, h) { return nb::none(); },
                                      nb::arg("logType_").none(), Optional("msg_"), Optional("errCode_"),
                                      Optional("sysOpXcp_"), Optional("xcpTraceback_"), Optional("unhVmoBaseXcp_"),
                                      Optional("logApiOpOption_"))},
                      {"_GetCurrentXTaskError", _PyMethod("_GetCurrentXTaskError", nothing)},
                      {"_GetCurrentXTaskErrorEntry",
                       _PyMethod("_GetCurrentXTaskErrorEntry", [](h, h) { return nb::none(); },
                                 nb::arg("xuErrUniqueID_").none())},
                      {"_ClearCurrentXTaskError", _PyMethod("_ClearCurrentXTaskError", nothing)}},
            .slots = nb::tuple()});
}
