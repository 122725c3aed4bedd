#include "embedded_python.hpp"

#include <nanobind/eval.h>

#include <gtest/gtest.h>

namespace nb = nanobind;

namespace velmor::test {
namespace {

class EmbeddedPython : public testing::Environment {
public:
    void SetUp() override {
        Py_InitializeEx(0);
        nb::module_::import_("sys").attr("path").attr("insert")(0, VELMOR_PY_DIR);
        // Any deliverable sets up the shared nanobind internals that bindings need.
        nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds");
    }
    // No finalisation: classes made by the toolkit live for the whole process.
};

[[maybe_unused]] testing::Environment* const kEmbeddedPython =
    testing::AddGlobalTestEnvironment(new EmbeddedPython);

}  // namespace

nb::dict RunPython(const char* source_) {
    nb::dict ns;
    ns["__builtins__"] = nb::module_::import_("builtins");
    ns["__name__"] = "velmor_test";
    nb::exec(nb::str(source_), ns);
    return ns;
}

nb::module_ ScratchModule(const char* name_) {
    return nb::steal<nb::module_>(PyModule_New(name_));
}

}  // namespace velmor::test
