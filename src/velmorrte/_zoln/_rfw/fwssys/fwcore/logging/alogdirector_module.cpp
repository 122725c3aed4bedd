// The module alogdirector: the interface of the log director and its slot, as Python
// code sees them. The class has no fields; every operation but GetInstance is a hook
// whose base does nothing and answers None.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/alogdirector.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face.hpp"

namespace {

namespace nb = nanobind;
using h = nb::handle;

// The Python instance of the published director, or None while none is published or
// the published one has no Python instance.
nb::object PublishedFace() {
    const std::shared_ptr<velmor::_AbsLogDirector> director = velmor::_AbsLogDirector::GetInstance();
    auto* faced = dynamic_cast<velmor::_PyFaced*>(director.get());
    if (faced == nullptr)
        return nb::none();
    PyObject* face = faced->_PyFaceLink().AcquireRef();
    return face != nullptr ? nb::steal(face) : nb::none();
}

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
                      _PyStaticAttr("GetInstance", &PublishedFace),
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
