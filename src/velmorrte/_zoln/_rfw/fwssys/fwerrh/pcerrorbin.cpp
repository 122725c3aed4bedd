/*
 * Keeps one current error entry per bin and decides which entries may enter it, when a held one is
 * dropped and how the bin reads as text. Create and SetCurrentError both pass an entry through
 * _IsRegistrableEE before storing it. Operations start from a Snapshot, where an owner id of None
 * marks a cleaned-up bin and ends the call early. They then take the creator's mutex through
 * _BinLock, and the field lock only inside that. CheckOnPendingResolution runs before the current
 * entry is reported or replaced, so a resolved one gives way first.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcerrorbin.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/errorjournal.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <utility>

namespace velmor {
namespace {

// Reports the code and returns false, so that each refusal in _IsRegistrableEE is a single return
// statement.
bool Refused(_EFwErrorCode code_) {
    vlogapi::_LogOEC(true, code_);
    return false;
}

_LogValue OrDash(const _LogValue& value_) {
    return value_.isNone() ? _LogValue(_CommonDefines::_CHAR_SIGN_DASH) : value_;
}

// One line of the text: the inner text id filled with the entry's unique id and run number.
std::string EntryLine(_EFwPhraseID id_, const _LogItem& entry_) {
    // Only the run number can fall back to the dash; the unique id is passed as it is. The
    // finished inner text then becomes the single argument of the enclosing line text.
    const std::string inner = _FormatText(_FwTDbCore::GetText(id_), entry_.uniqueID(), OrDash(entry_.xrNumber()));
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::ePcErrorBin_ToString_07), inner);
}

}  // namespace

_BinLock::_BinLock(std::shared_ptr<_Mutex> ma_) : ma_(std::move(ma_)) {
    if (this->ma_ && !this->ma_->Take())
        this->ma_.reset();  // cleaned up: the block runs without the lock
}

// Validity is asked again because the mutex may have been cleaned up inside the scope. After a
// failed Take the pointer is null and nothing is given back.
_BinLock::~_BinLock() {
    if (ma_ && ma_->_isValid())
        (void)ma_->Give();
}

bool _PcErrorBin::_IsRegistrableEE(const _LogValue& ownerTID_, const std::shared_ptr<_LogItem>& ee_,
                                   const _LogValue& binTID_) {
    // A null entry fails the cast too, so the checks below can dereference ee_.
    if (!std::dynamic_pointer_cast<_ErrorJournal>(ee_) || !ee_->uniqueID().isInteger())
        return Refused(_EFwErrorCode::VFE_00507);
    if (ee_->isClone() || ee_->hasNoErrorImpact())
        return Refused(_EFwErrorCode::VFE_00507);
    const _LogValue bt = binTID_.isNone() ? ee_->dtaskUID() : binTID_;
    if (!ownerTID_.isInteger() || !bt.isInteger())
        return Refused(_EFwErrorCode::VFE_00508);
    // With binTID_ None this holds by construction. With bin id 9, an entry of task 8 is refused
    // here as VFE_00509.
    if (!(ee_->dtaskUID() == bt))
        return Refused(_EFwErrorCode::VFE_00509);
    // An entry that is foreign to the owner is accepted only while its resolution is pending; one
    // that is not foreign needs no such state.
    if (!ee_->IsForeignTaskError(ownerTID_) || ee_->isPendingResolution())
        return true;
    return Refused(_EFwErrorCode::VFE_00510);
}

std::shared_ptr<_PcErrorBin> _PcErrorBin::Create(_LogValue ownerTID_, _LogValue binTID_, std::shared_ptr<_Mutex> ma_,
                                                 std::shared_ptr<_LogItem> errorEntry_) {
    auto bin = std::make_shared<_PcErrorBin>();
    if (!_IsRegistrableEE(ownerTID_, errorEntry_, binTID_)) {
        bin->CleanUp();
        return bin;
    }
    // Holds its own reference to the mutex, so moving ma_ into the fields below does not end the
    // lock.
    const _BinLock locked(ma_);
    // Two separate clones, since _CleanUp cleans up each of them. A non-fatal creating entry
    // leaves both null: SetCurrentError may fill f later, while p stays null for the life of the
    // bin.
    std::shared_ptr<_LogItem> first = errorEntry_->isFatalError() ? errorEntry_->Clone() : nullptr;
    std::shared_ptr<_LogItem> initial = errorEntry_->isFatalError() ? errorEntry_->Clone() : nullptr;
    std::lock_guard lock(bin->fmtx_);
    bin->f_ = {.b = std::move(errorEntry_),
               .bt = std::move(binTID_),
               .ht = std::move(ownerTID_),
               .ma = std::move(ma_),
               .f = std::move(first),
               .p = std::move(initial)};
    return bin;
}

// The copied shared pointers keep entries and mutex alive, so callers can call into them after the
// field lock is released.
_PcErrorBin::_Fields _PcErrorBin::Snapshot() const {
    std::lock_guard lock(fmtx_);
    return f_;
}

bool _PcErrorBin::isForeignBin() const {
    std::lock_guard lock(fmtx_);
    return !f_.ht.isNone() && !(f_.ht == f_.bt);
}

_LogValue _PcErrorBin::ownerTaskID() const {
    std::lock_guard lock(fmtx_);
    return f_.ht;
}

_LogValue _PcErrorBin::binTaskID() const {
    std::lock_guard lock(fmtx_);
    return f_.bt;
}

// isForeignBin takes the non-recursive field lock, so a caller must not hold it here.
void _PcErrorBin::Release(const std::shared_ptr<_LogItem>& entry_) const {
    if (isForeignBin())
        entry_->_ForceCleanUp();
    else
        entry_->CleanUp();
}

void _PcErrorBin::CheckOnPendingResolution() {
    std::shared_ptr<_LogItem> current;
    {
        std::lock_guard lock(fmtx_);
        current = f_.b;
    }
    if (!current)
        return;
    const bool invalid = current->isInvalid();
    // An entry still pending, or without impact by forced linkage, stays in the bin.
    if (!invalid && (current->isPendingResolution() || current->hasNoImpactByFrcLinkage()))
        return;
    // An invalid entry is dropped without a clean-up call; only a valid one is released.
    if (!invalid)
        Release(current);
    std::lock_guard lock(fmtx_);
    // The field lock was free during the calls on the entry, so the field is emptied only if it
    // still holds that same entry.
    if (f_.b == current)
        f_.b.reset();
}

std::shared_ptr<_LogItem> _PcErrorBin::firstFatalError() const {
    const _Fields f = Snapshot();
    if (f.ht.isNone())
        return nullptr;
    const _BinLock locked(f.ma);
    std::lock_guard lock(fmtx_);
    return f_.f;
}

std::shared_ptr<_LogItem> _PcErrorBin::currentError() {
    const _Fields f = Snapshot();
    if (f.ht.isNone())
        return nullptr;
    const _BinLock locked(f.ma);
    CheckOnPendingResolution();
    std::lock_guard lock(fmtx_);
    return f_.b;
}

_EErrBinOpResult _PcErrorBin::SetCurrentError(const std::shared_ptr<_LogItem>& errorEntry_, bool bForce_) {
    const _Fields f = Snapshot();
    if (f.ht.isNone())
        return _EErrBinOpResult::eErrBinOpResultInvalidObject;
    if (!_IsRegistrableEE(f.ht, errorEntry_, f.bt))
        return _EErrBinOpResult::eErrBinOpResultImplError;
    _EErrBinOpResult result = _EErrBinOpResult::eErrBinOpResultEntryAdded;
    {
        const _BinLock locked(f.ma);
        CheckOnPendingResolution();
        std::shared_ptr<_LogItem> current;
        {
            std::lock_guard lock(fmtx_);
            current = f_.b;
        }
        // Tested before bForce_, so inserting the held entry again yields the duplicate result
        // even when forced.
        if (current && current->uniqueID() == errorEntry_->uniqueID()) {
            result = _EErrBinOpResult::eErrBinOpResultDuplicateInsertion;
        } else if (current && !bForce_) {
            result = _EErrBinOpResult::eErrBinOpResultOverwriteError;
        } else if (current) {
            current->CleanUp();
            std::lock_guard lock(fmtx_);
            f_.b.reset();
        }
    }
    // Failed means a value of -1 or lower: duplicate (-3) and overwrite (-4) leave the bin's entry
    // in place, while entry added (1) goes on to the store.
    if (IsErrBinOpResultFailed(result))
        return result;
    // The clone is made before the field lock is taken, because Clone calls into the entry. A
    // first fatal entry already kept is never replaced by a later one.
    const bool firstFatal = errorEntry_->isFatalError() && !Snapshot().f;
    std::shared_ptr<_LogItem> first = firstFatal ? errorEntry_->Clone() : nullptr;
    std::lock_guard lock(fmtx_);
    f_.b = errorEntry_;
    if (first && !f_.f)
        f_.f = std::move(first);
    return result;
}

// Drops the current entry only if it is invalid or resolved; one still pending remains.
void _PcErrorBin::ClearCurError() {
    const _Fields f = Snapshot();
    if (f.ht.isNone())
        return;
    const _BinLock locked(f.ma);
    CheckOnPendingResolution();
}

std::string _PcErrorBin::_ToString() {
    const _Fields f = Snapshot();
    if (f.ht.isNone())
        return {};
    const _BinLock locked(f.ma);
    CheckOnPendingResolution();
    // A second snapshot, as the check above may have emptied b; the text then ends with the line
    // for no current entry.
    const _Fields now = Snapshot();
    std::string text(_CommonDefines::_STR_EMPTY);
    if (!(now.ht == now.bt))
        text = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::ePcErrorBin_ToString_01), now.ht);
    text += _FormatText(_FwTDbCore::GetText(_EFwPhraseID::ePcErrorBin_ToString_02), now.bt);
    if (now.p)
        text += EntryLine(_EFwPhraseID::ePcErrorBin_ToString_03, *now.p);
    // firstFatalError takes the creator's mutex again inside this scope, which relies on that
    // mutex being re-entrant.
    if (const auto first = firstFatalError())
        text += EntryLine(_EFwPhraseID::ePcErrorBin_ToString_04, *first);
    if (now.b)
        text += EntryLine(_EFwPhraseID::ePcErrorBin_ToString_05, *now.b);
    else
        text += _FwTDbCore::GetText(_EFwPhraseID::ePcErrorBin_ToString_06);
    return text;
}

void _PcErrorBin::_CleanUp() {
    const _Fields f = Snapshot();
    if (f.ht.isNone())
        return;
    const _BinLock locked(f.ma);
    if (f.b)
        Release(f.b);
    if (f.f)
        f.f->CleanUp();
    if (f.p)
        f.p->CleanUp();
    // Resetting the fields sets the owner id back to None, so a repeated clean-up returns at its
    // first test.
    std::lock_guard lock(fmtx_);
    f_ = _Fields{};
}

}  // namespace velmor
