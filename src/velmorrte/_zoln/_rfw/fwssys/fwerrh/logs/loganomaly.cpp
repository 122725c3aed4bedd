/*
 * Keeps the link between a log exception and its fatal entry. The entry pointer and the ownership
 * flag change together under the mutex, so the flag is set only while an entry is held. Detaching
 * and releasing first empty both fields and then call the entry through a local pointer, with the
 * mutex free.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/loganomaly.hpp"

#include <utility>

namespace velmor {

void _LogAnomaly::_Enclose(std::shared_ptr<_FatalLog> entry_, bool bOwned_) {
    std::lock_guard lock(mtx_);
    f_ = std::move(entry_);
    this->bOwned_ = f_ && bOwned_;
}

void _LogAnomaly::_TakeOwnership() {
    std::lock_guard lock(mtx_);
    bOwned_ = f_ != nullptr;
}

std::shared_ptr<_FatalLog> _LogAnomaly::_enclosedFatalEntry() {
    std::shared_ptr<_FatalLog> entry = _heldEntry();
    if (!entry || entry->isValid())
        return entry;
    std::lock_guard lock(mtx_);
    // Another thread may have enclosed a different entry since the validity check, which ran
    // unlocked; that one must stay.
    if (f_ == entry) {
        f_.reset();
        bOwned_ = false;
    }
    return nullptr;
}

std::shared_ptr<_FatalLog> _LogAnomaly::_heldEntry() const {
    std::lock_guard lock(mtx_);
    return f_;
}

std::shared_ptr<_FatalLog> _LogAnomaly::_Detach() {
    std::shared_ptr<_FatalLog> entry;
    {
        std::lock_guard lock(mtx_);
        entry = std::exchange(f_, nullptr);
        bOwned_ = false;
    }
    if (entry)
        entry->_SetLogAnomaly({});
    return entry;
}

bool _LogAnomaly::_ReleaseEntry() {
    std::shared_ptr<_FatalLog> entry;
    bool owned = false;
    {
        std::lock_guard lock(mtx_);
        entry = std::exchange(f_, nullptr);
        owned = std::exchange(bOwned_, false);
    }
    if (!entry || !owned)
        return false;
    entry->CleanUp();
    return true;
}

bool _LogAnomaly::_ownsEntry() const {
    std::lock_guard lock(mtx_);
    return bOwned_;
}

}  // namespace velmor
