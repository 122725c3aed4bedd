// The answers kept per class (hook overrides, phase-hook notes, the send's kept chain
// layers) go with their class: an application making task classes at run time keeps
// no more of them than it has classes alive.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_callbacks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_query.hpp"
#include "velmorrte/support/pykit/face.hpp"
#include "velmorrte/support/pykit/face_py.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <exception>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::test::RunPython;

constexpr int kClasses = 20000;
// What the heap may still hold after the classes are gone: the tables' own spare room.
// Kept answers cost some 800 bytes a class, about 16 MB for kClasses.
constexpr std::size_t kHeldAfterBytes = std::size_t{1} << 20;

std::size_t HeapInUse() { return mallinfo2().uordblks; }

// Makes a subclass of the task object with a phase hook of its own, asks each table
// about it once and answers it.
nb::object AskAboutOneClass(nb::handle makeClass_, int i_) {
    nb::object cls = makeClass_(i_);
    const nb::object xt = cls.attr("__new__")(cls);
    (void)velmor::_PyClassTakesHookBody(cls, "SetUpXTask");
    (void)velmor::_PyTakesHookBody(xt, "ProcessExternalMessage");
    (void)velmor::_AtCallback(xt, velmor::_EUTaskApiID::eRunXTask).IsDefault();
    try {
        (void)velmor::_XtView(xt);
    } catch (const std::exception&) {
        // an object never initialised has no agent: its class is judged all the same
    }
    return cls;
}

TEST(ClassAnswers, GoWithTheirClass) {
    const nb::dict ns = RunPython(R"(
import gc
from velmorrte._zolng._rfwg.gbindae import _XTask

def MakeClass(i):
    def RunXTask(self, *args_):
        return None
    return type(f"Made{i}", (_XTask,), {"RunXTask": RunXTask})
)");
    const nb::object collect = nb::module_::import_("gc").attr("collect");
    (void)AskAboutOneClass(ns["MakeClass"], -1);  // the tables' first room and the host's own first uses
    (void)collect();
    const std::size_t before = HeapInUse();
    {
        // All alive at once, as a program's plug-ins are: no class takes a dead one's place.
        nb::list alive;
        for (int i = 0; i < kClasses; ++i)
            alive.append(AskAboutOneClass(ns["MakeClass"], i));
    }
    (void)collect();
    const std::size_t after = HeapInUse();
    EXPECT_LT(after, before + kHeldAfterBytes) << "held after " << kClasses << " classes: " << (after - before) << " bytes";
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
