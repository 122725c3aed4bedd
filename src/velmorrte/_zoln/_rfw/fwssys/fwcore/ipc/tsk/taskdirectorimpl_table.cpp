/*
 * Keeps the manager's rows and answers questions about single tasks for it. Add turns a task into
 * a row with keys fixed at that moment, numbers it and enters it in the indexes; look-ups go
 * through those indexes, and single removals and purges leave them through Unlink. Purges first
 * ask the end notices which tasks to look at and scan the whole table only when those notices are
 * gone. Removed rows are handed back, because cleaning a task up is left to the caller. The small
 * helpers at the top read phase, emblem and hooks, and give a neutral answer when one is absent.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl_table.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/ataskact.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskends.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_xids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/cross_cast.hpp"
#include "velmorrte/support/text_format.hpp"

#include <algorithm>
#include <cctype>

namespace velmor {
namespace {

const char* TaskTableFlagText(bool flag_) {
    return flag_ ? "True" : "False";
}

// The phase as the row shows it: the member name without its leading e, in lower case.
std::string TaskTablePhaseText(const std::optional<_ETaskState>& phase_) {
    if (!phase_)
        return "None";
    std::string name(_EnumName(*phase_).substr(1));
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF. A phase named eFailed comes out as "failed".
    std::ranges::transform(name, name.begin(), [](unsigned char c_) { return static_cast<char>(std::tolower(c_)); });
    return name;
}

}  // namespace

_TaskInstHooks* _HooksOf(_AbsCoreTask& task_) {
    // The hooks are a separate base beside _AbsCoreTask, so the cast goes sideways and yields null
    // for a task that lacks them. Both helpers below test for that.
    return _CrossCast<_TaskInstHooks>(&task_);
}

bool _IsTaskHostAlive(_AbsCoreTask& task_) {
    const _TaskInstHooks* hooks = _HooksOf(task_);
    return hooks != nullptr && hooks->_isHostAlive();
}

void _ReleaseTaskInst(_AbsCoreTask& task_) {
    if (_TaskInstHooks* hooks = _HooksOf(task_))
        hooks->_ReleaseTask();
}

bool _TaskIsStarted(_AbsCoreTask& task_) {
    const std::optional<_ETaskState> phase = task_.dtaskPhaseID();
    // A task without a phase answers false here and in the two tests below. Negating the result
    // therefore counts it as not started, which is how DivCollect sorts such a task among those to
    // clean up.
    return phase && IsStarted(*phase);
}

bool _TaskIsTerminated(_AbsCoreTask& task_) {
    const std::optional<_ETaskState> phase = task_.dtaskPhaseID();
    return phase && IsTerminated(*phase);
}

bool _TaskIsPendingStopOrCancel(_AbsCoreTask& task_) {
    const std::optional<_ETaskState> phase = task_.dtaskPhaseID();
    return phase && (IsPendingStopRequest(*phase) || IsPendingCancelRequest(*phase));
}

_EATaskActCTID _TaskInstHooks::_JudgeTaskOp(_EATaskActID taskOpID_, const std::shared_ptr<_ATaskActPreCheck>& given_) {
    (void)taskOpID_;
    (void)given_;
    return _EATaskActCTID::eNA;
}

bool _TaskInstHooks::_StartTask(const std::shared_ptr<_BinarySemaphore>& semStart_, const std::shared_ptr<_ATaskActPreCheck>& given_,
                                const std::shared_ptr<_AbsCoreTask>& curTask_) {
    (void)semStart_;
    (void)given_;
    (void)curTask_;
    return false;
}

bool _TaskInstHooks::_StopTask(bool bCancel_, const std::shared_ptr<_BinarySemaphore>& semStop_,
                               const std::shared_ptr<_ATaskActPreCheck>& given_, const std::shared_ptr<_AbsCoreTask>& curTask_) {
    (void)bCancel_;
    (void)semStop_;
    (void)given_;
    (void)curTask_;
    return false;
}

bool _TaskInstHooks::_JoinTask(const _Timeout* timeout_, const std::shared_ptr<_ATaskActPreCheck>& given_,
                               const std::shared_ptr<_AbsCoreTask>& curTask_) {
    (void)timeout_;
    (void)given_;
    (void)curTask_;
    return false;
}

_ETaskSelfCheckResultID _TaskInstHooks::_SelfCheckTask() {
    return _ETaskSelfCheckResultID::eScrStop;
}

bool _EmblemIsAutoEnclosed(const std::shared_ptr<_TaskEmblem>& emblem_) {
    return emblem_ && emblem_->HasMiscInfo(_TaskEmblem::_EMiscInfo::ebfAutoEnclPyThrd);
}

bool _EmblemIsEnclosing(const std::shared_ptr<_TaskEmblem>& emblem_) {
    return emblem_ && emblem_->isEnclosingPyThread();
}

_TaskEntry::_TaskEntry(std::shared_ptr<_AbsCoreTask> taskInst_) {
    // A null task leaves every key empty, and Add then refuses the row with eNoUID before it
    // touches the task.
    if (!taskInst_)
        return;
    uid_ = taskInst_->dtaskUID();
    thrd_ = taskInst_->dHThrdUID();
    name_ = taskInst_->dtaskName();
    // The reference is stored last, since the move empties taskInst_ and the keys are read through
    // it. The keys are not refreshed afterwards, so the row can still be unlinked under them once
    // its task has changed or gone.
    ti_.store(std::move(taskInst_), std::memory_order_release);
}

std::shared_ptr<_TaskEmblem> _TaskEntry::teTaskEmblem() const {
    // The local shared_ptr keeps the task alive for the whole call, even if another thread empties
    // the row through CleanUp meanwhile. The other readers below do the same.
    const std::shared_ptr<_AbsCoreTask> task = teTaskInst();
    return task ? task->taskEmblem() : nullptr;
}

std::optional<long long> _TaskEntry::teTaskID() const {
    const std::shared_ptr<_AbsCoreTask> task = teTaskInst();
    // Without an emblem the task reports no ID here, although uidKey still gives the one it was
    // entered under.
    if (!task || !task->taskEmblem())
        return std::nullopt;
    return task->dtaskUID();
}

std::optional<std::string> _TaskEntry::teTaskName() const {
    const std::shared_ptr<_AbsCoreTask> task = teTaskInst();
    if (!task || !task->taskEmblem())
        return std::nullopt;
    return task->dtaskName();
}

bool _TaskEntry::teIsAutoEnclosedEntry() const {
    return _EmblemIsAutoEnclosed(teTaskEmblem());
}

bool _TaskEntry::teIsXTaskEntry() const {
    const std::shared_ptr<_TaskEmblem> emblem = teTaskEmblem();
    return emblem && emblem->isDrivingXTask();
}

bool _TaskEntry::teIsJoinableEntry(std::optional<long long> curThreadUID_,
                                   std::optional<long long> startupThreadUID_) const {
    const std::shared_ptr<_AbsCoreTask> task = teTaskInst();
    if (!task || !task->taskEmblem())
        return false;
    const std::optional<long long> host = task->dHThrdUID();
    // An empty optional differs from every set one, so an unknown calling or start-up thread rules
    // nothing out. With host 7, a calling thread of 7 gives false, and an unset one gives true if
    // the start-up thread is not 7 either.
    return host && host != curThreadUID_ && host != startupThreadUID_;
}

std::optional<std::string> _TaskEntry::_ToString(bool bPrintNID_, bool bPrintUID_) const {
    const std::shared_ptr<_AbsCoreTask> task = teTaskInst();
    if (!task)
        return std::nullopt;
    const std::shared_ptr<_TaskEmblem> emblem = task->taskEmblem();
    const _LogValue uid = bPrintUID_ && emblem ? emblem->threadUID() : _LogValue();
    const bool withNID = bPrintNID_ && _TaskKit::IsNativeThreadIdSupported();
    const _LogValue nid = withNID && emblem ? emblem->threadNID() : _LogValue();
    const _LogValue id = teTaskID() ? _LogValue(*teTaskID()) : _LogValue();
    const _LogValue name = teTaskName() ? _LogValue(*teTaskName()) : _LogValue();
    const std::string encl = TaskTableFlagText(_EmblemIsEnclosing(emblem));
    const std::string alive = TaskTableFlagText(_IsTaskHostAlive(*task));
    const std::string phase = TaskTablePhaseText(task->dtaskPhaseID());
    // Each of the four texts takes its own argument list: seven values with both thread IDs, six
    // with one of them, five with none. The choice uses withNID rather than bPrintNID_, so a
    // platform without native IDs gets a text that has no place for one.
    if (bPrintUID_ && withNID)
        return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_012), id, nid, uid, name, encl, alive,
                           phase);
    if (bPrintUID_)
        return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_013), id, uid, name, encl, alive, phase);
    if (withNID)
        return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_014), id, nid, name, encl, alive, phase);
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_015), id, name, encl, alive, phase);
}

std::uint64_t _TaskTable::NextGeneration() noexcept {
    static std::atomic<std::uint64_t> last{0};
    // One counter serves all tables, which is what keeps their values apart. Relaxed order is
    // enough for uniqueness; the first value handed out is 1.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

_TaskTable::_EAddOutcome _TaskTable::Add(const std::shared_ptr<_AbsCoreTask>& task_, std::vector<_Row>& purged_) {
    auto row = std::make_shared<_TaskEntry>(task_);
    if (!row->uidKey())
        return _EAddOutcome::eNoUID;
    // Both refusals come before any index, sequence number or generation changes. A row whose task
    // is already invalid still occupies its UID here, since the purge runs only after the entry.
    if (byUID_.contains(*row->uidKey()))
        return _EAddOutcome::eUIDTaken;
    const std::uint64_t seq = nextSeq_++;
    Changed();
    order_.emplace(seq, row);
    seqOf_.emplace(row.get(), seq);
    byUID_.emplace(*row->uidKey(), seq);
    // The later row wins a thread, while the earlier one keeps a name. If A and then B enter with
    // thread 7 and name "x", ByThread looks at B and ByName gives A.
    if (row->threadKey())
        byThread_[*row->threadKey()] = row;
    if (row->nameKey())
        byName_.try_emplace(*row->nameKey(), row);
    // No end notice will ever name such a task, so its row is kept aside for every purge to test.
    if (!task_->_announcesItsEnd())
        unannounced_.emplace(row.get(), row);
    std::vector<_Row> gone = DropEndedIf(_EPurge::eInvalid, [](const _TaskEntry& e_) {
        const std::shared_ptr<_AbsCoreTask> task = e_.teTaskInst();
        return !task || !task->isValid();
    });
    purged_.insert(purged_.end(), gone.begin(), gone.end());
    return _EAddOutcome::eAdded;
}

void _TaskTable::Unlink(const _Row& row_) {
    const auto seq = seqOf_.find(row_.get());
    // A row that is no longer in the table ends here, so unlinking it twice neither changes an
    // index nor moves the generation.
    if (seq == seqOf_.end())
        return;
    Changed();
    // row_ must be the caller's own handle, not a reference into order_ or another index: this
    // erase would destroy it while the lines below still use it.
    order_.erase(seq->second);
    seqOf_.erase(seq);
    unannounced_.erase(row_.get());
    if (const auto uid = row_->uidKey())
        byUID_.erase(*uid);
    if (const auto thrd = row_->threadKey(); thrd) {
        const auto it = byThread_.find(*thrd);
        // The entry may belong to another row by now. With A and then B on thread 7, removing A
        // leaves B's entry in place. A key that is freed is not passed on to another row that
        // carries it.
        if (it != byThread_.end() && it->second == row_)
            byThread_.erase(it);
    }
    if (const auto& name = row_->nameKey(); name) {
        const auto it = byName_.find(*name);
        if (it != byName_.end() && it->second == row_)
            byName_.erase(it);
    }
}

_TaskTable::_ERemoveOutcome _TaskTable::Remove(const _AbsCoreTask& task_, _Row& removed_) {
    if (!task_.isValid())
        return _ERemoveOutcome::eNotValid;
    const std::optional<long long> uid = task_.dtaskUID();
    const _Row row = uid ? ByUID(*uid) : nullptr;
    // Equal UIDs are not enough: the row must refer to this very object. A row already emptied by
    // CleanUp therefore counts as not in the table.
    if (!row || row->teTaskInst().get() != &task_)
        return _ERemoveOutcome::eNotInTable;
    Unlink(row);
    removed_ = row;
    return _ERemoveOutcome::eRemoved;
}

std::vector<_TaskTable::_Row> _TaskTable::DropIf(const _RowTest& test_) {
    std::vector<_Row> dropped;
    for (const auto& [seq, row] : order_)
        if (test_(*row))
            dropped.push_back(row);
    // Unlinking waits until the scan is over, because it erases from the map being walked.
    for (const _Row& row : dropped)
        Unlink(row);
    return dropped;
}

std::vector<_TaskTable::_Row> _TaskTable::DropEndedIf(_EPurge purge_, const _RowTest& test_) {
    // Each purge has its own mark, so one purge's look does not use up notices the other has yet
    // to see. No result means the notices no longer reach back that far, and only a full scan can
    // then find every row.
    const std::optional<std::vector<long long>> ended = _TaskEndNotices::Since(marks_[static_cast<std::size_t>(purge_)]);
    if (!ended)
        return DropIf(test_);
    std::map<std::uint64_t, _Row> dropped;  // by insertion number: table order, each row once
    const auto consider = [&](const _Row& row_) {
        // Only candidate rows reach the test. A condition that can turn true without an end
        // notice, on a task that announces its end, would be missed here.
        if (test_(*row_))
            dropped.emplace(seqOf_.at(row_.get()), row_);
    };
    for (const long long uid : *ended)
        if (const _Row row = ByUID(uid))
            consider(row);
    for (const auto& [entry, row] : unannounced_)
        consider(row);
    std::vector<_Row> out;
    out.reserve(dropped.size());
    // The map has put the rows in order: if the notices name rows numbered 2 and then 0, they come
    // out as 0, 2.
    for (const auto& [seq, row] : dropped) {
        Unlink(row);
        out.push_back(row);
    }
    return out;
}

_TaskTable::_Row _TaskTable::ByUID(long long uid_) const {
    const auto it = byUID_.find(uid_);
    // byUID_ holds the insertion number, not the row. Both maps are changed together, so at()
    // finds the number.
    return it == byUID_.end() ? nullptr : order_.at(it->second);
}

_TaskTable::_Row _TaskTable::ByThread(long long threadUID_) const {
    const auto it = byThread_.find(threadUID_);
    if (it == byThread_.end())
        return nullptr;
    // A task keeps its host thread object until its clean-up; after it, a new thread object
    // made where that one was carries the same identity, and the row is not its.
    const std::shared_ptr<_AbsCoreTask> task = it->second->teTaskInst();
    return task && task->isValid() ? it->second : nullptr;
}

_TaskTable::_Row _TaskTable::ByName(const std::string& name_) const {
    const auto it = byName_.find(name_);
    // Unlike ByThread, this does not check validity, so the row's task may be invalid or already
    // released from the row.
    return it == byName_.end() ? nullptr : it->second;
}

_TaskTable::_Row _TaskTable::First(const _RowTest& test_) const {
    for (const auto& [seq, row] : order_)
        if (test_(*row))
            return row;
    return nullptr;
}

std::vector<_TaskTable::_Row> _TaskTable::Rows() const {
    std::vector<_Row> rows;
    rows.reserve(order_.size());
    for (const auto& [seq, row] : order_)
        rows.push_back(row);
    return rows;
}

std::vector<_TaskTable::_Row> _TaskTable::Clear() {
    // The copies are taken first, so the rows outlive the emptied indexes. nextSeq_ and the purge
    // marks carry on, and rows entered later get higher numbers than any before.
    std::vector<_Row> rows = Rows();
    Changed();
    order_.clear();
    byUID_.clear();
    byThread_.clear();
    byName_.clear();
    seqOf_.clear();
    unannounced_.clear();
    return rows;
}

}  // namespace velmor
