/*
 * Files a task's errors on whichever thread reports them, and turns what was filed into the next
 * execution command when the owner asks for it. A filing goes to the own bin under the API mutex
 * or to the foreign-error table under the table's mutex; a processing reads both under the API
 * mutex and settles the own error first, unless asked for foreign ones only. Both need a completed
 * set-up, and the clean-up ends them. Methods work on copies of the shared fields, so what they
 * use stays alive without the field lock. Two filing counters let a processing skip the lists
 * while nothing new has come in.
 */
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfaulthandler.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/errorjournal.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfebintable.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/text_format.hpp"

#include <algorithm>
#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

// The placeholders are filled by position: the unique name, then the four flags in the order of
// UnexpectedCall's parameters. Reordering either side mislabels the flags without any error.
constexpr const char* kUnexpectedCallLine = "[EHdl][{}] _bInvalidBadge={}, _bInvalidPxy={}, _bAborting={}, _bPxyUnavailable={}";

const char* TrueFalse(bool b_) {
    return b_ ? "True" : "False";
}

// Fatal impact here: above the impact of a user error.
bool HasFatalImpact(const _LogItem& e_) {
    // An entry that reports no impact is not fatal. The comparison is strict, so eByUserError
    // itself stays below the line and its entry is cleared by the processing instead of reaching
    // the owner's callback.
    const std::optional<_EErrorImpact> ei = e_.errorImpact();
    return ei && *ei > _EErrorImpact::eByUserError;
}

// The entry behind what the logging interface handed back: null for none or for an
// object that carries no entry.
std::shared_ptr<_LogItem> EntryOfValue(const _LogValue& v_) {
    if (v_.foreign() == nullptr)
        return nullptr;
    // The foreign check above needs no interpreter; reaching the carried entry does, so the thread
    // attaches first and gives up with null when it cannot.
    const _AttachScope attached;
    if (!attached.canRun())
        return nullptr;
    return _FwObjectOf<_LogItem>(_PyObjectOf(v_));
}

// Matching the exception type needs an attached thread. Where attaching fails the answer is false,
// and _AddError then reports the failure as an ordinary one.
bool IsKeyboardInterrupt(nb::python_error& xcp_) {
    const _AttachScope attached;
    return attached.canRun() && xcp_.matches(PyExc_KeyboardInterrupt);
}

// Empties the table while holding its mutex, then releases the mutex with the hold
// still on it: a filing on another thread either finished before or finds the table
// gone, never half emptied.
void ReleaseFEBinTable(const std::shared_ptr<_PcFEBinTable>& fb_, const std::shared_ptr<_Mutex>& md_) {
    const _BinLock data(md_);
    fb_->CleanUp();
    md_->CleanUp();
}

}  // namespace

// Copies the shared pointers, so a table, bin or mutex taken from the copy outlives a clean-up
// that resets the fields meanwhile. The copy may be out of date as soon as it is returned; code
// that needs the current own bin takes it again under the API mutex.
_PcFaultHandler::_Fields _PcFaultHandler::Snapshot() const {
    std::lock_guard lock(fmtx_);
    return f_;
}

std::shared_ptr<_Mutex> _PcFaultHandler::ApiMutex() const {
    std::lock_guard lock(fmtx_);
    return f_.ma;
}

_EExecutionCmdID _PcFaultHandler::_ProcErrorHandlerCallback(_EPcFaultHandlerCBID, std::shared_ptr<_LogItem>,
                                                            std::optional<_PcErrorList>) {
    vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00487);
    return _EExecutionCmdID::eAbortOrFailed;
}

void _PcFaultHandler::_SetUpPcEH(std::shared_ptr<_Mutex> ma_) {
    if (_isSetUp())
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00498);
    if (!ma_)
        return;
    // All three owner hooks run before the first answer is judged and before fmtx_ is taken, since
    // a hook may enter Python and must not run under the field lock. Each missing answer has its
    // own code, and the emblem is judged first: an owner lacking all three reports only VFE_00499.
    const bool hasXrn = _PcOwnerHasXrNumber();
    const std::optional<_PcTaskEmblemView> emblem = _PcOwnerTaskEmblem();
    const bool hasTaskError = _PcOwnerHasTaskError();
    if (!emblem) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00499);
        return;
    }
    if (!hasTaskError) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00500);
        return;
    }
    if (!hasXrn) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00501);
        return;
    }
    std::shared_ptr<_Mutex> md;
    std::shared_ptr<_PcFEBinTable> fb;
    // Only a task with the foreign-error right gets a table and a mutex for it. For the others
    // both pointers stay null, and that null is what FileEntry, ProcFiled and _ToString test.
    if (emblem->hasForeignErrorListnerTaskRight) {
        md = _Mutex::Create();
        fb = _PcFEBinTable::Create(emblem->dtaskUID, md);
        // A table without an owner task ID ends the set-up before any field is stored, so an
        // earlier set-up stays in force. The new table and mutex belong to nobody else yet and are
        // cleaned up here.
        if (fb->ownerTaskID().isNone()) {
            fb->CleanUp();
            md->CleanUp();
            return;
        }
    }
    _Fields earlier;
    {
        std::lock_guard lock(fmtx_);
        // The earlier fields are copied out under the lock but released after it, because the
        // release takes the table's mutex, which must not be taken while fmtx_ is held.
        earlier = f_;
        f_.fb = std::move(fb);
        f_.md = std::move(md);
        f_.ma = std::move(ma_);
        // Stored last and with release order, so a thread that sees true through _isSetUp also
        // sees what was written before it.
        setUp_.store(true, std::memory_order_release);
    }
    // A repeated set-up owns the table it replaces: left alone, its bins would hold
    // their entries for good.
    if (earlier.fb)
        ReleaseFEBinTable(earlier.fb, earlier.md);
}

std::optional<_PcTaskEmblemView> _PcFaultHandler::_myTaskEmblem() {
    if (!_isSetUp())
        return std::nullopt;
    return _PcOwnerTaskEmblem();
}

std::string _PcFaultHandler::_myUniqueName() {
    const std::optional<_PcTaskEmblemView> emblem = _myTaskEmblem();
    // The emblem's name is used only when it holds one. Without a set-up, an emblem or a name the
    // class name stands in, so a report can still say whose handler it was.
    if (emblem && !emblem->dtaskName.isNone())
        return emblem->dtaskName.Formatted();
    return _PcOwnerClassName();
}

std::optional<bool> _PcFaultHandler::_isForeignErrorListener() {
    if (!_isSetUp())
        return std::nullopt;
    const std::optional<_PcTaskEmblemView> emblem = _myTaskEmblem();
    // Once set up, the answer is never none: an emblem that is gone reads as false.
    return emblem && emblem->hasForeignErrorListnerTaskRight;
}

std::shared_ptr<_LogItem> _PcFaultHandler::_curOwnError() {
    const _Fields f = Snapshot();
    if (!f.ma)
        return nullptr;
    std::shared_ptr<_LogItem> current;
    {
        const _BinLock api(f.ma);
        // The bin is read again under the API mutex, because the first filing may have created it
        // after the copy above was taken; that copy would still show null.
        const std::shared_ptr<_PcErrorBin> b = Snapshot().b;
        current = b ? b->currentError() : nullptr;
    }
    if (current && current->hasNoImpactByFrcLinkage())
        return nullptr;
    return current;
}

bool _PcFaultHandler::_AddError(const std::shared_ptr<_LogItem>& euEEntry_) {
    try {
        // A duplicate counts as filed, since the entry is already there. Other unsuccessful
        // results, such as the one for a handler not set up, give false without a report from
        // here.
        const _EErrBinOpResult result = File(euEEntry_);
        return IsErrBinOpResultSuccess(result) || IsErrBinOpResultDuplicateInsertionError(result);
    } catch (nb::python_error& xcp) {
        if (IsKeyboardInterrupt(xcp))
            BookKeyboardInterrupt(euEEntry_);
        else
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00968);
    } catch (...) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00968);
    }
    return false;
}

void _PcFaultHandler::BookKeyboardInterrupt(const std::shared_ptr<_LogItem>& euEEntry_) {
    std::optional<_PcTaskEmblemView> emblem;
    try {
        emblem = _myTaskEmblem();
    } catch (nb::python_error& xcp) {
        // The interrupt may strike the emblem's read again: the booking names no task
        // then, and the filing still lets nothing through.
        const _AttachScope attached;
        if (attached.canRun())
            xcp.discard_as_unraisable("reading a task emblem to book a keyboard interrupt");
    }
    // The filing's text, made of the entry's ID and short message, is nested into the interrupt's
    // text, so the booking tells which entry was being filed when the interrupt struck.
    const std::string filing = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_PcFaultHandler_TID_002),
                                           euEEntry_->uniqueID(), euEEntry_->shortMessage());
    _FwSSCommon::_BookKBI(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_KeyboardInterrupt),
                                      emblem ? emblem->dtaskName : _LogValue(), filing));
}

_EErrBinOpResult _PcFaultHandler::File(const std::shared_ptr<_LogItem>& euEEntry_) {
    const _EErrBinOpResult result = FileEntry(euEEntry_);
    // After the entry: a processing that counted the filings before reading the lists
    // finds the entry there, or the count moved past what it found the lists empty at.
    filings_.fetch_add(1, std::memory_order_release);
    return result;
}

_EErrBinOpResult _PcFaultHandler::FileEntry(const std::shared_ptr<_LogItem>& euEEntry_) {
    const _Fields f = Snapshot();
    if (!f.ma)
        return _EErrBinOpResult::eErrBinOpResultInvalidObject;
    // Only journal entries are accepted. The cast also yields null for a null entry, so this line
    // protects the dereferences below.
    if (!std::dynamic_pointer_cast<_ErrorJournal>(euEEntry_))
        return _EErrBinOpResult::eErrBinOpResultImplError;
    // An invalid entry, or one without error impact, is reported as success though it is stored
    // nowhere: there is nothing to process, and the caller need not treat it as a failure.
    if (euEEntry_->isInvalid() || euEEntry_->hasNoErrorImpact())
        return _EErrBinOpResult::eErrBinOpResultSuccess;
    const std::optional<_PcTaskEmblemView> emblem = _myTaskEmblem();
    // The task's UID decides where the entry goes. Without an emblem the entry is compared with an
    // empty value.
    if (euEEntry_->IsForeignTaskError(emblem ? emblem->dtaskUID : _LogValue())) {
        if (!f.fb) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00502);
            return _EErrBinOpResult::eErrBinOpResultImplError;
        }
        // Only the table's mutex is taken here, so filing a foreign error does not wait for a
        // processing that holds the API mutex through the owner's callback.
        const _BinLock data(f.md);
        return f.fb->AddForeginErrorEntry(euEEntry_, false);
    }
    const _BinLock api(f.ma);
    return SetOwnErrorEntry(f.ma, euEEntry_);
}

// The caller holds the API mutex. That makes the check for a bin and the later store one step:
// without it two first filings could each create a bin, and the second store would drop the first
// error.
_EErrBinOpResult _PcFaultHandler::SetOwnErrorEntry(const std::shared_ptr<_Mutex>& ma_,
                                                   const std::shared_ptr<_LogItem>& ownErrorEntry_) {
    if (ownErrorEntry_->isInvalid())
        return _EErrBinOpResult::eErrBinOpResultInvalidObject;
    if (const std::shared_ptr<_PcErrorBin> b = Snapshot().b)
        return b->SetCurrentError(ownErrorEntry_, false);
    const _LogValue task = ownErrorEntry_->dtaskUID();
    std::shared_ptr<_PcErrorBin> fresh = _PcErrorBin::Create(task, task, ma_, ownErrorEntry_);
    // The bin may refuse the entry it was created with. Such a bin is cleaned up and not stored,
    // so a bin stored here had a current error at that moment.
    if (!fresh->currentError()) {
        fresh->CleanUp();
        return _EErrBinOpResult::eErrBinOpResultInvalidObject;
    }
    std::lock_guard lock(fmtx_);
    f_.b = std::move(fresh);
    return _EErrBinOpResult::eErrBinOpResultSuccess;
}

_EExecutionCmdID _PcFaultHandler::_ProcErrors(bool bCheckForFEOnly_) {
    // The short way takes no API mutex. It is left when only foreign errors are asked for, when
    // something was filed since the last empty reading, or when the owner's standing gives no
    // command; the full processing then decides under the mutex.
    if (!bCheckForFEOnly_ && _NothingFiled())
        if (const std::optional<_EExecutionCmdID> res = _CommandWhileNothingFiled(_PcOwnerEmblemAndAborting()))
            return *res;
    return ProcFiled(bCheckForFEOnly_);
}

bool _PcFaultHandler::DelegateServing() const {
    const std::shared_ptr<_ILcDelegate> delegate = _PcGetLcDelegate();
    return delegate && !delegate->_PxyIsLcDelegateModeShutdown();
}

_EExecutionCmdID _PcFaultHandler::ProcFiled(bool bCheckForFEOnly_) {
    std::shared_ptr<_Mutex> ma = ApiMutex();
    if (!ma)
        return _EExecutionCmdID::eAbortOrFailed;
    const _BinLock api(std::move(ma));
    // Asked again now that the lock is held: a clean-up may have run while this thread waited. A
    // handler no longer set up counts as without emblem and aborting, and the owner is not asked.
    const bool setUp = _isSetUp();
    const _PcOwnerStanding owner = setUp ? _PcOwnerEmblemAndAborting() : _PcOwnerStanding{};
    const bool emblemMissing = !setUp || !owner.hasTaskEmblem;
    const bool aborting = !setUp || owner.isAborting;
    // The delegate read once for its three questions: each message's processing asks them.
    const std::shared_ptr<_ILcDelegate> delegate = _PcGetLcDelegate();
    const bool delegateMissing = !delegate;
    const bool lcFailure = delegate && delegate->_PxyHasLcAnyFailureState();
    const bool delegateShutdown = delegate && delegate->_PxyIsLcDelegateModeShutdown();
    if (emblemMissing || delegateMissing || aborting || delegateShutdown)
        return UnexpectedCall(_myUniqueName(), emblemMissing, delegateMissing, aborting, delegateShutdown);
    // Nothing up to the error lists' reading changes the task: the reading above stands.
    const auto stateCommand = [this, &owner] { return owner.stateCommand ? *owner.stateCommand : _PcOwnerStateCommand(); };
    // With a lifecycle failure present the lists stay unread and the counters unchanged, so filed
    // errors wait for a later processing.
    if (lcFailure)
        return stateCommand();

    // Counted before the lists are read: a filing meanwhile counts past it.
    const unsigned long long filings = filings_.load(std::memory_order_acquire);
    const _Fields f = Snapshot();
    bool noOwnError = true;
    std::optional<_PcErrorList> pending;
    if (f.ma) {
        if (f.fb) {
            // The table's mutex is taken inside the API mutex, which is the fixed lock order. Its
            // scope ends before any callback runs, so filings of foreign errors can go on during
            // the owner's decision.
            const _BinLock data(f.md);
            pending = f.fb->GetAllPending(true);
        }
        noOwnError = !f.b || !f.b->currentError();
    }
    if (noOwnError && !pending) {
        // Stores the count read before the lists, not the present one. Say it was 5 and a filing
        // makes it 6 after the lists were read: 5 is stored, 5 and 6 differ, and the next
        // processing reads the lists. Storing 6 would hide that entry until another filing.
        filingsFoundNone_.store(filings, std::memory_order_relaxed);
        return stateCommand();
    }
    // An own error is settled before foreign ones. When only foreign errors are asked for it stays
    // in the bin for a later full processing.
    if (!noOwnError && !bCheckForFEOnly_) {
        std::shared_ptr<_LogItem> e = f.b->currentError();
        // A fatal error goes to the owner and is not cleared here; a lesser one is cleared and the
        // task goes on with the command of its state.
        if (e && HasFatalImpact(*e)) {
            const std::optional<_PcTaskEmblemView> emblem = _myTaskEmblem();
            const auto reason = emblem && emblem->isFwHub ? _EPcFaultHandlerCBID::eProcessFwHubLcFailure
                                                          : _EPcFaultHandlerCBID::eAbortTaskDueToLcFailure;
            return _ProcErrorHandlerCallback(reason, std::move(e), std::nullopt);
        }
        f.b->ClearCurError();
        return _PcOwnerStateCommand();
    }
    // Read again for the foreign errors' case: an emblem gone meanwhile is the unexpected call.
    const std::optional<_PcTaskEmblemView> emblem = _myTaskEmblem();
    if (!emblem)
        return UnexpectedCall(_myUniqueName(), true, false, false, false);
    return ProcForeignErrors(*emblem, std::move(pending));
}

_EExecutionCmdID _PcFaultHandler::UnexpectedCall(const std::string& uniqueName_, bool emblemMissing_,
                                                 bool delegateMissing_, bool aborting_, bool delegateShutdown_) {
    // Through the logging interface, so the log configuration decides whether it shows.
    logapi::_XLogDebug(_FormatText(kUnexpectedCallLine, uniqueName_, TrueFalse(emblemMissing_), TrueFalse(delegateMissing_),
                                   TrueFalse(aborting_), TrueFalse(delegateShutdown_)));
    vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00488);
    const std::string text = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_PcFaultHandler_TID_001), uniqueName_);
    // The entry may be null, when the logging interface returns none or the thread cannot attach;
    // the owner's callback has to accept that.
    std::shared_ptr<_LogItem> entry = EntryOfValue(logapi::_CreateLogImplErrorEC(_EFwErrorCode::FE_00025, text));
    return _ProcErrorHandlerCallback(_EPcFaultHandlerCBID::eAbortTaskDueToUnexpectedCall, std::move(entry), std::nullopt);
}

_EExecutionCmdID _PcFaultHandler::ProcForeignErrors(const _PcTaskEmblemView& emblem_, std::optional<_PcErrorList> pending_) {
    if (!emblem_.hasForeignErrorListnerTaskRight) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00489);
        return _EExecutionCmdID::eAbortOrFailed;
    }
    const std::optional<_PcErrorList> stored = _GetStoredFFEsList();
    // No list at all means the owner keeps none, which a listener must, so the task aborts. An
    // empty list is the normal case of nothing stored.
    if (!stored) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00490);
        return _EExecutionCmdID::eAbortOrFailed;
    }
    if (!pending_ && stored->empty())
        return _PcOwnerStateCommand();
    return Reconcile(std::move(pending_));
}

_EExecutionCmdID _PcFaultHandler::Reconcile(std::optional<_PcErrorList> pending_) {
    // The update comes before the reading, so that the comparison below works on the stored
    // entries as the update left them.
    _UpdateSFFEsPS();
    const _PcErrorList stored = _GetStoredFFEsList().value_or(_PcErrorList{});
    if (!pending_) {
        if (stored.empty())
            return _PcOwnerStateCommand();
        _ClearStoredFFEsList();
        // Entries were stored but none is pending any more: the callback gets no list, which tells
        // the owner this case from newly observed errors.
        return _ProcErrorHandlerCallback(_EPcFaultHandlerCBID::eProcessObservedForeignFatalErrors, nullptr, std::nullopt);
    }
    if (!stored.empty()) {
        const auto isPendingIn = [&](const std::shared_ptr<_LogItem>& s_) {
            return s_ && s_->isPendingResolution() &&
                   std::any_of(pending_->begin(), pending_->end(),
                               [&](const std::shared_ptr<_LogItem>& p_) { return p_ && p_->uniqueID() == s_->uniqueID(); });
        };
        // The size check catches pending entries that are not stored yet. With 7 and 9 stored and
        // 9 and 7 pending, the order does not matter and they agree, so the callback is skipped.
        // With 12 pending as well the sizes are 2 and 3: the stored list is cleared and the
        // callback gets all three.
        const bool agree = pending_->size() == stored.size() && std::all_of(stored.begin(), stored.end(), isPendingIn);
        if (agree)
            pending_.reset();
        else
            _ClearStoredFFEsList();
    }
    if (!pending_)
        return _PcOwnerStateCommand();
    return _ProcErrorHandlerCallback(_EPcFaultHandlerCBID::eProcessObservedForeignFatalErrors, nullptr, std::move(pending_));
}

std::string _PcFaultHandler::_ToString() {
    const _Fields f = Snapshot();
    if (!f.ma)
        return {};
    std::string own;
    {
        const _BinLock api(f.ma);
        const std::shared_ptr<_PcErrorBin> b = Snapshot().b;
        own = b ? b->ToString() : std::string(_CommonDefines::_CHAR_SIGN_DASH);
    }
    // The emblem is read after the API mutex is released, so the owner's hook does not run under
    // it here.
    const std::optional<_PcTaskEmblemView> emblem = _myTaskEmblem();
    std::string text = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::ePcFaultHandler_ToString_01),
                                   emblem ? emblem->dtaskName : _LogValue(), own);
    if (f.fb)
        text += _FormatText(_FwTDbCore::GetText(_EFwPhraseID::ePcFaultHandler_ToString_02), f.fb->ToString());
    return text;
}

void _PcFaultHandler::_CleanUp() {
    _LcDelegateClient::_CleanUp();
    const _Fields f = Snapshot();
    // A handler never set up, or already cleaned up, has no API mutex and stops here, so a second
    // call does nothing beyond the base's part.
    if (!f.ma)
        return;
    if (f.fb)
        ReleaseFEBinTable(f.fb, f.md);
    {
        std::lock_guard lock(fmtx_);
        // The table's pointers go before the own bin is cleaned up, so a foreign filing that
        // starts now finds no table instead of an emptied one.
        f_.md.reset();
        f_.fb.reset();
    }
    if (f.b)
        f.b->CleanUp();
    std::lock_guard lock(fmtx_);
    // Drops the API mutex without cleaning it up, as it belongs to the owner. The flag is cleared
    // under the same lock, so flag and mutex change together.
    f_ = _Fields{};
    setUp_.store(false, std::memory_order_release);
}

}  // namespace velmor
