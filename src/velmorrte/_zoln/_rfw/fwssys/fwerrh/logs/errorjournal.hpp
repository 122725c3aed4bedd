#pragma once
// _ErrorJournal: the log entry of an error: its code, its impact on its task and the
// lifecycle, the task it is bound to and whether it is a clone. The entry is built,
// bound and given its first impact on the reporting thread; from then on any thread
// reads and changes it. The impact is guarded by the optional re-entrant impact mutex
// handed over with the first impact (a clone never shares it); the other fields are
// read and written under the entry's own field lock, which is never held while the
// impact mutex is taken or any other object is called.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/support/annotations.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmor {

class _Mutex;

// The arguments of a construction. errLogType is empty for a value that is no
// _ELogType member; errCodeTypeName names the type of a code that is no integer, for
// the report that refuses it.
struct _ErrorJournalArgs {
    std::optional<_ELogType> errLogType = std::nullopt;
    _LogValue errCode = {};
    _LogValue taskName = {};
    _LogValue taskID = {};
    _LogValue shortMsg = {};
    _LogValue longMsg = {};
    std::variant<std::monostate, std::shared_ptr<const _LogItem>, _NotALogItem> cloneby = std::monostate();
    bool doSkipSetup = false;
    _LogValue xrn = {};
    std::string errCodeTypeName = {};
};

// The name and id a task gives an entry that adopts it.
struct _TaskStamp {
    _LogValue dtaskName;
    _LogValue dtaskUID;
};

class _ErrorJournal : public _LogItem {
public:
    _ErrorJournal() = default;
    [[nodiscard]] static std::shared_ptr<_ErrorJournal> Create(const _ErrorJournalArgs& args_);
    // The construction proper, once, on the entry owned by a shared pointer. A refused
    // argument is reported (VFE_00429, VFE_00430, UE_00260, VFE_00422, VFE_00423).
    void _SetUpEJ(const _ErrorJournalArgs& args_);

    // ---- Queries of _LogItem, re-implemented.
    [[nodiscard]] bool _isClone() const override;
    [[nodiscard]] bool _isPendingResolution() const override;
    [[nodiscard]] bool hasErrorImpact() const override;
    [[nodiscard]] bool hasNoErrorImpact() const override;
    [[nodiscard]] bool hasNoImpactByFrcLinkage() const override;
    // Read under the impact mutex when the entry holds one.
    [[nodiscard]] std::optional<_EErrorImpact> errorImpact() const override;
    [[nodiscard]] _LogValue errorCode() const override;
    [[nodiscard]] std::optional<std::string> _errorCode2String() const override;
    [[nodiscard]] _LogValue _taskInstance() const override;

    // ---- Queries of its own.
    [[nodiscard]] bool _isShared() const;
    [[nodiscard]] bool isAnonymousError() const;
    // The log exception carrying the entry: none for a plain error entry.
    [[nodiscard]] virtual _LogValue _logAnomalyEnclosedBy() const { return {}; }

    // ---- Operations.
    // A clone with the same header, code, impact and task, never sharing the mutex;
    // null for an invalid entry or a clone that is refused.
    [[nodiscard]] std::shared_ptr<_LogItem> _Clone() override;
    void _CleanUp() override;
    // Binds tskInst_ (none unbinds); a stamp given re-stamps the header's task name
    // and id. Nothing on an invalid entry.
    void _SetTaskInstance(_LogValue tskInst_, const std::optional<_TaskStamp>& stamp_ = std::nullopt);
    // The first impact, and the mutex that guards it from then on. Refused (reported)
    // when eErrImpact_ is none (VFE_00424), an impact is set (VFE_00425), or a mutex is
    // given while one is held (VFE_00426). Takes the entry's mutex, the given one when
    // none is held yet, while it decides and stores.
    void _SetErrorImpact(std::optional<_EErrorImpact> eErrImpact_, std::shared_ptr<_Mutex> mtxErrImpact_ = nullptr);
    // Changes a set impact under the entry's mutex; refused when eErrImpact_ is none
    // (VFE_00427) or no impact is set (VFE_00428).
    void _UpdateErrorImpact(std::optional<_EErrorImpact> eErrImpact_);
    // Turns a freshly built valid entry into a clone with the given impact and task.
    void _MakeClone(std::optional<_EErrorImpact> eErrorImpact_, _LogValue tskInst_);
    // Takes the entry's mutex (blocking) and returns it; null for an invalid entry or
    // one without a mutex. The caller gives back exactly what it got.
    [[nodiscard]] std::shared_ptr<_Mutex> _LockInstance() const;

private:
    // The held mutex, taken; null when the entry holds none.
    [[nodiscard]] std::shared_ptr<_Mutex> TakeHeldMutex() const VELMOR_EXCLUDES(fmtx_);
    // The stores behind the impact operations: the refusal to report, once every lock
    // is given back.
    [[nodiscard]] std::optional<_EFwErrorCode> StoreFirstImpact(_EErrorImpact eErrImpact_,
                                                                std::shared_ptr<_Mutex> mtxErrImpact_);
    [[nodiscard]] bool StoreUpdatedImpact(_EErrorImpact eErrImpact_);

    [[nodiscard]] _LogValue ChooseCode(const _ErrorJournalArgs& args_) const;

    mutable std::mutex fmtx_;  // guards the fields below; held only to copy or store them
    _LogValue c_ VELMOR_GUARDED_BY(fmtx_);
    std::optional<_EErrorImpact> ei_ VELMOR_GUARDED_BY(fmtx_);
    std::shared_ptr<_Mutex> m_ VELMOR_GUARDED_BY(fmtx_);  // supplied by the caller: never taken over or released
    _LogValue i_ VELMOR_GUARDED_BY(fmtx_);                // not owned
    bool bC_ VELMOR_GUARDED_BY(fmtx_) = false;
};

// Gives back, at the end of a scope, a mutex taken before (none: nothing).
class _GiveOnExit {
public:
    explicit _GiveOnExit(std::shared_ptr<_Mutex> taken_) noexcept : m_(std::move(taken_)) {}
    ~_GiveOnExit();
    _GiveOnExit(const _GiveOnExit&) = delete;
    _GiveOnExit& operator=(const _GiveOnExit&) = delete;

private:
    std::shared_ptr<_Mutex> m_;
};

}  // namespace velmor
