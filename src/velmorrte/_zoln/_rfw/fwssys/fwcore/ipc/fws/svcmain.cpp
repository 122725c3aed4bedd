// The main service's stored foreign fatal errors: hand-over, pruning, harvest, the error
// handler's reads, and the clean-up that releases them.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcmain.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/errorjournal.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <utility>

namespace velmor {

namespace {

// The entry's own mutex, taken (none for an entry that holds none).
std::shared_ptr<_Mutex> SvmLockEntry(const std::shared_ptr<_LogItem>& e_) {
    // The mutex comes back already locked, and the caller must give it back; _Harvest leaves that
    // to _GiveOnExit.
    const auto journal = std::dynamic_pointer_cast<_ErrorJournal>(e_);
    return journal ? journal->_LockInstance() : nullptr;
}

void SvmForceCleanUp(const _PcErrorList& entries_) {
    for (const std::shared_ptr<_LogItem>& e : entries_)
        e->_ForceCleanUp();
}

}  // namespace

// The list is made to exist before the monitor is published, so a thread that sees the monitor
// also finds a list.
void _SvcMain::_SetUpSvcMain(std::shared_ptr<_LcMonitorImpl> mi_) {
    {
        const auto lock = _LockDetached(pm_);
        p_.clear();
        bP_ = true;
        Changed();
    }
    this->mi_.store(std::move(mi_), std::memory_order_release);
    // Called after the block because pm_ is not recursive and SyncFace must be entered without it.
    SyncFace();
}

std::optional<_PcErrorList> _SvcMain::_GetStoredFFEsList() {
    const auto lock = _LockDetached(pm_);
    if (!bP_)
        return std::nullopt;
    return p_;
}

std::optional<bool> _SvcMain::_IsStoredFFEsListEmpty() const noexcept {
    const int stored = pState_.load(std::memory_order_acquire);
    if (stored < 0)
        return std::nullopt;
    return stored == 0;
}

// Call it after both p_ and bP_ have their new values, as the published state is derived from
// them. In _CleanUp, calling it before bP_ is cleared would publish 0, an empty list, instead of
// -1.
void _SvcMain::Changed() {
    ++pv_;
    pState_.store(!bP_ ? -1 : p_.empty() ? 0 : 1, std::memory_order_release);
}

void _SvcMain::_ClearStoredFFEsList() {
    {
        const auto lock = _LockDetached(pm_);
        if (p_.empty())
            return;
        p_.clear();
        Changed();
    }
    SyncFace();
}

// Sorts each entry one of three ways. With one pending, one resolved and unlinked, and one
// resolved but linked, the first stays, the second is released and the third is only dropped from
// the list.
void _SvcMain::_UpdateSFFEsPS() {
    _PcErrorList released;
    {
        const auto lock = _LockDetached(pm_);
        _PcErrorList kept;
        for (const std::shared_ptr<_LogItem>& e : p_) {
            if (!e->isInvalid() && e->isPendingResolution()) {
                kept.push_back(e);
                continue;
            }
            if (!e->hasNoImpactByFrcLinkage())
                released.push_back(e);
        }
        // Equal sizes mean that no entry was left out, so released is empty too and neither the
        // version nor the face needs a change.
        if (kept.size() == p_.size())
            return;
        p_.swap(kept);
        Changed();
    }
    SyncFace();
    SvmForceCleanUp(released);
}

// A non-empty stored list is refused even when lst_ is empty. An empty lst_ otherwise counts as
// stored but makes no change and no new version.
_SvcMain::_EHandOver _SvcMain::_HandOver(const _PcErrorList& lst_) {
    {
        const auto lock = _LockDetached(pm_);
        if (!bP_)
            return _EHandOver::eNoList;
        if (!p_.empty())
            return _EHandOver::eListNotEmpty;
        if (lst_.empty())
            return _EHandOver::eStored;
        p_ = lst_;
        Changed();
    }
    SyncFace();
    return _EHandOver::eStored;
}

// No value can mean an empty list or that no entry gave a clone; in the second case the stored
// list has still been emptied.
std::optional<_PcErrorList> _SvcMain::_Harvest() {
    _PcErrorList clones;
    _PcErrorList taken;
    try {
        const auto lock = _LockDetached(pm_);
        if (p_.empty())
            return std::nullopt;
        for (const std::shared_ptr<_LogItem>& e : p_) {
            const _GiveOnExit held(SvmLockEntry(e));
            if (!e->isInvalid() && e->isPendingResolution())
                if (std::shared_ptr<_LogItem> clone = e->Clone())
                    clones.push_back(std::move(clone));
        }
        // Comes after the last Clone, so an exception in the loop leaves p_ as it was.
        taken.swap(p_);
        Changed();
    } catch (...) {
        // Leaving the try block has already given back pm_ and any entry mutex, so the clones are
        // released without them.
        SvmForceCleanUp(clones);
        throw;
    }
    SyncFace();
    // The test is the reverse of the one in _UpdateSFFEsPS: here the linked entries are released
    // and the others are only let go.
    for (const std::shared_ptr<_LogItem>& e : taken)
        if (e->hasNoImpactByFrcLinkage())
            e->_ForceCleanUp();
    if (clones.empty())
        return std::nullopt;
    return clones;
}

void _SvcMain::_CleanUp() {
    if (bBase_.load(std::memory_order_acquire)) {
        // The base's own construction failed and cleans up: without this it would stay
        // registered in the service table, looking built.
        _SvcMainBase::_CleanUp();
        return;
    }
    if (_isInvalid())
        return;
    _PcErrorList taken;
    {
        const auto lock = _LockDetached(pm_);
        // Also stops a second clean-up: the first caller clears bP_ under pm_, so only one takes
        // the entries.
        if (!bP_)
            return;
        taken.swap(p_);
        bP_ = false;
        Changed();
    }
    // pm_ is already given back, so waiting for the data mutex never blocks readers of the list.
    if (const std::shared_ptr<_Mutex> md = _md()) {
        const _MutexScope dataHold(*md);
        SvmForceCleanUp(taken);
    } else {
        SvmForceCleanUp(taken);
    }
    _SvcMainBase::_CleanUp();
    mi_.store(nullptr, std::memory_order_release);
    // Runs last, when the list is gone and the monitor is null, so the face shows the final state.
    SyncFace();
}

}  // namespace velmor
