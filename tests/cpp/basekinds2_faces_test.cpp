// C++ callers of the hooks of framework objects whose Python class overrides them:
// the override runs, for any calling thread, until the Python instance is gone.
#include <nanobind/nanobind.h>
#include <nanobind/eval.h>
#include <nanobind/stl/string.h>

#include "embedded_python.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_serdes.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::test::RunPython;

// Python subclasses of the C++ framework classes; each records the hooks it ran.
constexpr const char* kSubclasses = R"(
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _SerDes, _AbsFwProfile
calls = []
class Plain(_SerDes):
    pass
class Overriding(_SerDes):
    def _CleanUp(self):
        calls.append("py _CleanUp")
        super()._CleanUp()
    def _ToString(self):
        return "overriding"
class NoText(_SerDes):
    def _ToString(self):
        return 5
class Profile(_AbsFwProfile):
    def __init__(self):
        super().__init__(_AbsFwProfile._EProfileType.eTask)
    def _CleanUp(self):
        calls.append("profile _CleanUp")
        super()._CleanUp()
)";

struct FaceCase {
    const char* name;
    const char* make;            // Python expression building the instance
    const char* expectCalls;     // repr of the recorded calls after a C++ CleanUp()
    const char* expectText;      // the C++ ToString()
};

constexpr FaceCase kFaceCases[] = {
    {"NoOverrideRunsTheCppBody", "Plain('f.bin')", "[]", "SerDes[binary=True, file=f.bin]"},
    {"OverrideRunsAndReachesTheCppBody", "Overriding('f.bin')", "['py _CleanUp']", "overriding"},
    {"NonTextAnswerIsNoText", "NoText('f.bin')", "[]", ""},
    {"ProfileOverride", "Profile()", "['profile _CleanUp']", "_AbsFwProfile"},
};

class FwObjectFace : public testing::TestWithParam<FaceCase> {};

TEST_P(FwObjectFace, CppCallersReachTheOverrides) {
    const FaceCase& c = GetParam();
    nb::dict ns = RunPython(kSubclasses);
    nb::object obj = nb::eval(nb::str(c.make), ns);
    auto cpp = velmor::_FwObjectOf<velmor::_AbsSlotsObject>(obj);
    ASSERT_NE(cpp, nullptr);
    EXPECT_EQ(cpp->ToString(), c.expectText);
    cpp->CleanUp();
    EXPECT_EQ(nb::cast<std::string>(nb::repr(ns["calls"])), c.expectCalls);
    EXPECT_TRUE(cpp->_isCleanedUp());
}

INSTANTIATE_TEST_SUITE_P(Table, FwObjectFace, testing::ValuesIn(kFaceCases),
                         [](const testing::TestParamInfo<FaceCase>& p) { return std::string(p.param.name); });

TEST(FwObjectFace, CppBodyRunsOnceTheInstanceIsGone) {
    nb::dict ns = RunPython(kSubclasses);
    std::shared_ptr<velmor::_SerDes> cpp;
    {
        nb::object obj = nb::eval(nb::str("Overriding('f.bin')"), ns);
        cpp = velmor::_FwObjectOf<velmor::_SerDes>(obj);
    }
    ASSERT_NE(cpp, nullptr);
    EXPECT_FALSE(cpp->_PyFaceLink().IsBound());
    cpp->CleanUp();
    EXPECT_EQ(nb::len(nb::object(ns["calls"])), 0u);
    EXPECT_TRUE(cpp->filePath().is_none());  // the C++ body ran
}

TEST(FwObjectFace, ThreadWithoutInterpreterStateRunsTheOverride) {
    nb::dict ns = RunPython(kSubclasses);
    nb::object obj = nb::eval(nb::str("Overriding('f.bin')"), ns);
    auto cpp = velmor::_FwObjectOf<velmor::_SerDes>(obj);
    {
        velmor::_DetachScope detached;  // the worker attaches for the override
        std::thread([&cpp] { cpp->CleanUp(); }).join();
    }
    EXPECT_EQ(nb::cast<std::string>(nb::repr(ns["calls"])), "['py _CleanUp']");
}

TEST(FwObjectFace, ClassChangedAfterTheFirstCallIsAskedAnew) {
    nb::dict ns = RunPython(kSubclasses);
    nb::object obj = nb::eval(nb::str("Plain('f.bin')"), ns);
    auto cpp = velmor::_FwObjectOf<velmor::_SerDes>(obj);
    EXPECT_EQ(cpp->ToString(), "SerDes[binary=True, file=f.bin]");
    nb::exec("Plain._ToString = lambda self: 'patched'", ns);
    EXPECT_EQ(cpp->ToString(), "patched");
}

// A class whose instances keep no dictionary takes the C++ body outright, and C++ callers
// keep that answer per class version: a hook given to the class afterwards runs all the same.
constexpr const char* kSlottedCargo = R"(
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.fwenvelope import _FwCargo
calls = []
class SlottedCargo(_FwCargo):
    __slots__ = ()
)";

TEST(FwObjectFace, CleanUpOverrideAddedAfterCleanUpsRuns) {
    nb::dict ns = RunPython(kSlottedCargo);
    const auto cleanUpNew = [&ns] {
        nb::object obj = nb::eval(nb::str("SlottedCargo({'a': 1}, False)"), ns);
        velmor::_FwObjectOf<velmor::_AbsSlotsObject>(obj)->CleanUp();
    };
    cleanUpNew();
    cleanUpNew();  // asks the answer kept for the class
    EXPECT_EQ(nb::len(nb::object(ns["calls"])), 0u);
    nb::exec("def _Own(self):\n    calls.append('added _CleanUp')\n"
             "SlottedCargo._CleanUp = _Own\n", ns);
    cleanUpNew();
    EXPECT_EQ(nb::cast<std::string>(nb::repr(ns["calls"])), "['added _CleanUp']");
}

// Readers take the carried object while other threads replace it: each reader holds
// what it took, whole, however soon the carrier it came from is dropped.
TEST(FwObjectFace, CarriedObjectReadWhileReplaced) {
    nb::dict ns = RunPython(kSubclasses);
    nb::object obj = nb::eval(nb::str("Plain()"), ns);
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    velmor::test::RunOnAttachedThreads(kThreads, [&](int i_) {
        for (int round = 0; round < kRounds; ++round) {
            if (i_ % 2 == 0) {
                velmor::_AttachFwObject(obj, std::make_shared<velmor::_SerDes>());
                continue;
            }
            auto cpp = velmor::_FwObjectOf<velmor::_SerDes>(obj);
            ASSERT_NE(cpp, nullptr);
            EXPECT_TRUE(cpp->filePath().is_none());
        }
    });
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
