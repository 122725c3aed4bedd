#include "embedded_python.hpp"

#include <nanobind/eval.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logrdbroker.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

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
        // The console without colours, as with the start option that turns highlighting
        // off: the tests read what is printed as plain text.
        const std::shared_ptr<_LogRDBroker> broker = _LogRDBroker::_GetInstance();
        broker->_AActivate();
        broker->_ADeactivate(true, false);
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

void RunOnAttachedThreads(int count_, const std::function<void(int)>& body_) {
    std::barrier start(count_);
    velmor::_DetachScope detached;  // the workers need the interpreter while we wait
    std::vector<std::thread> workers;
    for (int i = 0; i < count_; ++i)
        workers.emplace_back([&, i] {
            start.arrive_and_wait();
            const PyGILState_STATE gil = PyGILState_Ensure();
            body_(i);
            PyGILState_Release(gil);
        });
    for (std::thread& worker : workers)
        worker.join();
}

}  // namespace velmor::test
