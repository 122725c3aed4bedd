#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/afwfacility.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <map>
#include <mutex>

namespace velmor {
namespace {

// The service table: one service per id. Never destroyed; entries are weak, so an
// entry never keeps a service alive.
struct _FwServiceTable {
    std::mutex mtx;
    std::map<_EFwsID, std::weak_ptr<_AbsFwService>> entries;
};

_FwServiceTable& TheFwServiceTable() {
    static auto* table = new _FwServiceTable();
    return *table;
}

}  // namespace

std::optional<_ERblType> _AbsFwService::_rblType() const noexcept {
    const int t = t_.load(std::memory_order_acquire);
    return t == kNoType ? std::nullopt : std::optional<_ERblType>(static_cast<_ERblType>(t));
}

std::optional<_EFwsID> _AbsFwService::_fwSID() const noexcept {
    const std::optional<_ERblType> t = _rblType();
    return t ? ToFwcID(*t) : std::nullopt;
}

bool _AbsFwService::isRunning() const {
    const std::shared_ptr<_AbsCoreTask> task = task_.load(std::memory_order_acquire).lock();
    return task && !_isInvalid() && task->isRunning();
}

void _AbsFwService::_BindTask(const std::shared_ptr<_AbsCoreTask>& task_) {
    this->task_.store(task_, std::memory_order_release);
}

std::optional<std::string> _AbsFwService::_ToString(bool, const std::optional<std::string>& annex_) {
    const std::optional<_EFwsID> id = _fwSID();
    if (!id)
        return std::nullopt;
    std::string text(_CompactName(*id));
    if (annex_)
        text += " " + *annex_;
    return text;
}

void _AbsFwService::CleanUp() {
    if (!bCleanedUp_.exchange(true, std::memory_order_acq_rel))
        _CleanUp();
}

void _AbsFwService::_CleanUp() {
    const std::optional<_EFwsID> id = _fwSID();
    if (!id)
        return;
    {
        _FwServiceTable& table = TheFwServiceTable();
        const std::unique_lock lock = _LockDetached(table.mtx);
        if (auto it = table.entries.find(*id); it != table.entries.end() && it->second.lock().get() == this)
            table.entries.erase(it);
    }
    t_.store(kNoType, std::memory_order_release);
    task_.store({}, std::memory_order_release);
}

bool _AbsFwService::IsActiveFws(_EFwsID fwSID_) {
    return _GetFwsInstance(fwSID_) != nullptr;
}

std::shared_ptr<_AbsFwService> _AbsFwService::_GetFwsInstance(_EFwsID fwSID_) {
    _FwServiceTable& table = TheFwServiceTable();
    const std::unique_lock lock = _LockDetached(table.mtx);
    const auto it = table.entries.find(fwSID_);
    return it == table.entries.end() ? nullptr : it->second.lock();
}

bool _AbsFwService::_InitFwService(const std::shared_ptr<_AbsFwService>& self_, _ERblType rblType_) {
    const std::optional<_EFwsID> id = ToFwcID(rblType_);
    if (!id || self_.get() != this)
        return false;
    _FwServiceTable& table = TheFwServiceTable();
    const std::unique_lock lock = _LockDetached(table.mtx);
    std::weak_ptr<_AbsFwService>& entry = table.entries[*id];
    if (!entry.expired())
        return false;
    entry = self_;
    t_.store(static_cast<int>(rblType_), std::memory_order_release);
    return true;
}

}  // namespace velmor
