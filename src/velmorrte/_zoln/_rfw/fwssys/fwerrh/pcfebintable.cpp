/*
 * Collects errors that other tasks raised, one bin per task, and hands out those still pending.
 * Filing runs from AddForeginErrorEntry through File, which rejects unsuitable entries, to
 * FileLocked, which finds, replaces or creates the bin. Both filing and GetAllPending drop bins
 * whose error has gone, so the table shrinks as it is used. Operations copy the owner and mutex
 * with Head first, and an owner of None marks an invalid table.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfebintable.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <algorithm>

namespace velmor {

std::shared_ptr<_PcFEBinTable> _PcFEBinTable::Create(_LogValue ownerTID_, std::shared_ptr<_Mutex> ma_) {
    auto table = std::make_shared<_PcFEBinTable>();
    // A table comes back even for bad arguments, so callers detect failure by ownerTaskID() being
    // None, not by a null pointer. The owner is judged first: if both arguments are bad, VFE_00511
    // is reported.
    if (!ownerTID_.isInteger() || !ma_) {
        table->CleanUp();
        vlogapi::_LogOEC(true, ownerTID_.isInteger() ? _EFwErrorCode::VFE_00512 : _EFwErrorCode::VFE_00511);
        return table;
    }
    std::lock_guard lock(table->fmtx_);
    table->ht_ = std::move(ownerTID_);
    table->ma_ = std::move(ma_);
    return table;
}

// Copies both fields under one lock so they belong together; the shared_ptr copy also keeps the
// mutex alive if _CleanUp resets ma_ meanwhile.
std::pair<_LogValue, std::shared_ptr<_Mutex>> _PcFEBinTable::Head() const {
    std::lock_guard lock(fmtx_);
    return {ht_, ma_};
}

_LogValue _PcFEBinTable::ownerTaskID() const {
    std::lock_guard lock(fmtx_);
    return ht_;
}

std::size_t _PcFEBinTable::feeBinTableSize() const {
    const auto [owner, ma] = Head();
    if (owner.isNone())
        return 0;
    const _BinLock locked(ma);
    std::lock_guard lock(fmtx_);
    return t_ ? t_->size() : 0;
}

_EErrBinOpResult _PcFEBinTable::FileLocked(const _LogValue& owner_, const std::shared_ptr<_Mutex>& ma_,
                                           const std::shared_ptr<_LogItem>& fee_, bool bForce_) {
    const _BinLock locked(ma_);
    const _LogValue task = fee_->dtaskUID();
    std::shared_ptr<_PcErrorBin> bin;
    {
        std::lock_guard lock(fmtx_);
        if (t_) {
            const auto it = std::find_if(t_->begin(), t_->end(), [&](const auto& kv) { return kv.first == task; });
            if (it != t_->end())
                bin = it->second;
        }
    }
    // A bin whose error has gone is replaced, not refilled, so its task moves to the end of the
    // order: with bins for tasks 5 and 7 and 5's error gone, filing for 5 leaves 7, 5.
    // Dereferencing t_ is fine here because the table mutex has been held since the lookup.
    if (bin && !bin->currentError()) {
        {
            std::lock_guard lock(fmtx_);
            std::erase_if(*t_, [&](const auto& kv) { return kv.second == bin; });
        }
        bin->CleanUp();
        bin.reset();
    }
    if (bin)
        return bin->SetCurrentError(fee_, bForce_);
    auto fresh = _PcErrorBin::Create(owner_, task, ma_, fee_);
    // An owner of None means the new bin is invalid, so it must not enter the table.
    if (fresh->ownerTaskID().isNone()) {
        fresh->CleanUp();
        return _EErrBinOpResult::eErrBinOpResultImplError;
    }
    std::lock_guard lock(fmtx_);
    if (!t_)
        t_.emplace();
    t_->emplace_back(fresh->binTaskID(), fresh);
    return _EErrBinOpResult::eErrBinOpResultEntryAdded;
}

_EErrBinOpResult _PcFEBinTable::File(const std::shared_ptr<_LogItem>& fee_, bool bForce_) {
    const auto [owner, ma] = Head();
    if (owner.isNone())
        return _EErrBinOpResult::eErrBinOpResultInvalidObject;
    if (!_PcErrorBin::_IsRegistrableEE(owner, fee_))
        return _EErrBinOpResult::eErrBinOpResultImplError;
    if (fee_->dtaskUID() == owner) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00513);
        return _EErrBinOpResult::eErrBinOpResultImplError;
    }
    return FileLocked(owner, ma, fee_, bForce_);
}

_EErrBinOpResult _PcFEBinTable::AddForeginErrorEntry(const std::shared_ptr<_LogItem>& fee_, bool bForce_) {
    const _EErrBinOpResult result = File(fee_, bForce_);
    if (IsErrBinOpResultFailed(result))
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00514);
    return result;
}

std::optional<std::vector<std::shared_ptr<_LogItem>>> _PcFEBinTable::GetAllPending(bool bFatalErrorsOnly_) {
    const auto [owner, ma] = Head();
    if (owner.isNone())
        return std::nullopt;
    const _BinLock locked(ma);
    _Bins bins;
    {
        std::lock_guard lock(fmtx_);
        if (!t_)
            return std::nullopt;
        // The loop works on a copy because it may erase from t_, which would invalidate iterators,
        // and because bins are called without the field lock held.
        bins = *t_;
    }
    std::vector<std::shared_ptr<_LogItem>> pending;
    for (const auto& [task, bin] : bins) {
        // An entry that is neither fatal nor asked for stays in its bin. With one fatal, one
        // linked and one empty bin, the default call returns one entry, false returns two, and
        // both remove the empty bin.
        const std::shared_ptr<_LogItem> current = bin->currentError();
        if (!current) {
            {
                std::lock_guard lock(fmtx_);
                std::erase_if(*t_, [&](const auto& kv) { return kv.second == bin; });
            }
            bin->CleanUp();
        } else if (current->isFatalError() || (!bFatalErrorsOnly_ && current->hasNoImpactByFrcLinkage())) {
            pending.push_back(current);
        }
    }
    if (pending.empty())
        return std::nullopt;
    return pending;
}

std::string _PcFEBinTable::_ToString() {
    const _LogValue owner = ownerTaskID();
    if (owner.isNone())
        return {};
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_030), owner,
                       static_cast<long long>(feeBinTableSize()));
}

void _PcFEBinTable::_CleanUp() {
    const auto [owner, ma] = Head();
    if (owner.isNone())
        return;
    const _BinLock locked(ma);
    std::optional<_Bins> bins;
    {
        std::lock_guard lock(fmtx_);
        // Bins, owner and mutex go in one step, so later calls see an invalid table. The bins are
        // cleaned up after the field lock is released but still under the table mutex, which the
        // local ma keeps alive until it is unlocked.
        bins = std::exchange(t_, std::nullopt);
        ht_ = {};
        ma_.reset();
    }
    if (bins) {
        for (const auto& kv : *bins)
            kv.second->CleanUp();
    }
}

}  // namespace velmor
