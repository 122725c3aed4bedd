// A framework task written in Python as C++ callers reach it: the task operations hand
// their arguments to the subclass's hooks as Python objects, what a hook raises reaches
// the caller, a hook that asks its task back ends, and the C++ task outlives its
// Python object with neutral answers.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using velmor::_AbsCoreTask;

// The subclass: each operation hook records what it was given, by kind, and answers True.
constexpr const char* kTaskSource = R"(
import threading
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.acoretask import _AbsCoreTask
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _SemaphoreBase
from velmorrte._zoln._rfw.fwssys.fwcore.base.gdeadline import _Timeout

def kind(v):
    return "none" if v is None else "task" if isinstance(v, _AbsCoreTask) else "sem" if isinstance(v, _SemaphoreBase) \
        else "timeout" if isinstance(v, _Timeout) else type(v).__name__

class Task(_AbsCoreTask):
    def __init__(self):
        super().__init__()
        self.seen = []
    _isInvalid = property(lambda self: not self.isValid)
    def _StartTask(self, semStart_=None, tskOpPCheck_=None, curTask_=None):
        self.seen.append(("start", kind(semStart_), kind(tskOpPCheck_), kind(curTask_)))
        return True
    def _StopTask(self, bCancel_=False, semStop_=None, tskOpPCheck_=None, curTask_=None):
        self.seen.append(("stop", bCancel_, kind(semStop_), kind(curTask_)))
        return 1
    def _JoinTask(self, timeout_=None, tskOpPCheck_=None, curTask_=None):
        self.seen.append(("join", kind(timeout_)))
        raise KeyError("join")

task = Task()
other = Task()
)";

// call returns the operation's own answer. seen is compared as text, so it fixes the number of
// hook calls, their order and the kind of each argument.
struct FaceCall {
    const char* name;
    std::function<bool(_AbsCoreTask&, const std::shared_ptr<_AbsCoreTask>&)> call;
    const char* seen;  // repr of the hook's record
};

class AbsCoreTaskFace : public testing::TestWithParam<FaceCall> {};

// Each case runs the source anew, and the constructor gives the task an empty record, so seen
// holds this case's call alone.
TEST_P(AbsCoreTaskFace, OperationsHandTheirArgumentsToTheHooks) {
    nb::dict ns = velmor::test::RunPython(kTaskSource);
    const std::shared_ptr<_AbsCoreTask> task = velmor::_CoreTaskOfPy(ns["task"]);
    const std::shared_ptr<_AbsCoreTask> other = velmor::_CoreTaskOfPy(ns["other"]);
    ASSERT_TRUE(task && other);
    EXPECT_EQ(task, velmor::_CoreTaskOfPy(ns["task"]));  // the task's own C++ task, not a seam
    // The start hook answers True but the stop hook answers 1, so the stop case also checks that a
    // truthy Python result that is no bool comes back as true.
    EXPECT_TRUE(GetParam().call(*task, other));
    EXPECT_EQ(nb::cast<std::string>(nb::repr(ns["task"].attr("seen"))), GetParam().seen);
}

// In the start row the semaphore is recorded as 'sem', the null pre-check as 'none' and the second
// task as 'task'. In the stop row only the cancel flag is given. The semaphore and the current
// task left out by the C++ caller must arrive in Python as None, and the pre-check is not part of
// that record.
const FaceCall kFaceCalls[] = {
    {"start", [](_AbsCoreTask& t, const std::shared_ptr<_AbsCoreTask>& o) {
         return t.StartTask(velmor::_SemaphoreBase::Create(0, false), nullptr, o);
     }, "[('start', 'sem', 'none', 'task')]"},
    {"stop", [](_AbsCoreTask& t, const std::shared_ptr<_AbsCoreTask>&) { return t.StopTask(true); },
     "[('stop', True, 'none', 'none')]"},
};

INSTANTIATE_TEST_SUITE_P(Table, AbsCoreTaskFace, testing::ValuesIn(kFaceCalls),
                         [](const testing::TestParamInfo<FaceCall>& i_) { return std::string(i_.param.name); });

TEST(AbsCoreTaskFaceHooks, WhatAHookRaisesReachesTheCaller) {
    nb::dict ns = velmor::test::RunPython(kTaskSource);
    const std::shared_ptr<_AbsCoreTask> task = velmor::_CoreTaskOfPy(ns["task"]);
    const std::optional<velmor::_Timeout> timeout = velmor::_Timeout::TimespanToTimeout(velmor::_TimeSpan(std::int64_t{5}));
    // The conversion yields an optional, so the test must stop here if it is empty, before the
    // value is dereferenced.
    ASSERT_TRUE(timeout);
    // A plain try block is used because the test has to look at the Python exception's type, and
    // EXPECT_THROW would check only that the C++ exception is an nb::python_error.
    try {
        (void)task->JoinTask(std::make_shared<velmor::_Timeout>(*timeout));
        FAIL() << "the hook's KeyError was lost";
    } catch (nb::python_error& e) {
        EXPECT_TRUE(e.matches(PyExc_KeyError));
    }
    // The hook records its call before it raises. This entry shows that it ran exactly once and
    // received a _Timeout object, not a bare number.
    EXPECT_EQ(nb::cast<std::string>(nb::repr(ns["task"].attr("seen"))), "[('join', 'timeout')]");
}

// The subclass defines _isInvalid as the negation of isValid. A validity question that runs this
// hook therefore comes back to the task from inside the hook. It must end without endless
// recursion, and the two answers must be opposites.
TEST(AbsCoreTaskFaceHooks, AValidityHookReadingValidityBackEnds) {
    nb::dict ns = velmor::test::RunPython(kTaskSource);
    const std::shared_ptr<_AbsCoreTask> task = velmor::_CoreTaskOfPy(ns["task"]);
    EXPECT_TRUE(task->isValid());
    EXPECT_FALSE(task->_isInvalid());
}

TEST(AbsCoreTaskFaceHooks, TheTaskOutlivesItsPythonObjectWithNeutralAnswers) {
    // Declared outside the block so that this shared pointer outlives the namespace that holds the
    // Python object.
    std::shared_ptr<_AbsCoreTask> task;
    {
        nb::dict ns = velmor::test::RunPython(kTaskSource);
        task = velmor::_CoreTaskOfPy(ns["task"]);
        // The functions in the source refer to this dictionary as their globals, which forms a
        // reference cycle. Dropping the handle alone would not free the task, so the names are
        // cleared here and the collector run below takes what is left of the cycles.
        ns.clear();
    }
    (void)velmor::test::RunPython("import gc\ngc.collect()\n");
    // The Python hooks can no longer be reached, so the task must count as invalid. Its start is
    // refused and its text form shrinks to the bare class name.
    EXPECT_TRUE(task->_isInvalid());
    EXPECT_EQ(task->_lcClient(), nullptr);
    EXPECT_FALSE(task->StartTask());
    EXPECT_EQ(task->_GetTaskXPhase(), velmor::_ETaskXPhaseID::eNA);
    EXPECT_EQ(task->_ToString(), "_AbsCoreTask");
    // Asking for the Python side of such a task gives None, not a null handle and not a new
    // wrapper.
    EXPECT_EQ(velmor::_PyOfCoreTask(task).ptr(), Py_None);
    // Clean-up must still work when no Python object stands behind the task any more.
    task->CleanUp();
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
