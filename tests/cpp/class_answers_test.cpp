// The answers kept per class (hook overrides, phase-hook notes, the send's kept chain
// layers): they go with their class, so an application making task classes at run time
// keeps no more of them than it has classes alive; and whether a C++ caller may run a
// hook's C++ body for an object follows that object as Python reads the name on it.
#include <nanobind/nanobind.h>
#include <nanobind/eval.h>

#include "embedded_python.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_callbacks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_query.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/hook_name.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::test::RunPython;
using velmor::test::ScratchModule;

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

struct HookCase {
    const char* name;
    const char* make;  // Python expression of the object, given the class Hooked
    const char* hook;
    bool takesBody;
};
constexpr HookCase kHookCases[] = {
    {"PlainInstance", "Hooked()", "Hook", true},
    {"InstanceShadowsMethod", "Own()", "Hook", false},
    {"InstanceAttributeOfAnotherName", "Other()", "Hook", true},
    {"InstanceCannotShadowProperty", "OwnState()", "state", true},
    {"OwnGetattributeAnswersAnyName", "Reads()", "Hook", false},
    {"OwnGetattributeAnswersProperty", "Reads()", "state", false},
};

class HookAnswers : public testing::TestWithParam<HookCase> {
protected:
    // The name's own kept answers, as a hot caller asks them.
    static const velmor::_PyHookName& KeptName(const char* hook_) {
        static constinit const velmor::_PyHookName hook("Hook");
        static constinit const velmor::_PyHookName state("state");
        return std::string_view(hook_) == hook.text() ? hook : state;
    }
};

TEST_P(HookAnswers, FollowTheObjectAsPythonReadsIt) {
    const HookCase& c = GetParam();
    static const nb::object hooked = velmor::_MakePyClass(
        ScratchModule("hook_answers_a"),
        {.name = "_Hooked", .bases = nb::tuple(),
         .attrs = {velmor::_PyHookAttr("Hook", [](nb::handle) { return 1; }),
                   velmor::_PyHookProperty("state", [](nb::handle) { return 2; })},
         .slots = nb::none()});
    nb::dict ns = RunPython(R"(
def Own():
    obj = Hooked()
    obj.Hook = lambda: 3
    return obj

def Other():
    obj = Hooked()
    obj.unrelated = 3
    return obj

def OwnState():
    obj = Hooked()
    obj.__dict__["state"] = 3
    return obj

class ReadsItsOwnWay:
    def __getattribute__(self, name):
        return object.__getattribute__(self, name)
)");
    ns["Hooked"] = hooked;
    nb::exec("class Reads(ReadsItsOwnWay, Hooked): pass", ns);
    const nb::object obj = nb::eval(nb::str(c.make), ns);
    EXPECT_EQ(velmor::_PyTakesHookBody(obj, c.hook), c.takesBody);
    // Twice: the second answer is the kept one, and the object's own attribute is still asked.
    for (int ask = 0; ask < 2; ++ask)
        EXPECT_EQ(KeptName(c.hook).TakesBody(obj), c.takesBody) << "ask " << ask;
    // An attribute the object takes after its class's answer was kept shadows the method.
    if (c.takesBody && std::string_view(c.hook) == "Hook") {
        nb::setattr(obj, "Hook", nb::int_(3));
        EXPECT_FALSE(KeptName(c.hook).TakesBody(obj));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HookAnswers, testing::ValuesIn(kHookCases),
                         [](const testing::TestParamInfo<HookCase>& p) { return std::string(p.param.name); });

}  // namespace VELMOR_TEST_FILE
}  // namespace
