// The task and thread profiles as C++ callers build them, starting with the first use
// in a process: first constructions on many threads at once all find one handler list
// per class and come out valid, with nothing reported. The cases run in file order,
// the race first, while no profile of either class exists yet.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskprf.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethreadprf.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_AbsFwProfile;
using velmor::_CoreTaskProfile;
using velmor::_CoreTaskProfileOf;
using velmor::_CoreThreadProfile;
using velmor::_CoreThreadProfileOf;
using velmor::_EValidationStatus;
using velmor::test::ReportCapture;
using velmor::test::RunPython;

// Even thread numbers build task profiles and odd ones thread profiles, so eight threads put four
// callers on each class at once.
constexpr int kThreads = 8;

// A runnable without queues and a valid thread target.
nb::dict Helpers() {
    // Both profile modules are imported here on the calling thread, before a worker starts. The
    // returned namespace holds Run as a class and target as a function, so a test has to call
    // either one to get the object a profile takes.
    return RunPython(R"(
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.base.fwinvocable import _FwInvocable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import coretaskprf, corethreadprf

class Run(_AbsRunnable):
    def _RunExecutable(self):
        return True

def target():
    return _FwInvocable(print)
)");
}

TEST(ProfileFirstUse, ConcurrentFirstConstructionsAllValid) {
    const nb::dict helpers = Helpers();
    // These checks stand after Helpers(), so they also show that importing the modules registers
    // no list. A profile built earlier in the process would make them fail, and ASSERT then ends
    // the case before the race.
    ASSERT_TRUE(_AbsFwProfile::_GetProfileHandlersListOf(nb::str("_CoreTaskProfile")).is_none());
    ASSERT_TRUE(_AbsFwProfile::_GetProfileHandlersListOf(nb::str("_CoreThreadProfile")).is_none());
    ReportCapture capture;
    std::atomic<int> valid{0};
    velmor::test::RunOnAttachedThreads(kThreads, [&](int i_) {
        // A Python error is recorded inside the worker that met it, and valid then stays below
        // eight. A profile that comes out invalid without raising is not counted either, so both
        // failures show in the final comparison.
        try {
            const nb::object profile =
                i_ % 2 == 0 ? _CoreTaskProfile::_Create({.rbl = helpers["Run"]()})
                            : _CoreThreadProfile::_Create({.thrdTgtCIF = helpers["target"]()});
            if (nb::cast<bool>(profile.attr("isValid")))
                ++valid;
        } catch (const nb::python_error& e) {
            ADD_FAILURE() << e.what();
        }
    });
    EXPECT_EQ(valid.load(), kThreads);
    EXPECT_TRUE(capture.Reports().empty());
    EXPECT_FALSE(_AbsFwProfile::_GetProfileHandlersListOf(nb::str("_CoreTaskProfile")).is_none());
    EXPECT_FALSE(_AbsFwProfile::_GetProfileHandlersListOf(nb::str("_CoreThreadProfile")).is_none());
}

// The two lists are distinct but both empty, so they compare equal and only identity tells which
// one was kept. The second call gets back the first list and not its own argument.
TEST(ProfileFirstUse, RegistrationOnceKeepsTheFirstList) {
    const nb::str name("ProfileFirstUseScratch");
    const nb::list first, second;
    ReportCapture capture;
    EXPECT_TRUE(_AbsFwProfile::_RegisterProfileHandlersListOnce(name, first).is(first));
    EXPECT_TRUE(_AbsFwProfile::_RegisterProfileHandlersListOnce(name, second).is(first));
    EXPECT_TRUE(_AbsFwProfile::_GetProfileHandlersListOf(name).is(first));
    EXPECT_TRUE(capture.Reports().empty());
}

TEST(CoreTaskProfile, CppCallerBuildsQueriesAndFreezes) {
    const nb::dict helpers = Helpers();
    const nb::object rbl = helpers["Run"]();
    const nb::object face = _CoreTaskProfile::_Create({.rbl = rbl, .taskName = nb::str("Worker")});
    const auto profile = _CoreTaskProfileOf(face);
    ASSERT_TRUE(profile);
    EXPECT_TRUE(profile->isValid());
    EXPECT_TRUE(profile->runnable().is(rbl));
    EXPECT_EQ(nb::cast<std::string>(profile->dtaskName()), "Worker");
    EXPECT_FALSE(profile->isExternalQueueEnabled());
    EXPECT_TRUE(profile->Freeze(nb::int_(1002), nb::str("Tsk_1002")));
    EXPECT_TRUE(profile->isFrozen());
    // The runnable passed is the one already set, so the refusal comes from the freeze and not
    // from a new argument. The UID 1002 given to Freeze is still there afterwards.
    EXPECT_FALSE(profile->SetRunnable(rbl, nb::none(), nb::none(), nb::none()));
    EXPECT_EQ(profile->_status(), _EValidationStatus::eFrozen);
    EXPECT_EQ(nb::cast<long long>(profile->dtaskUID()), 1002);
    face.attr("CleanUp")();
    // CleanUp went through the Python face, yet the C++ pointer taken earlier sees the profile
    // turn invalid: both reach the same state.
    EXPECT_FALSE(profile->isValid());
}

TEST(CoreThreadProfile, CppCallerBuildsAndRefusesWithoutThread) {
    const nb::dict helpers = Helpers();
    const nb::object face = _CoreThreadProfile::_Create({.thrdTgtCIF = helpers["target"]()});
    const auto profile = _CoreThreadProfileOf(face);
    ASSERT_TRUE(profile);
    EXPECT_TRUE(profile->isValid());
    EXPECT_FALSE(profile->_isDrivingXTaskTaskProfile());
    const nb::object fresh = _CoreThreadProfile::_Create({});
    // The capture starts after both profiles are built, so the one report counted below belongs to
    // SetEnclosedPyThread. A default nb::handle() is a null pointer, not None.
    ReportCapture capture;
    EXPECT_FALSE(_CoreThreadProfileOf(fresh)->SetEnclosedPyThread(nb::handle(), nb::handle(), nb::handle(),
                                                                  nb::handle(), nb::handle()));
    EXPECT_EQ(capture.Reports().size(), 1u);  // the bad use of a missing thread, nothing raised
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
