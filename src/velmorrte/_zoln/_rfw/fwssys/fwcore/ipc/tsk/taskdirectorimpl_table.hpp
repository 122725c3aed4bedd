#pragma once
// The task manager's table: one row per task, in insertion order by task UID, with an
// index by host-thread UID and one by unique name over the same rows. No lock of its
// own: the manager holds its data mutex around every call. A row only refers to its
// task; nothing here cleans a task up, and nothing here calls Python as long as the
// tasks answer their identity and validity in C++.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmor {

class _ATaskActPreCheck;
class _BinarySemaphore;
class _TaskEmblem;
class _Timeout;
enum class _EATaskActCTID : int;
enum class _EATaskActID : int;
enum class _EFwApiBookmarkID : int;
enum class _ETaskSelfCheckResultID : int;

// What the manager asks of a task beyond the task seam; a task that does not provide it
// answers neutrally (not alive, no bookmark, no supervised life-sign block, no cease
// block, still connected) and is never released by the manager.
class _TaskInstHooks {
public:
    virtual ~_TaskInstHooks() = default;
    [[nodiscard]] virtual bool _isHostAlive() const { return false; }
    [[nodiscard]] virtual std::optional<_EFwApiBookmarkID> _fwApiBookmark() const { return std::nullopt; }
    // A dynamic life-sign block that is no placeholder.
    [[nodiscard]] virtual bool _hasSupervisedTLB() const { return false; }
    [[nodiscard]] virtual bool _isCeaseBlockNone() const { return true; }
    // Whether the application task the task drives is still connected to it.
    [[nodiscard]] virtual bool _isUTConnected() const { return true; }
    // Releases the task itself, its execution unit, its app-task connection.
    virtual void _ReleaseTask() {}
    virtual void _ReleaseExecUnit() {}
    virtual void _ReleaseUTConn() {}

    // ---- The task's own operations. Each is judged by a pre-check of the operation for
    // the calling thread: the caller's (updated, and handed on to the operation) when it
    // brought one, else one the task makes for the judgement and drops. A task without
    // them answers: does not apply, refused, eScrStop. The operations may throw.
    [[nodiscard]] virtual _EATaskActCTID _JudgeTaskOp(_EATaskActID taskOpID_, const std::shared_ptr<_ATaskActPreCheck>& given_);
    // True once started; a task with a host thread of its own gives semStart_ once, on
    // that thread, after its set-up phase (an ignorable start gives it at once).
    [[nodiscard]] virtual bool _StartTask(const std::shared_ptr<_BinarySemaphore>& semStart_,
                                          const std::shared_ptr<_ATaskActPreCheck>& given_,
                                          const std::shared_ptr<_AbsCoreTask>& curTask_);
    // Places the request and does not wait for the task's end: whether it was accepted.
    [[nodiscard]] virtual bool _StopTask(bool bCancel_, const std::shared_ptr<_BinarySemaphore>& semStop_,
                                         const std::shared_ptr<_ATaskActPreCheck>& given_,
                                         const std::shared_ptr<_AbsCoreTask>& curTask_);
    // Waits for the task's end, at most timeout_ (null: no bound): true when the task
    // ended within it, or was released before the join looked at it (the manager, which
    // found it valid just before, counts it ended).
    [[nodiscard]] virtual bool _JoinTask(const _Timeout* timeout_, const std::shared_ptr<_ATaskActPreCheck>& given_,
                                         const std::shared_ptr<_AbsCoreTask>& curTask_);
    [[nodiscard]] virtual _ETaskSelfCheckResultID _SelfCheckTask();
    virtual void _SetFwApiBookmark(_EFwApiBookmarkID eFwApiBookmarkID_) { (void)eFwApiBookmarkID_; }
    // An enclosing task that is to start its enclosed thread by itself.
    [[nodiscard]] virtual bool _isAutoStartEnclHThrdEnabled() const { return false; }
};
// The hooks of a task, or null when it has none.
[[nodiscard]] _TaskInstHooks* _HooksOf(_AbsCoreTask& task_);
[[nodiscard]] bool _IsTaskHostAlive(_AbsCoreTask& task_);
// The task's phase is past its creation (also after its end), respectively one of its ends.
[[nodiscard]] bool _TaskIsStarted(_AbsCoreTask& task_);
[[nodiscard]] bool _TaskIsTerminated(_AbsCoreTask& task_);
[[nodiscard]] bool _TaskIsPendingStopOrCancel(_AbsCoreTask& task_);
// The emblem's marks; false without an emblem.
[[nodiscard]] bool _EmblemIsAutoEnclosed(const std::shared_ptr<_TaskEmblem>& emblem_);
[[nodiscard]] bool _EmblemIsEnclosing(const std::shared_ptr<_TaskEmblem>& emblem_);
void _ReleaseTaskInst(_AbsCoreTask& task_);

// One row. The keys are read once, when the row is made; the properties read through
// the task at the moment of the call. Any thread; the task reference is atomic.
class _TaskEntry {
public:
    explicit _TaskEntry(std::shared_ptr<_AbsCoreTask> taskInst_);

    [[nodiscard]] std::shared_ptr<_AbsCoreTask> teTaskInst() const noexcept { return ti_.load(std::memory_order_acquire); }
    [[nodiscard]] std::shared_ptr<_TaskEmblem> teTaskEmblem() const;
    [[nodiscard]] std::optional<long long> teTaskID() const;
    [[nodiscard]] std::optional<std::string> teTaskName() const;
    [[nodiscard]] bool teIsAutoEnclosedEntry() const;
    [[nodiscard]] bool teIsXTaskEntry() const;
    // Whether the task's host thread is neither the calling thread nor the start-up
    // thread, both given by their host-thread UIDs.
    [[nodiscard]] bool teIsJoinableEntry(std::optional<long long> curThreadUID_,
                                         std::optional<long long> startupThreadUID_) const;
    // The text form, or none without task instance.
    [[nodiscard]] std::optional<std::string> _ToString(bool bPrintNID_ = false, bool bPrintUID_ = false) const;

    // Drops the task reference and hands it back, so that the caller lets it go once it
    // holds no lock.
    [[nodiscard]] std::shared_ptr<_AbsCoreTask> CleanUp() noexcept {
        return ti_.exchange(nullptr, std::memory_order_acq_rel);
    }

    // The keys under which the row was entered.
    [[nodiscard]] std::optional<long long> uidKey() const noexcept { return uid_; }
    [[nodiscard]] std::optional<long long> threadKey() const noexcept { return thrd_; }
    [[nodiscard]] const std::optional<std::string>& nameKey() const noexcept { return name_; }

private:
    std::atomic<std::shared_ptr<_AbsCoreTask>> ti_;
    std::optional<long long> uid_;
    std::optional<long long> thrd_;
    std::optional<std::string> name_;
};

class _TaskTable {
public:
    using _Row = std::shared_ptr<_TaskEntry>;
    using _RowTest = std::function<bool(const _TaskEntry&)>;

    enum class _EAddOutcome { eAdded, eNoUID, eUIDTaken };
    // The purges that look at the rows of the tasks that ended since their last look.
    enum class _EPurge { eInvalid, eDisconnected, eCount };
    enum class _ERemoveOutcome { eRemoved, eNotValid, eNotInTable };

    // Enters the task; the rows whose tasks are no longer valid leave every index and
    // come back in purged_ (not cleaned up).
    [[nodiscard]] _EAddOutcome Add(const std::shared_ptr<_AbsCoreTask>& task_, std::vector<_Row>& purged_);
    // Takes the task's row out of every index that points to it and hands it back in
    // removed_; keys that point to another row stay.
    [[nodiscard]] _ERemoveOutcome Remove(const _AbsCoreTask& task_, _Row& removed_);
    // The rows test_ holds for leave every index; they come back in table order.
    [[nodiscard]] std::vector<_Row> DropIf(const _RowTest& test_);
    // The same over the rows test_ can have turned true for since purge_ last looked:
    // those of the tasks that ended since (_TaskEndNotices) and those of tasks that do
    // not announce their end; every row when the notices since were dropped already.
    [[nodiscard]] std::vector<_Row> DropEndedIf(_EPurge purge_, const _RowTest& test_);

    [[nodiscard]] _Row ByUID(long long uid_) const;
    // The row of a valid task only: an invalid one may have let its thread object go.
    [[nodiscard]] _Row ByThread(long long threadUID_) const;
    [[nodiscard]] _Row ByName(const std::string& name_) const;
    // The first row in table order that test_ holds for.
    [[nodiscard]] _Row First(const _RowTest& test_) const;
    [[nodiscard]] std::vector<_Row> Rows() const;  // table order
    [[nodiscard]] std::size_t size() const noexcept { return order_.size(); }
    [[nodiscard]] bool empty() const noexcept { return order_.empty(); }
    // Empties every index; the rows come back in table order.
    [[nodiscard]] std::vector<_Row> Clear();

    // Changes with every entry and every removal, and no two tables (nor two states of
    // one) ever share a value, so a look-up that kept a row with the value it read under
    // the manager's lock may give that row again while the value stands. Any thread,
    // without the lock.
    [[nodiscard]] std::uint64_t generation() const noexcept { return gen_.load(std::memory_order_acquire); }

private:
    [[nodiscard]] static std::uint64_t NextGeneration() noexcept;
    void Changed() noexcept { gen_.store(NextGeneration(), std::memory_order_release); }

    // Erases the row from the indexes that point to it.
    void Unlink(const _Row& row_);

    std::map<std::uint64_t, _Row> order_;  // by insertion number: table order
    std::unordered_map<long long, std::uint64_t> byUID_;
    std::unordered_map<long long, _Row> byThread_;  // the row entered last for a thread
    std::unordered_map<std::string, _Row> byName_;  // the row entered first under a name
    std::unordered_map<const _TaskEntry*, std::uint64_t> seqOf_;
    std::unordered_map<const _TaskEntry*, _Row> unannounced_;  // rows of tasks that do not announce their end
    std::uint64_t nextSeq_ = 0;
    std::uint64_t marks_[static_cast<std::size_t>(_EPurge::eCount)] = {};  // each purge's place in the notices
    std::atomic<std::uint64_t> gen_{NextGeneration()};  // written under the manager's lock, read by anyone
};

}  // namespace velmor
