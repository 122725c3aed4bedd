// The task manager's _CreateTask as the host calls it: the framework task's factory gets
// the caller's task profile, or one built of the loose arguments, which a failed
// creation cleans up while the caller's stays untouched.
#include <gtest/gtest.h>
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "concurrency/tdir_fakes.hpp"
#include "embedded_python.hpp"
#include "tdir_test_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskprf.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"
#include "velmorrte/support/pykit/checked.hpp"

#include <string>
#include <vector>

namespace velmor::test {
namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;

// The thread bag is injected before the task manager, and the manager's injection is asserted. Run
// is the smallest runnable that the expressions in the tests can wrap in a profile or pass
// loosely.
constexpr const char* kHostCreateSetup = R"(
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import coretaskprf, taskdirector, taskdirectorimpl, taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd

class Run(_AbsRunnable):
    def _RunExecutable(self):
        return True

taskkit._AutoEnclosedThreadsBag._DepInjection(_EDepInjCmd.eInject)
assert taskdirectorimpl._TaskDirectorImpl._ClsDepInjection(_EDepInjCmd.eInject)
)";

class TDirHostCreate : public ::testing::Test {
protected:
    void SetUp() override {
        ns = RunPython(kHostCreateSetup);
        mgr = _TaskDirectorImpl::_theTMgrImpl();
        ASSERT_TRUE(mgr);
        ASSERT_TRUE(mgr->_InjectLcDelegate(std::make_shared<TDirNormalDelegate>()));
        // The factory notes the profile before it decides whether to build, so seen also holds the
        // profiles of failed creations. That is what lets the clean-up test look at them
        // afterwards.
        _TaskDirectorImpl::_SetCoreTaskFactory([this](_TDirProfile& prf_) -> std::shared_ptr<_AbsCoreTask> {
            seen.push_back(std::dynamic_pointer_cast<_CoreTaskProfile>(prf_._fwProfile()));
            if (!bBuild)
                return nullptr;
            // The first task gets UID 1010 and thread 300 + 1010 = 1310; both rise by one with
            // each task built, so no two tasks share a UID or a thread.
            const long long uid = nextUID++;
            return MakeTask(uid, 300 + uid, kFwTask);
        });
    }
    // The factory goes first, since its lambda holds this fixture. The noted profiles are dropped
    // next, before the manager is taken down.
    void TearDown() override {
        _TaskDirectorImpl::_SetCoreTaskFactory(nullptr);
        seen.clear();
        (void)_TaskDirectorImpl::_ClsDepInjection(_EDepInjCmd::eDeInject);
    }
    // Runs source_ with mgr (the manager's face), P (the task profile class) and Run.
    nb::object Eval(const char* source_) {
        nb::dict& scope = ns;
        scope["mgr"] = nb::module_::import_(modpath::taskdirector).attr("_TaskDirector")();
        scope["P"] = nb::module_::import_(modpath::coretaskprf).attr("_CoreTaskProfile");
        // Py_eval_input accepts one expression, not statements. The same dict serves as globals
        // and locals, so an expression finds Run, mgr, P and anything a test stored in ns, such as
        // "given".
        return _PyChecked(PyRun_String(source_, Py_eval_input, scope.ptr(), scope.ptr()));
    }
    std::string SeenName(std::size_t i_) {
        // EXPECT_LT records a failure but doesn't return, hence the second bounds check before the
        // element is read.
        EXPECT_LT(i_, seen.size());
        if (i_ >= seen.size() || !seen[i_])
            return "<none>";
        return nb::cast<std::string>(nb::str(seen[i_]->dtaskName()));
    }

    nb::dict ns;
    std::shared_ptr<_TaskDirectorImpl> mgr;
    std::vector<std::shared_ptr<_CoreTaskProfile>> seen;
    long long nextUID = 1010;
    bool bBuild = true;
};

// Both a profile and loose arguments are passed, with different names. The factory sees one
// profile, named "Given", so the loose arguments were not used.
TEST_F(TDirHostCreate, GivenProfileWinsOverLooseArguments) {
    const nb::object uid = Eval("mgr._CreateTask(fwtPrf_=P(Run(), taskName_='Given'), rbl_=Run(), taskName_='Loose')");
    ASSERT_TRUE(uid.is_valid());
    EXPECT_EQ(nb::cast<long long>(uid), 1010);
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(SeenName(0), "Given");
    EXPECT_TRUE(mgr->_GetTask(1010, false));
}

TEST_F(TDirHostCreate, LooseArgumentsBuildTheProfile) {
    const nb::object uid = Eval("mgr._CreateTask(rbl_=Run(), taskName_='AdHoc', args_=[1])");
    ASSERT_TRUE(uid.is_valid());
    EXPECT_EQ(nb::cast<long long>(uid), 1010);
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(SeenName(0), "AdHoc");
    EXPECT_FALSE(seen[0]->_isCleanedUp());  // the new task took it over
}

// Both ways of creation fail in the same manager, so seen[0] is the caller's profile and seen[1]
// the one built of the loose arguments.
TEST_F(TDirHostCreate, FailedCreationCleansOnlyTheProfileItBuilt) {
    bBuild = false;
    // Stored in ns so that the profile outlives the failed call and can be asked for isValid at
    // the end.
    ns["given"] = Eval("P(Run(), taskName_='Given')");
    EXPECT_TRUE(Eval("mgr._CreateTask(fwtPrf_=given) is None and mgr._CreateTask(rbl_=Run(), taskName_='AdHoc') is None").is(nb::handle(Py_True)));
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_FALSE(seen[0]->_isCleanedUp());
    EXPECT_TRUE(seen[1]->_isCleanedUp());
    EXPECT_TRUE(Eval("given.isValid").is(nb::handle(Py_True)));
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
}  // namespace velmor::test
