/*
 * Keeps a counter gate for each service and one process-wide table from service id to service.
 * Steps of a gate run under the service's mutex and count their writes, which lets a query read
 * the counter without the lock while nothing moves. _InitTable has to fill the table before a
 * registration can take hold; until then lookups answer null, false or zero. Operations on many
 * services copy the pointers under the table lock and work on the copy afterwards, so a service's
 * wake or gate call may itself use the table.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/afwfacility.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <mutex>
#include <utility>

namespace velmor {

// ---- Run gate.

_HCDRS::_HCDRS(std::shared_ptr<_Mutex> mm_) noexcept : mdKept_(std::move(mm_)), md_(mdKept_.get()) {}

template <class R, class Op>
R _HCDRS::Locked(Op op_, R released_) const {
    // Read once: a clean-up on another thread leaves this operation on the mutex it began with.
    _Mutex* const mtx = md_.load(std::memory_order_acquire);
    if (mtx == nullptr)
        return released_;
    _MutexScope held(*mtx);
    return op_(c_);
}

bool _HCDRS::LockedQuery(bool (*pred_)(long long), bool released_) const {
    return Locked([pred_](std::atomic<long long>& c) { return pred_(c.load()); }, released_);
}

void _HCDRS::Store(long long v_) {
    c_.store(v_);
    w_.Wrote();
}

void _HCDRS::_HMDrsBA() {
    (void)Locked(
        [this](std::atomic<long long>& c) {
            const long long v = c.load();
            // Idle -1 rises to 0 and then to 1, while -2 falls to -3. No step crosses from one
            // side to the other, so stepping cannot revive an expired gate.
            Store(v < -1 ? v - 1 : v + 1);
            return true;
        },
        false);
}

void _HCDRS::_HMDrsBB(bool bExpired_) {
    (void)Locked(
        [this, bExpired_](std::atomic<long long>& c) {
            const long long v = c.load();
            // Each command acts from one side only: true turns 3 into -2 but leaves -1 and -4
            // alone, and false turns -1 into 0 but leaves 3 alone. A repeated command therefore
            // never restarts a count.
            if (bExpired_ && v > -1)
                Store(-2);
            else if (!bExpired_ && v == -1)
                Store(0);
            return true;
        },
        false);
}

void _HCDRS::_CleanUp() noexcept {
    // This write is made without the mutex, so it has to be counted for the lock-free query to
    // notice it. The counter is set before the mutex is withdrawn: whoever reads the null pointer
    // also sees -2.
    c_.store(-2);
    w_.Wrote();
    md_.store(nullptr, std::memory_order_release);
}

long long _HCDRS::_counter() const {
    // Read without the mutex, so it may show a value from the middle of another thread's step.
    return c_.load();
}

// ---- Service table.

namespace {

struct _FwsTableEntry {
    _EFwsID sid;
    // Null while the id is defined but no service is registered under it.
    std::shared_ptr<_IFwsMember> inst;
};

// Never destroyed; entries keep the order of their ids' first fill.
struct _FwsTableState {
    std::mutex mtx;  // guards the members below; never held while a service is called
    // Tells a table filled from an empty list, which refuses another fill, from one not filled
    // yet.
    bool bFilled VELMOR_GUARDED_BY(mtx) = false;
    std::vector<_FwsTableEntry> entries VELMOR_GUARDED_BY(mtx);

    // The pointer is good only under the lock and until the next push_back, which may move the
    // entries.
    _FwsTableEntry* Find(_EFwsID sid_) VELMOR_REQUIRES(mtx) {
        for (_FwsTableEntry& e : entries)
            if (e.sid == sid_)
                return &e;
        return nullptr;
    }
};

_FwsTableState& TheFwsTable() {
    static auto* table = new _FwsTableState();
    return *table;
}

std::unique_lock<std::mutex> LockFwsTable(_FwsTableState& t_) {
    return _LockDetached(t_.mtx);
}

}  // namespace

bool _CFwsTable::_IsDefinedFws(_EFwsID fwSID_) {
    _FwsTableState& t = TheFwsTable();
    const auto lock = LockFwsTable(t);
    return t.bFilled && t.Find(fwSID_) != nullptr;
}

bool _CFwsTable::_IsActiveFws(_EFwsID fwSID_) {
    return _GetFwsInstance(fwSID_) != nullptr;
}

int _CFwsTable::_GetSize(bool bActiveOnly_) {
    _FwsTableState& t = TheFwsTable();
    const auto lock = LockFwsTable(t);
    if (!t.bFilled)
        return 0;
    int n = 0;
    for (const _FwsTableEntry& e : t.entries)
        n += (!bActiveOnly_ || e.inst) ? 1 : 0;
    return n;
}

std::vector<std::shared_ptr<_IFwsMember>> _CFwsTable::_HMDivCC() {
    _FwsTableState& t = TheFwsTable();
    const auto lock = LockFwsTable(t);
    std::vector<std::shared_ptr<_IFwsMember>> res;
    // Needs no look at bFilled, because an unfilled table has no entries.
    for (const _FwsTableEntry& e : t.entries)
        if (e.inst)
            res.push_back(e.inst);
    return res;
}

void _CFwsTable::_SetFwsInst(_EFwsID fwSID_, std::shared_ptr<_IFwsMember> fwc_, bool bForeign_) {
    // Noted under the lock and reported after it, so that the logging never runs with the table
    // locked.
    std::optional<_EFwErrorCode> refused;
    {
        _FwsTableState& t = TheFwsTable();
        const auto lock = LockFwsTable(t);
        _FwsTableEntry* entry = t.bFilled ? t.Find(fwSID_) : nullptr;
        if (entry == nullptr)
            return;
        // The two switches are tested before the rest and apply to clearing as well. A null
        // service passes the occupied test, so an entry must be cleared before another service can
        // take it.
        if (fwSID_ == _EFwsID::eSvcDisp && _FwSSCommon::_IsSubsysMsgDisabled())
            refused = _EFwErrorCode::VFE_00957;
        else if (fwSID_ == _EFwsID::eSvcProcDirector && _FwSSCommon::_IsSubsysMPDisabled())
            refused = _EFwErrorCode::VFE_00958;
        else if (bForeign_)
            refused = _EFwErrorCode::VFE_00151;
        else if (fwc_ && entry->inst)
            refused = _EFwErrorCode::VFE_00152;
        else
            std::swap(entry->inst, fwc_);  // a cleared service is let go of after the lock
    }
    if (refused)
        vlogapi::_LogOEC(true, *refused);
}

std::shared_ptr<_IFwsMember> _CFwsTable::_GetFwsInstance(_EFwsID fwSID_) {
    _FwsTableState& t = TheFwsTable();
    const auto lock = LockFwsTable(t);
    const _FwsTableEntry* entry = t.bFilled ? t.Find(fwSID_) : nullptr;
    return entry ? entry->inst : nullptr;
}

void _CFwsTable::_CleanUpTable() {
    // Declared outside the locked block so that the last references drop after the unlock; a
    // service's destructor may then use the table.
    std::vector<_FwsTableEntry> old;
    {
        _FwsTableState& t = TheFwsTable();
        const auto lock = LockFwsTable(t);
        if (!t.bFilled)
            return;
        t.bFilled = false;
        old.swap(t.entries);
    }
}  // the services are let go of here, not cleaned up

void _CFwsTable::_InitTable(const std::optional<std::vector<std::optional<_EFwsID>>>& lstFwcIDs_) {
    std::vector<std::optional<_EFwsID>> ids;
    if (lstFwcIDs_)
        ids = *lstFwcIDs_;
    else
        for (const _EnumEntry& e : _EnumTable<_EFwsID>::entries)
            ids.emplace_back(static_cast<_EFwsID>(e.value));
    bool badItem = false;
    {
        _FwsTableState& t = TheFwsTable();
        const auto lock = LockFwsTable(t);
        if (t.bFilled)
            return;
        for (const std::optional<_EFwsID>& id : ids) {
            if (!id) {
                badItem = true;
                break;
            }
            if (_FwsTableEntry* known = t.Find(*id))
                *known = {*id, nullptr};  // a new entry in the place of the first
            else
                t.entries.push_back({*id, nullptr});
        }
        t.bFilled = true;
    }
    if (badItem)
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00153);
}

void _CFwsTable::_HMDrsBB(bool bExpired_) {
    for (const std::shared_ptr<_IFwsMember>& svc : _HMDivCC()) {
        // A service is in the table before its construction has made the gate, hence the null
        // test. The gate changes before the wake, so the woken cycle finds the new state.
        if (const std::shared_ptr<_HCDRS> gate = svc->_fwsGate())
            gate->_HMDrsBB(bExpired_);
        svc->_fwsWake();
    }
}

void _CFwsTable::_WakeHolderOf(const _HCDRS* gate_) {
    for (const std::shared_ptr<_IFwsMember>& svc : _HMDivCC())
        if (svc->_fwsGate().get() == gate_)
            svc->_fwsWake();
}

bool _RegisterFwService(_EFwsID fwSID_, const std::shared_ptr<_IFwsMember>& fwc_) {
    const int before = _CFwsTable::_GetSize(true);
    _CFwsTable::_SetFwsInst(fwSID_, fwc_);
    // Both tests are needed: an id already held by another service yields an instance, but the
    // count stays, say, at 2 instead of reaching 3.
    if (_CFwsTable::_GetFwsInstance(fwSID_) && _CFwsTable::_GetSize(true) == before + 1)
        return true;
    vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00160);
    return false;
}

}  // namespace velmor
