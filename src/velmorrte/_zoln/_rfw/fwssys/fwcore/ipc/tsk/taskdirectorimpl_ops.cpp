// The task manager's operations on one task of its table: start with the start
// handshake, stop or cancel as a request, join without the API mutex, self-check, and
// the API bookmark of the calling task.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/fwwaitscope.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/ataskact.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_xids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"

#include <exception>

namespace velmor {
namespace {

// How long one look at the start semaphore waits before the starter asks whether the
// new task's host thread is still there to give it.
constexpr long long kTDirOpsHandshakeSliceMS = 50;

bool TDirOpsIsDone(_EATaskActCTID ct_) {
    return ct_ == _EATaskActCTID::eNA || ct_ == _EATaskActCTID::eIgnore;
}

}  // namespace

// ---- The hold of the API mutex.

_TDirApiHold::_TDirApiHold(std::shared_ptr<_Mutex> ma_) : ma_(std::move(ma_)) {
    if (this->ma_ && !this->ma_->Take())
        this->ma_.reset();  // an invalid mutex was not taken: nothing to give back
}

_TDirApiHold& _TDirApiHold::operator=(_TDirApiHold&& other_) noexcept {
    if (this != &other_) {
        Give();
        ma_ = std::move(other_.ma_);
    }
    return *this;
}

void _TDirApiHold::Give() noexcept {
    if (!ma_)
        return;
    const std::shared_ptr<_Mutex> ma = std::move(ma_);
    ma_.reset();
    if (ma->_isValid())
        (void)ma->Give();
}

// ---- Bookmark.

std::shared_ptr<_AbsCoreTask> _TaskDirectorImpl::_BookmarkCurTask(_EFwApiBookmarkID eFwApiBookmarkID_,
                                                                  std::shared_ptr<_AbsCoreTask> curTask_) {
    std::shared_ptr<_AbsCoreTask> task = curTask_ ? std::move(curTask_) : _GetCurTask(true);
    if (!task)
        return nullptr;
    if (_TaskInstHooks* hooks = _HooksOf(*task))
        hooks->_SetFwApiBookmark(eFwApiBookmarkID_);
    return task;
}

// ---- Start.

bool _TaskDirectorImpl::_StartTask(long long taskID_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_, bool bSkipPrecheck_) {
    if (_isApiNotAvailable())
        return false;
    _TDirApiHold hold(ma_);
    if (!bSkipPrecheck_ && !_PrecheckByTaskID(taskID_))
        return false;
    const _TaskTable::_Row row = _RowByTaskID(taskID_);
    const std::shared_ptr<_AbsCoreTask> task = row ? row->teTaskInst() : nullptr;
    if (!task)
        return false;
    return _StartTaskInst(task, tskOpPCheck_, std::move(hold), false);
}

bool _TaskDirectorImpl::AwaitStartGiven(_AbsCoreTask& taskInst_) {
    const std::optional<_Timeout> slice = _Timeout::CreateTimeoutMS(static_cast<std::int64_t>(kTDirOpsHandshakeSliceMS));
    while (true) {
        if (slice ? s_->TakeWait(*slice) : s_->Take())
            return true;
        if (!s_->_isValid())
            return false;
        // A host thread that ended gave what it was going to give.
        if (!_IsTaskHostAlive(taskInst_))
            return s_->TakeNowait();
    }
}

bool _TaskDirectorImpl::_StartTaskInst(const std::shared_ptr<_AbsCoreTask>& taskInst_,
                                       const std::shared_ptr<_ATaskActPreCheck>& tskOpPCheck_, _TDirApiHold hold_,
                                       bool cleanupOnFailure_) {
    _TaskInstHooks* hooks = taskInst_ ? _HooksOf(*taskInst_) : nullptr;
    const _EATaskActCTID judged = hooks ? hooks->_JudgeTaskOp(_EATaskActID::eStart, tskOpPCheck_) : _EATaskActCTID::eNA;
    if (TDirOpsIsDone(judged)) {
        const bool bCleanUp = cleanupOnFailure_ && taskInst_;
        hold_.Give();  // a task's release runs application code: after ma_
        if (bCleanUp) {
            (void)_RemoveFromTable(taskInst_);
            _ReleaseTaskInst(*taskInst_);
        }
        _HMPCU();
        return !bCleanUp && judged == _EATaskActCTID::eIgnore;
    }
    const bool bAsync = judged == _EATaskActCTID::eASyncOP;
    const std::shared_ptr<_BinarySemaphore> semStart = _EmblemIsEnclosing(taskInst_->taskEmblem()) ? nullptr : s_;

    bool result = false;
    std::shared_ptr<_AbsCoreTask> curTask;
    std::optional<_TDirForeignXcp> wrapped;
    std::exception_ptr reraise;
    try {
        const _TaskTable::_Row curRow = CurRow();
        curTask = curRow ? curRow->teTaskInst() : nullptr;
        if (!bAsync)
            hold_.Give();  // the task runs on this thread now, and may use the manager
        result = hooks->_StartTask(semStart, tskOpPCheck_, curTask);
    } catch (...) {
        result = false;
        wrapped = host_->WrapCurrentXcp();
        if (!wrapped)
            reraise = std::current_exception();
    }
    if (result && semStart)
        result = AwaitStartGiven(*taskInst_);
    const bool bValid = taskInst_->isValid();
    if (wrapped)
        result = false;
    hold_.Give();
    if (!result && cleanupOnFailure_ && bValid) {
        (void)_RemoveFromTable(taskInst_);
        _ReleaseTaskInst(*taskInst_);
    }
    if (wrapped)
        _HandleVmoBaseXcp(*wrapped, false, curTask);
    if (reraise)
        std::rethrow_exception(reraise);
    _HMPCU();
    return result;
}

// ---- Stop and cancel.

bool _TaskDirectorImpl::_StopTask(long long taskID_, bool bCancel_, bool bRemoveTask_,
                                  std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_) {
    if (_isApiNotAvailable())
        return false;
    try {
        return _StopTaskByID(taskID_, bCancel_, bRemoveTask_, tskOpPCheck_, nullptr, true).has_value();
    } catch (...) {
        if (host_->IsOrdinaryXcp())
            return false;
        throw;
    }
}

std::optional<long long> _TaskDirectorImpl::_StopTaskByID(long long taskID_, bool bCancel_, bool bRemoveTask_,
                                                          const std::shared_ptr<_ATaskActPreCheck>& tskOpPCheck_,
                                                          const std::shared_ptr<_AbsCoreTask>& curTask_, bool bLA_) {
    _TDirApiHold hold = bLA_ ? _TDirApiHold(ma_) : _TDirApiHold();
    // A task's clean-up runs application code, which may call the API: after ma_.
    const auto cleanUp = [&](const std::shared_ptr<_AbsCoreTask>& task_, bool bIgnoreCeaseMode_) {
        hold.Give();
        (void)_CleanUpTaskInstance(task_, bIgnoreCeaseMode_);
    };
    const _TaskTable::_Row row = _RowByTaskID(taskID_, false);
    const std::shared_ptr<_AbsCoreTask> task = row ? row->teTaskInst() : nullptr;
    if (!task)
        return std::nullopt;
    if (_EmblemIsAutoEnclosed(task->taskEmblem())) {
        const std::optional<_ETaskState> phase = task->dtaskPhaseID();
        if (!phase || (!IsDone(*phase) && !IsFailed(*phase)))
            (void)task->_CheckSetTaskPhase(_ETaskState::eDone, true);
        if (bRemoveTask_)
            cleanUp(task, true);
        return taskID_;
    }
    _TaskInstHooks* hooks = _HooksOf(*task);
    const _EATaskActID op = bCancel_ ? _EATaskActID::eCancel : _EATaskActID::eStop;
    const _EATaskActCTID judged = hooks ? hooks->_JudgeTaskOp(op, tskOpPCheck_) : _EATaskActCTID::eNA;
    if (TDirOpsIsDone(judged)) {
        const bool bIgnorable = judged == _EATaskActCTID::eIgnore;
        if (bIgnorable && bRemoveTask_)
            cleanUp(task, false);
        return bIgnorable ? std::optional(taskID_) : std::nullopt;
    }
    const bool accepted = hooks->_StopTask(bCancel_, s_, tskOpPCheck_, curTask_);
    if (!accepted)
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00028);
    else if (bRemoveTask_)
        cleanUp(task, false);
    return accepted ? std::optional(taskID_) : std::nullopt;
}

// ---- Join and self-check.

bool _TaskDirectorImpl::_JoinTask(long long taskID_, const _Timeout* timeout_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                                  const std::shared_ptr<_AbsCoreTask>& curTask_) {
    if (_isApiNotAvailable())
        return false;
    std::shared_ptr<_AbsCoreTask> task;
    _TaskInstHooks* hooks = nullptr;
    {
        const _TDirApiHold hold(ma_);
        const _TaskTable::_Row row = _RowByTaskID(taskID_, false);
        task = row ? row->teTaskInst() : nullptr;
        if (!task || !task->isValid())
            return true;  // nothing to join
        hooks = _HooksOf(*task);
        const _EATaskActCTID judged = hooks ? hooks->_JudgeTaskOp(_EATaskActID::eJoin, tskOpPCheck_) : _EATaskActCTID::eNA;
        if (TDirOpsIsDone(judged))
            return judged == _EATaskActCTID::eIgnore;
    }
    // The wait runs without the API mutex: a stop of the joined task goes on meanwhile.
    // Its answer alone tells: a task released after its join gave up is not joined. A
    // join with a limit ends by itself: the interpreter's exit waits for its thread.
    const _FwWaitScope waiting(timeout_ && timeout_->isFiniteTimeout() ? _EFwWait::eByItself : _EFwWait::eForOthers);
    return hooks->_JoinTask(timeout_, tskOpPCheck_, curTask_);
}

std::optional<_ETaskSelfCheckResultID> _TaskDirectorImpl::_SelfCheckTask(long long taskID_) {
    if (_isInvalidOrFailed() || !_PcIsLcDelegateSet())
        return _ETaskSelfCheckResultID::eScrStop;
    const _TaskTable::_Row row = _RowByTaskID(taskID_, false);
    const std::shared_ptr<_AbsCoreTask> task = row ? row->teTaskInst() : nullptr;
    _TaskInstHooks* hooks = task ? _HooksOf(*task) : nullptr;
    return hooks ? hooks->_SelfCheckTask() : _ETaskSelfCheckResultID::eScrStop;
}

}  // namespace velmor
