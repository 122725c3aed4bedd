#pragma once
// _PcFaultHandler: the error handler every runnable and framework task derives from. It
// files its task's errors (the own bin, and for a foreign-error listener a table of the
// other tasks' bins), turns them with the lifecycle state into the next execution
// command, and hands a case to its owner's callback where the owner must decide.
// Set-up and clean-up run on the owner's thread; _AddError may come from any thread;
// _ProcErrors from the owner's loop and, for the framework main service, from the
// lifecycle side. Lock order: the API mutex (the owner's), then the table's mutex; a
// filing holds one of the two. The fields are copied under a field lock that is never
// held while either mutex is taken or an owner hook runs.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcerrorbin.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmor {

class _Mutex;
class _PcFEBinTable;

#define VELMOR_PC_FAULT_HANDLER_CBIDS(X)                                                        \
    X(eAbortTaskDueToUnexpectedCall, 3041) X(eProcessFwHubLcFailure, 3052)                        \
    X(eProcessObservedForeignFatalErrors, 3061) X(eAbortTaskDueToLcFailure, 3071)
VELMOR_ENUM_CLASS(_EPcFaultHandlerCBID, int, VELMOR_PC_FAULT_HANDLER_CBIDS)

// What the handler reads of its task's emblem, as the owner reports it.
struct _PcTaskEmblemView {
    _LogValue dtaskUID;
    _LogValue dtaskName;
    bool hasForeignErrorListnerTaskRight = false;
    bool isFwHub = false;
};

using _PcErrorList = std::vector<std::shared_ptr<_LogItem>>;

class _PcFaultHandler : public _LcDelegateClient {
public:
    _PcFaultHandler() noexcept = default;

    // ---- What the owner provides; the neutral answers fit an owner with no task yet.
    [[nodiscard]] virtual std::optional<_PcTaskEmblemView> _PcOwnerTaskEmblem() { return std::nullopt; }
    // Whether the owner has an emblem: the error processing after every hook asks only
    // that, and reads the view where a case needs it.
    [[nodiscard]] virtual bool _PcOwnerHasTaskEmblem() { return _PcOwnerTaskEmblem().has_value(); }
    [[nodiscard]] virtual bool _PcOwnerHasTaskError() { return false; }
    [[nodiscard]] virtual bool _PcOwnerHasXrNumber() { return false; }
    [[nodiscard]] virtual bool _PcOwnerIsAborting() { return false; }
    // Both questions the error processing asks first after every hook, in this order; an
    // owner may answer them on one reading of its task, and give on it the command of its
    // execution state too (none: asked of _PcOwnerStateCommand where it is needed).
    struct _PcOwnerStanding {
        bool hasTaskEmblem = false;
        bool isAborting = false;
        std::optional<_EExecutionCmdID> stateCommand = std::nullopt;
    };
    [[nodiscard]] virtual _PcOwnerStanding _PcOwnerEmblemAndAborting() {
        const bool hasTaskEmblem = _PcOwnerHasTaskEmblem();
        return {hasTaskEmblem, _PcOwnerIsAborting()};
    }
    // The command matching the owner's execution state; an owner that cannot tell aborts.
    [[nodiscard]] virtual _EExecutionCmdID _PcOwnerStateCommand() { return _EExecutionCmdID::eAbortOrFailed; }
    // The name of the owner's most-derived class.
    [[nodiscard]] virtual std::string _PcOwnerClassName() { return "_PcFaultHandler"; }
    // The framework main service's stored foreign fatal errors: a copy of the list, or
    // nothing while the service has none; the clearing empties the service's own list.
    [[nodiscard]] virtual std::optional<_PcErrorList> _GetStoredFFEsList() { return std::nullopt; }
    virtual void _ClearStoredFFEsList() {}
    virtual void _UpdateSFFEsPS() {}

    // The owner's decision on a case; the default reports VFE_00487 and aborts.
    [[nodiscard]] virtual _EExecutionCmdID _ProcErrorHandlerCallback(_EPcFaultHandlerCBID cbID_,
                                                                    std::shared_ptr<_LogItem> curFE_,
                                                                    std::optional<_PcErrorList> lstFFE_);

    // ---- The handler.
    // Once, by the owner, with its own data mutex; a null mutex stops it. A repeated
    // set-up is reported (VFE_00498) and releases the earlier table and its mutex.
    void _SetUpPcEH(std::shared_ptr<_Mutex> ma_);
    // None while not set up.
    [[nodiscard]] std::optional<bool> _isForeignErrorListener();
    // The task's current own error; null when not set up, without one, or when its
    // impact was removed by a failure-cause link.
    [[nodiscard]] std::shared_ptr<_LogItem> _curOwnError();
    // Files one error entry; true when it counts as filed. Lets no failure through: a
    // keyboard interrupt is booked, anything else reported (VFE_00968).
    [[nodiscard]] bool _AddError(const std::shared_ptr<_LogItem>& euEEntry_);
    // The next execution command; may block on the API mutex. The owner's callback runs
    // under it, and what it raises passes through.
    [[nodiscard]] _EExecutionCmdID _ProcErrors(bool bCheckForFEOnly_ = false);
    // Whether nothing is filed since a processing last found the lists empty: the
    // processing then reads no list and takes no lock. Any thread; one atomic read each.
    [[nodiscard]] bool _NothingFiled() const noexcept {
        return _isSetUp() && filings_.load(std::memory_order_acquire) == filingsFoundNone_.load(std::memory_order_relaxed);
    }
    // The command of a processing while nothing is filed, from owner_ (the owner's reading
    // of its task, which a caller may have made for its own questions already); none where
    // the processing must run under the API mutex (an unexpected call, reported there).
    // In line: every hook's error processing asks it, mostly with the mode quiet.
    // modeWord_: the mode word as the caller read it for its own mode check.
    [[nodiscard]] std::optional<_EExecutionCmdID> _CommandWhileNothingFiled(const _PcOwnerStanding& owner_,
                                                                           std::uint64_t modeWord_ = _LcModeWordNow()) {
        // The owner's and the delegate's answers are atomic reads each: no lock is needed for
        // them. An unexpected call is decided and reported under the lock, as before.
        if (!owner_.hasTaskEmblem || owner_.isAborting || !(_ModeQuietServingAt(modeWord_) || DelegateServing()))
            return std::nullopt;
        return owner_.stateCommand ? *owner_.stateCommand : _PcOwnerStateCommand();
    }

    // The own-error query, the emblem and the API mutex, for the unhandled-exception
    // handling, which needs the host.
    [[nodiscard]] std::optional<_PcTaskEmblemView> _myTaskEmblem();
    [[nodiscard]] std::string _myUniqueName();
    [[nodiscard]] bool _isSetUp() const noexcept { return setUp_.load(std::memory_order_acquire); }

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    // Empty while not set up.
    [[nodiscard]] std::string _ToString() override;
    void _CleanUp() override;

private:
    // Whether the delegate is bound and out of shutdown mode, asked of it.
    [[nodiscard]] bool DelegateServing() const;

    struct _Fields {
        std::shared_ptr<_PcErrorBin> b;      // own bin, owned
        std::shared_ptr<_PcFEBinTable> fb;   // foreign-error bin table, owned
        std::shared_ptr<_Mutex> ma;          // the owner's: never released here
        std::shared_ptr<_Mutex> md;          // the table's, owned
    };
    [[nodiscard]] _Fields Snapshot() const VELMOR_EXCLUDES(fmtx_);
    // f_.ma alone: the error processing after every hook needs only it before its lock.
    [[nodiscard]] std::shared_ptr<_Mutex> ApiMutex() const VELMOR_EXCLUDES(fmtx_);
    [[nodiscard]] _EErrBinOpResult File(const std::shared_ptr<_LogItem>& euEEntry_);
    [[nodiscard]] _EErrBinOpResult FileEntry(const std::shared_ptr<_LogItem>& euEEntry_);
    [[nodiscard]] _EExecutionCmdID ProcFiled(bool bCheckForFEOnly_);
    [[nodiscard]] _EErrBinOpResult SetOwnErrorEntry(const std::shared_ptr<_Mutex>& ma_,
                                                    const std::shared_ptr<_LogItem>& ownErrorEntry_);
    void BookKeyboardInterrupt(const std::shared_ptr<_LogItem>& euEEntry_);
    [[nodiscard]] _EExecutionCmdID UnexpectedCall(const std::string& uniqueName_, bool emblemMissing_,
                                                  bool delegateMissing_, bool aborting_, bool delegateShutdown_);
    [[nodiscard]] _EExecutionCmdID ProcForeignErrors(const _PcTaskEmblemView& emblem_,
                                                     std::optional<_PcErrorList> pending_);
    [[nodiscard]] _EExecutionCmdID Reconcile(std::optional<_PcErrorList> pending_);

    mutable std::mutex fmtx_;  // guards the fields; held only to copy or store them
    _Fields f_ VELMOR_GUARDED_BY(fmtx_);
    // Whether f_.ma is set, stored with it under fmtx_: each message's processing asks
    // it twice, without the lock.
    std::atomic<bool> setUp_{false};
    // The filings made (counted by each after its entry), and their count as a processing
    // read it before it found the lists empty (stored under the API mutex): while the two
    // agree, the processing after each hook reads no list and takes no lock.
    std::atomic<unsigned long long> filings_{0};
    std::atomic<unsigned long long> filingsFoundNone_{0};
};

}  // namespace velmor
