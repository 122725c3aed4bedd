// The lifecycle manager's reactions to the guard's failure, shutdown and final-stop calls.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcstopleft.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

// Both the sleep between two polls of a main-thread task and the step of the elapsed count in
// WaitForMainThreadTask_. The warning there fires only when that count lands exactly on a multiple
// of its period, so a change here shifts when it appears.
constexpr long long kLcdgcbMainThreadPollMS = 20;

// Compares by identity the Python thread object of the task's host thread with the interpreter's
// main thread. A task that encloses no Python thread, or whose thread has no Python object, counts
// as not on the main thread and so gets the bounded join.
bool LcdgcbOnMainThread(_AbsCoreTask& task_) {
    if (!task_.isEnclosingPyThread())
        return false;
    const nb::object thread = _PyOfHostThread(task_.dHThrd());
    return !thread.is_none() && thread.is(_PyMainThread());
}

}  // namespace

// Hands the failure's details to the delegate first and then dispatches. HMDivDA_ leaves out its
// own _PxyOnProcSDRequest call for failure-handling requests, because only this call carries the
// error, the task and the reply flag.
void _LcManager::_TIFOnLcFailure(_ELcCompID failedCompID_, const std::shared_ptr<_FatalLog>& frcError_,
                                 const _LcWardenReportTask& atask_, bool bPrvRequestReply_) {
    // A failure that arrives before the custom setup phase has passed, or without a task manager,
    // starts no shutdown from here.
    const std::shared_ptr<_LcXPhaseHistory> xh = xh_.load();
    if (!xh || !_TTaskDirector() || !xh->hasPassedCustomSetupPhase())
        return;
    const std::shared_ptr<_LcDelegate> pi = pi_.load();
    // Once the delegate is in shutdown mode, a further failure is neither reported to it nor
    // dispatched again.
    if (!pi || pi->_PxyIsLcDelegateModeShutdown())
        return;
    (void)pi->_PxyOnProcSDRequest(_ELcSDRequest::eRLcFailure, failedCompID_, frcError_, atask_.task, bPrvRequestReply_);
    HMDivDA_(_ELcSDRequest::eRLcFailure, failedCompID_, atask_.task);
}

// True means that the request was passed to HMDivDA_, not that it was admitted: the delegate can
// still refuse it there, and HMDivDA_ returns nothing.
bool _LcManager::_OnLcShutdownRequest(std::optional<_ELcSDRequest> sdRequest_) {
    if (hpDivBD_() || !pi_.load() || !sdRequest_)
        return false;
    // Failure requests enter through _TIFOnLcFailure, which has the component and the error at
    // hand; here they are logged and refused.
    if (IsFailureHandling(*sdRequest_)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00362);
        return false;
    }
    const std::shared_ptr<_LcMonitorImpl> mi = mi_.load();
    const std::optional<_ELcSDRequest> curPhase = mi ? mi->_hpDivAC() : std::nullopt;
    // The stop is submitted ahead of the dispatch, and only while no shutdown phase is set. A
    // missing monitor counts as no phase. A pre-shutdown request during a running phase skips this
    // step but is still dispatched.
    if (IsPreShutdown(*sdRequest_) && !curPhase)
        (void)StopFW_(true);
    HMDivDA_(*sdRequest_);
    return true;
}

// The order matters: the remaining tasks are joined first, then the scope is stepped down, then
// the guard is stopped, and the passed stop is recorded last.
bool _LcManager::_FinalizeStopFW(bool bCleanUpLcDirector_) {
    (void)bCleanUpLcDirector_;  // no step depends on it
    if (hpDivBD_())
        return false;
    _LogValue mainXT = _m();
    if (mainXT.isNone())
        mainXT = GetMainXTask_();
    std::optional<long long> uidMainXT;
    if (!mainXT.isNone()) {
        // A UID that is not a Python int leaves uidMainXT empty, and the join goes on without it.
        const nb::object uid = _PyObjectOf(mainXT).attr("taskUID");
        if (PyLong_Check(uid.ptr()))
            uidMainXT = nb::cast<long long>(uid);
    }
    if (const std::shared_ptr<_LcDelegate> pi = pi_.load())
        JoinRemainingTasks_(pi, uidMainXT);

    const std::optional<_ELcScope> from = curLcScope_();
    // The scope goes down one value at a time, not straight to idle, and the current scope is read
    // anew for each step. If it stood at 3 and idle were 0, the targets would be 2, 1 and 0. Below
    // eSemiIPC nothing is stepped.
    if (from && static_cast<int>(*from) >= static_cast<int>(_ELcScope::eSemiIPC))
        for (int t = static_cast<int>(*from) - 1; t >= static_cast<int>(_ELcScope::eIdle); --t)
            (void)UpdateScope_(curLcScope_(), static_cast<_ELcScope>(t));

    const std::shared_ptr<_LcWarden> gi = gi_.load();
    if (gi && gi->_isGRunning()) {
        // Reported, and stopped all the same: a guard left running would keep the
        // join of the framework waiting for its thread for good.
        if (!s_.load())
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00364);
        gi->_GStop(nullptr);
    }
    if (const std::shared_ptr<_LcXPhaseHistory> xh = xh_.load())
        xh->_AddExecutionState(_ELcXPhase::eStopPassed, xd_.get());
    return true;
}

// The parameter hides the member of the same name, so the method works throughout on the delegate
// its caller loaded. Tasks off the main thread are joined one after another; a main-thread task
// comes last.
void _LcManager::JoinRemainingTasks_(const std::shared_ptr<_LcDelegate>& pi_, std::optional<long long> uidMainXT_) {
    std::vector<std::shared_ptr<_AbsCoreTask>> tasks = pi_->_PxyJoinFwHub(uidMainXT_);
    if (tasks.empty())
        return;
    // Every join shares the shutdown phase's total wait: a task that never ends must not
    // keep the final stop, and with it the framework's join, waiting for good.
    const long long totalMS = _LcMonitorImpl::_GetPerShutdownPhaseTotalWaitTimespanMS();
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(totalMS);
    std::shared_ptr<_AbsCoreTask> mainThreadTask;
    std::vector<std::string> left;
    std::optional<_ELcCompID> leftComp;  // the first left task's: the failure is recorded as its
    for (std::shared_ptr<_AbsCoreTask>& task : tasks) {
        if (!task || !task->isValid()) {
            task.reset();
            continue;
        }
        // Set aside because its wait has no bound: waiting here would hold up the joins of the
        // tasks behind it.
        if (LcdgcbOnMainThread(*task)) {
            mainThreadTask = std::move(task);
            continue;
        }
        const auto restMS =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // Each task gets what its predecessors left over: of 5000 ms in total, a first join of
        // 3000 ms leaves about 2000 ms. Once the deadline has passed, say at -300 ms, the
        // remaining tasks still get 1 ms each.
        const std::optional<_Timeout> timeout = _Timeout::CreateTimeoutMS(static_cast<std::int64_t>(std::max<long long>(restMS, 1)));
        const bool bJoined = task->JoinTask(timeout ? std::make_shared<_Timeout>(*timeout) : nullptr);
        // A join that gave up still counts when the task has terminated by now. Only ended tasks
        // are cleaned up, since a running one may still use what it holds.
        if (bJoined || task->isTerminated())
            task->CleanUp();
        else {
            left.push_back(task->dtaskName().value_or(std::to_string(task->dtaskUID().value_or(0))));
            if (!leftComp)
                leftComp = task->_GetLcCompID();
        }
        task.reset();
    }
    tasks.clear();
    if (!left.empty()) {
        std::string names;
        for (const std::string& name : left)
            names += (names.empty() ? "" : ", ") + name;
        // The time that passed, not the bound: a join can give up before the bound is spent.
        const long long waitedMS =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        const std::string text = _MSG_PREFIX() + " Tasks still running " + std::to_string(waitedMS) +
                                 " ms into the final stop, left without clean-up: " + names + ".";
        // One record covers all the tasks left. It is made before _FinalizeStopFW stops the guard,
        // which it is given.
        _RecordStopLeftTasks(gi_.load(), *leftComp, text);
    }
    // A task that was never started is skipped, as the wait ends only when the task terminates or
    // becomes invalid.
    if (mainThreadTask && mainThreadTask->isValid() && mainThreadTask->isStarted())
        WaitForMainThreadTask_(mainThreadTask, uidMainXT_);
}

void _LcManager::WaitForMainThreadTask_(const std::shared_ptr<_AbsCoreTask>& task_, std::optional<long long> uidMainXT_) {
    const std::string warning = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_044), _MSG_PREFIX(),
                                            task_->dtaskName().value_or(std::string()));
    const long long warnPeriodMS = 2 * _LcMonitorImpl::_GetPerShutdownRequestWaitTimespanMS();
    try {
        // Unbounded by design: the task owns the interpreter's main thread, which ends it
        // by itself; the counted time only paces the warning.
        for (long long elapsedMS = 0; task_->isValid() && !task_->isTerminated(); elapsedMS += kLcdgcbMainThreadPollMS) {
            // With a per-request wait of 5000 ms the period is 10000 ms, so the warning comes
            // after 500 polls and again every 500. The first test keeps it from firing at count 0.
            if (elapsedMS >= warnPeriodMS && elapsedMS % warnPeriodMS == 0)
                vlogapi::_LogUrgentWarning(warning, true);
            _TaskKit::SleepMS(kLcdgcbMainThreadPollMS);
        }
    } catch (...) {
        const std::string uid = uidMainXT_ ? std::to_string(*uidMainXT_) : std::string("None");
        const std::string what = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_067), uid);
        // A keyboard interrupt is booked by BookKbiOr_, which then returns nothing, so no error is
        // logged. Other exceptions return a text, possibly an empty one, and are logged. Either
        // way the wait is over.
        if (BookKbiOr_(std::current_exception(), what))
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00967);
    }
    task_->CleanUp();
}

}  // namespace velmor
