// The task manager at the end: stopping all tasks at shutdown, with the class-wide
// list of application tasks left alone on request, and the failure handling that stops
// the application-task drivers on a lifecycle failure and waits for them, bounded.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskends.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_ids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace velmor {
namespace {

// Kept across managers and never emptied: the clean-up of a later manager still passes
// over the application tasks an earlier stop-all left alone. Innermost plain lock.
std::mutex tdirStopAllSkippedMtx;
std::vector<long long> tdirStopAllSkipped VELMOR_GUARDED_BY(tdirStopAllSkippedMtx);

void TDirStopAllBookSkipped(long long uid_) {
    std::lock_guard lock(tdirStopAllSkippedMtx);
    tdirStopAllSkipped.push_back(uid_);
}

// The rows from the highest task UID down: application tasks, then auto-enclosed
// threads, then framework tasks.
std::vector<_TaskTable::_Row> TDirStopAllDescending(std::vector<_TaskTable::_Row> rows_) {
    std::ranges::stable_sort(rows_, [](const _TaskTable::_Row& a_, const _TaskTable::_Row& b_) {
        return a_->uidKey().value_or(0) > b_->uidKey().value_or(0);
    });
    return rows_;
}

bool TDirStopAllEnclosesStartup(_AbsCoreTask& task_) {
    return task_.dtaskUID() == _TaskIDDefines::_STARTUP_THREAD_ID && _EmblemIsEnclosing(task_.taskEmblem());
}

void TDirStopAllAppendOnce(std::vector<long long>& uids_, long long uid_) {
    if (std::ranges::find(uids_, uid_) == uids_.end())
        uids_.push_back(uid_);
}

void TDirDivBookKBI() {
    _FwSSCommon::_BookKBI(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_KeyboardInterrupt),
                                      _CommonDefines::_STR_EMPTY,
                                      _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_021)));
}

// A stop wakes its task, which then waits for the interpreter: thousands stopped at once
// all wait for it together, waking every few milliseconds, and end later than a few
// stopped at a time. Tasks whose end takes longer than the bound (a teardown that waits)
// widen the window at each bound, so they soon end side by side as before.
constexpr std::size_t kDivStopsInFlight = 4;
constexpr std::chrono::milliseconds kDivPaceBound{5};

// Waits until fewer than window_ of inFlight_ are still to end, or the bound passed:
// then the window doubles. Holds no lock.
void DivPace(std::vector<std::shared_ptr<_AbsCoreTask>>& inFlight_, std::size_t& window_) {
    if (inFlight_.size() < window_)
        return;
    const auto deadline = std::chrono::steady_clock::now() + kDivPaceBound;
    for (;;) {
        // Marked before the look: a task's end notice follows the change of its phase.
        const std::uint64_t mark = _TaskEndNotices::Latest();
        std::erase_if(inFlight_, [](const std::shared_ptr<_AbsCoreTask>& task_) {
            return !task_->isValid() || !_TaskIsPendingStopOrCancel(*task_);
        });
        if (inFlight_.size() < window_)
            return;
        if (!_TaskEndNotices::WaitAfter(mark, deadline)) {
            window_ *= 2;
            return;
        }
    }
}

// The UIDs of the pending tasks, ascending, as one text.
std::string TDirDivPendingText(const std::vector<std::shared_ptr<_AbsCoreTask>>& tasks_) {
    std::vector<long long> uids;
    for (const std::shared_ptr<_AbsCoreTask>& task : tasks_)
        if (const std::optional<long long> uid = task->dtaskUID())
            uids.push_back(*uid);
    std::ranges::sort(uids);
    std::string text;
    for (const long long uid : uids) {
        if (!text.empty())
            text += _CommonDefines::_CHAR_SIGN_SPACE;
        text += std::to_string(uid);
    }
    return text;
}

}  // namespace

// ---- Stopping all tasks.

std::vector<long long> _TaskDirectorImpl::_SkippedToStop() {
    std::lock_guard lock(tdirStopAllSkippedMtx);
    return tdirStopAllSkipped;
}

std::vector<std::shared_ptr<_AbsCoreTask>> _TaskDirectorImpl::_StopAllTaskList(
    bool bCleanupStoppedTasks_, const std::optional<std::vector<long long>>& lstSkipTaskIDs_) {
    if (_isInvalid())
        return {};
    return _StopAll(bCleanupStoppedTasks_, lstSkipTaskIDs_, true);
}

std::vector<std::shared_ptr<_AbsCoreTask>> _TaskDirectorImpl::_StopAll(bool bCleanupStoppedTasks_,
                                                                       const std::optional<std::vector<long long>>& lstSkipTaskIDs_,
                                                                       bool bSkipStartupThrd_) {
    std::vector<std::shared_ptr<_AbsCoreTask>> result;
    if (_isInvalid())
        return result;
    std::vector<long long> skipIDs;
    std::vector<long long> stopList;
    std::vector<long long> cleanupList;  // each UID once, also when stopped and auto-enclosed
    {
        _MutexScope lock(*md_);
        if (_isInvalid() || table_.empty())
            return result;
        if (lstSkipTaskIDs_)
            for (const long long uid : *lstSkipTaskIDs_) {
                const _TaskTable::_Row row = table_.ByUID(uid);
                if (!row)
                    continue;
                skipIDs.push_back(uid);
                if (bSkipStartupThrd_ && _TaskKit::IsValidAppTaskID(uid)) {
                    TDirStopAllBookSkipped(uid);
                    if (std::shared_ptr<_AbsCoreTask> task = row->teTaskInst())
                        result.push_back(std::move(task));
                }
            }
        for (const _TaskTable::_Row& row : TDirStopAllDescending(table_.Rows())) {
            const std::shared_ptr<_AbsCoreTask> task = row->teTaskInst();
            if (!task || !row->teTaskEmblem() || !row->uidKey())
                continue;
            const long long uid = *row->uidKey();
            if ((bSkipStartupThrd_ && TDirStopAllEnclosesStartup(*task)) || std::ranges::find(skipIDs, uid) != skipIDs.end())
                continue;
            if (task->isRunning()) {
                if (row->teIsAutoEnclosedEntry() && !bSkipStartupThrd_)
                    TDirStopAllAppendOnce(cleanupList, uid);
                stopList.push_back(uid);
            } else if (bCleanupStoppedTasks_) {
                TDirStopAllAppendOnce(cleanupList, uid);
            }
        }
    }
    for (const long long uid : stopList) {
        const std::optional<long long> stopped = _StopTaskByID(uid, false, false, nullptr, nullptr, false);
        if (stopped && bCleanupStoppedTasks_)
            TDirStopAllAppendOnce(cleanupList, *stopped);
    }
    if (cleanupList.empty())
        return result;
    std::vector<std::shared_ptr<_AbsCoreTask>> cleanable;
    {
        _MutexScope lock(*md_);
        for (const long long uid : cleanupList) {
            const _TaskTable::_Row row = _isInvalid() ? nullptr : table_.ByUID(uid);
            std::shared_ptr<_AbsCoreTask> task = row ? row->teTaskInst() : nullptr;
            if (!task)
                continue;
            const std::shared_ptr<_TaskEmblem> emblem = task->taskEmblem();
            if (emblem && emblem->IsOfType(&IsFwHub))
                continue;  // the framework's main task ends the framework, not this run
            cleanable.push_back(std::move(task));
        }
    }
    // After md_: a task's clean-up runs application code.
    for (const std::shared_ptr<_AbsCoreTask>& task : cleanable)
        if (!_CleanUpTaskInstance(task, true))
            result.push_back(task);
    return result;
}

// ---- The failure handling.

void _TaskDirectorImpl::_HMDivCB(std::shared_ptr<_AbsCoreTask> frcTask_) {
    try {
        DivAwait(DivCollect(frcTask_));
    } catch (...) {
        if (host_->IsKeyboardInterruptXcp())
            TDirDivBookKBI();
        else
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00994);
    }
}

std::vector<std::shared_ptr<_AbsCoreTask>> _TaskDirectorImpl::DivCollect(const std::shared_ptr<_AbsCoreTask>& frcTask_) {
    std::vector<std::shared_ptr<_AbsCoreTask>> waitList;
    std::vector<std::shared_ptr<_AbsCoreTask>> stopList;
    std::vector<std::shared_ptr<_AbsCoreTask>> ended;  // cleaned up after md_: application code runs
    if (_isInvalid())
        return waitList;
    {
        _MutexScope lock(*md_);
        if (_isInvalid() || table_.empty())
            return waitList;
        std::optional<long long> excluded;
        if (frcTask_ && frcTask_->isValid() && !frcTask_->isFailed()) {
            excluded = frcTask_->dtaskUID();
            // Only the failing task's own thread marks it failed, an aborting one too: its
            // joiners wait for it to read ended, and the wait below waits for its joiners.
            const std::optional<long long> hostThread = frcTask_->dHThrdUID();
            if (hostThread && hostThread == host_->CurThreadUID())
                (void)frcTask_->_CheckSetTaskPhase(_ETaskState::eFailed, true);
        }
        for (const _TaskTable::_Row& row : TDirStopAllDescending(table_.Rows())) {
            const std::shared_ptr<_TaskEmblem> emblem = row->teTaskEmblem();
            const std::shared_ptr<_AbsCoreTask> task = row->teTaskInst();
            if (!emblem || !emblem->isDrivingXTask() || !task || (excluded && row->uidKey() == excluded))
                continue;
            if (task->isRunning())
                stopList.push_back(task);
            else if (_TaskIsTerminated(*task) || !_TaskIsStarted(*task)) {
                if (!task->isFailed())
                    ended.push_back(task);
            } else if (_TaskIsPendingStopOrCancel(*task))
                waitList.push_back(task);
        }
    }
    for (const std::shared_ptr<_AbsCoreTask>& task : ended)
        (void)_CleanUpTaskInstance(task);
    std::vector<std::shared_ptr<_AbsCoreTask>> inFlight;
    std::size_t window = kDivStopsInFlight;
    for (const std::shared_ptr<_AbsCoreTask>& task : stopList) {
        DivPace(inFlight, window);
        const std::optional<long long> uid = task->dtaskUID();
        if (!uid || !_StopTaskByID(*uid, false, false, nullptr, nullptr, false))
            continue;
        waitList.push_back(task);
        inFlight.push_back(task);
    }
    return waitList;
}

void _TaskDirectorImpl::DivAwait(std::vector<std::shared_ptr<_AbsCoreTask>> waitList_) {
    int waitedMS = 0;
    // A step's sleep may end early once no listed task is still to end: the look after it
    // then empties the list, as the look after the whole step would.
    const auto noneLeft = [&waitList_] {
        return std::ranges::none_of(waitList_, [](const std::shared_ptr<_AbsCoreTask>& task_) {
            return task_->isValid() && _TaskIsPendingStopOrCancel(*task_);
        });
    };
    while (!waitList_.empty()) {
        if (host_->SleepCheckInterruptUnless(_ITER_MS, noneLeft)) {
            TDirDivBookKBI();
            return;
        }
        waitedMS += _ITER_MS;
        std::vector<std::shared_ptr<_AbsCoreTask>> staying;
        std::vector<std::shared_ptr<_AbsCoreTask>> ended;  // cleaned up after md_: application code runs
        {
            _MutexScope lock(*md_);
            for (const std::shared_ptr<_AbsCoreTask>& task : waitList_) {
                if (!task->isValid())
                    continue;
                if (_TaskIsPendingStopOrCancel(*task))
                    staying.push_back(task);
                else if (_TaskIsTerminated(*task) && !task->isFailed())
                    ended.push_back(task);
            }
        }
        for (const std::shared_ptr<_AbsCoreTask>& task : ended)
            (void)_CleanUpTaskInstance(task);
        waitList_.swap(staying);
        if (!waitList_.empty() && waitedMS % 1000 == 0 && waitedMS > _MAX_MS) {
            logapi::_LogWarning(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_023),
                                            static_cast<long long>(waitList_.size()), TDirDivPendingText(waitList_)));
            return;
        }
    }
}

}  // namespace velmor
