#pragma once
// The lifecycle state's failure records: one record per applied failure, a failure
// view that also knows which component failed on which host thread. The state object
// calls them under its own lock and hands out cloned views, never a record; the list
// still guards itself, because Python may own a list and use it from several threads.
// Thread identities are the host's thread objects', so building and matching a record
// needs an attached thread.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase_flags.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/lcfrcpanel.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmor {

class _LogItem;

// A task counts as one only while it says it is valid.
[[nodiscard]] inline bool _IsValidTask(const _AbsCoreTask* atask_) { return atask_ != nullptr && atask_->isValid(); }

// The calling thread's UID and name, as the host's thread objects give them.
struct _HostThreadRef {
    std::optional<long long> uid;
    std::optional<std::string> name;
};
[[nodiscard]] _HostThreadRef _CurHostThreadRef();

[[nodiscard]] _EFrcRecTaskType _FrcRecTaskTypeOf(const _AbsCoreTask* atask_);

class _FrcRecord : public _LcFrcPanel {
public:
    // Describes the task's host thread for a valid task, else the calling thread.
    _FrcRecord(_ELcCompID cid_, const std::shared_ptr<_LogItem>& ferr_, const _AbsCoreTask* atask_);

    // A number made from the (component, thread UID) pair; none for an invalid record.
    [[nodiscard]] std::optional<long long> Hash() const;
    [[nodiscard]] static long long _GetHash(_ELcCompID cid_, long long tuid_) noexcept;

    // Matches on the pair itself: the component and the calling thread, or the task's
    // host thread. A record a plain thread reported adopts a valid task running on its
    // thread, whatever the outcome.
    [[nodiscard]] bool _IsMatching(_ELcCompID cid_, const _AbsCoreTask* atask_);

    // A new view of the record's content with a clone of its own.
    [[nodiscard]] std::shared_ptr<_LcFrcPanel> _CloneFrcView() const;

private:
    // What a record tells of its reporter: the thread, the foreign-error flag and the
    // reported-by-task flag (none for a plain host thread).
    struct _Reporter {
        _HostThreadRef thread;
        bool bFFE = false;
        std::optional<bool> bRTT;
    };
    [[nodiscard]] static _Reporter _ReporterOf(const std::shared_ptr<_LogItem>& ferr_, const _AbsCoreTask* atask_);
    _FrcRecord(_ELcCompID cid_, const std::shared_ptr<_LogItem>& ferr_, const _Reporter& r_);
};

// Every operation takes the list's lock, detached while it waits; the lock stays held
// across the calls into the host (thread identities, the misuse report), so it is
// re-entrant and always taken after the state object's lock.
class _FrcRecMgr {
public:
    [[nodiscard]] std::size_t size() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::shared_ptr<_FrcRecord> firstFrcRecord() const VELMOR_EXCLUDES(mtx_);

    // The last record that matches, every record asked (adoption may relabel several).
    // No component id is misuse: reported through _LcPhase::_RaiseException.
    [[nodiscard]] std::shared_ptr<_FrcRecord> FindFrcRecord(std::optional<_ELcCompID> cid_, const _AbsCoreTask* atask_)
        VELMOR_EXCLUDES(mtx_);
    // Appends a record of a cloned fatal entry; false, reported, for anything else
    // (VFE_00408) or for an entry bound to a task when no task was named (VFE_00409).
    [[nodiscard]] bool AddFrcRecord(std::optional<_ELcCompID> cid_, const std::shared_ptr<_LogItem>& ferr_,
                                    const _AbsCoreTask* atask_) VELMOR_EXCLUDES(mtx_);
    // Takes the newest record back and releases it: an apply step that fails after its add.
    void _DropLastFrcRecord() VELMOR_EXCLUDES(mtx_);
    // The text of all records, oldest first; none without records.
    [[nodiscard]] std::optional<std::string> ToString() const VELMOR_EXCLUDES(mtx_);
    // Releases every record; may run again.
    void CleanUp() VELMOR_EXCLUDES(mtx_);

private:
    [[nodiscard]] std::unique_lock<std::recursive_mutex> _Locked() const;

    mutable std::recursive_mutex mtx_;  // guards the list; acquired after _LcPhase's lock
    std::vector<std::shared_ptr<_FrcRecord>> ar_ VELMOR_GUARDED_BY(mtx_);
};

}  // namespace velmor
