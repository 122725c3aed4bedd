// The callback set as C++ callers build it: which hand-overs give a valid set with
// which phases, and the lookup of a phase id that is no member.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xcbslot.hpp"
#include "velmorrte/module_paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using namespace velmor;

// Only run returns something: its 1 is what the lookup test reads back through Call. needs_two,
// which cannot be called without arguments, is there to show that building a set accepts a run
// callable whatever its parameters.
constexpr const char* kCallables = R"(
def run(*a): return 1
def ext(msg): pass
def needs_two(a, b): pass
class Phased:
    def RunXTask(self): pass
)";

// The script runs on the first call and later calls return the same dictionary, so the cases share
// their function and class objects.
nb::dict Callables() {
    (void)nb::module_::import_(modpath::xcbslot);
    static nb::dict ns = test::RunPython(kCallables);
    return ns;
}

struct SlotCase {
    const char* name;
    const char* run;
    const char* ext;
    const char* phased;
    bool bBlockingExtQ;
    int numCallbacks;  // 0: invalid
};

const SlotCase kSlotCases[] = {
    {"RunOnly", "run", nullptr, nullptr, false, 1},
    {"BlockingExternalOnly", nullptr, "ext", nullptr, true, 1},
    {"BlockingWithRun", "run", "ext", nullptr, true, 0},
    {"PhasedClass", nullptr, nullptr, "Phased", false, 1},
    {"RunTakesAnyParameters", "needs_two", nullptr, nullptr, false, 1},
    {"Nothing", nullptr, nullptr, nullptr, false, 0},
};

class XCbSlotBuild : public testing::TestWithParam<SlotCase> {};

TEST_P(XCbSlotBuild, GivesValidityAndPhases) {
    const SlotCase& c = GetParam();
    const nb::dict ns = Callables();
    // A null name becomes None, so each field of the slot receives a Python object. The explicit
    // nb::object gives both branches one type.
    const auto get = [&](const char* name_) { return name_ ? nb::object(ns[name_]) : nb::none(); };
    _XCbSlot slot({.rctClassName = nb::str("CppTask"),
                   .cbRun = get(c.run),
                   .cbProcExtMsg = get(c.ext),
                   .cbPhXFInst = get(c.phased),
                   .bBlockingExtQ = c.bBlockingExtQ});
    EXPECT_EQ(slot.isValid(), c.numCallbacks > 0);
    EXPECT_EQ(slot.numCallbacks(), c.numCallbacks);
    // The refused cases go through CleanUp too, so it has to accept a set that never became valid.
    slot.CleanUp();
    EXPECT_FALSE(slot.isValid());
}

INSTANTIATE_TEST_SUITE_P(Table, XCbSlotBuild, testing::ValuesIn(kSlotCases),
                         [](const testing::TestParamInfo<SlotCase>& p) { return std::string(p.param.name); });

TEST(XCbSlot, LookupOfNoMemberIsAFailedCheck) {
    const nb::dict ns = Callables();
    _XCbSlot slot({.rctClassName = nb::str("CppTask"), .cbRun = ns["run"]});
    ASSERT_TRUE(slot.isValid());
    test::ReportCapture capture;
    // The cast makes an enum value that no callback was stored under. The lookup has to answer
    // null and print exactly one report.
    EXPECT_EQ(slot._GetCallback(static_cast<_EXCallbackID>(7)), nullptr);
    EXPECT_EQ(capture.Reports(), std::vector<std::string>{"FTL " + std::to_string(toSInt(_EFwErrorCode::VFE_00566))});
    const std::shared_ptr<_XCallback> run = slot._GetCallback(_EXCallbackID::eRun);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(nb::cast<int>(run->Call(nb::tuple(), nb::dict())), 1);
    slot.CleanUp();
    // The shared pointer keeps the callback object alive past the slot's CleanUp, so this shows
    // that CleanUp invalidates the callback itself and does not merely drop the slot's reference.
    EXPECT_FALSE(run->isValid());
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
