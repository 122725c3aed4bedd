#pragma once
// The framework services as the process sees them: the run gate of each service
// (_HCDRS) and the process-wide service table (_CFwsTable) in which every service
// registers under its service id. Any thread may query the table and the gates: the table's map has a lock of
// its own, and a gate reads its mutex reference once per operation, so a clean-up
// racing with a query never leaves the query on a released mutex. Plain C++.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/support/settled_read.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _object;

namespace velmor {

// A service's run gate: a counter under the service's data mutex. Idle (-1) until the
// lifecycle engages it (0, then one up per counted cycle), expired (-2, then one down
// per step) when the lifecycle expires it, released (-2, no mutex) by the service's
// clean-up. A released gate answers at once, without a mutex.
class _HCDRS {
public:
    explicit _HCDRS(std::shared_ptr<_Mutex> mm_) noexcept;

    // Engaged: counting or expired. In line: the dispatcher reads it at each serving check.
    [[nodiscard]] bool hpDrsAA() const { return Query<&IsEngaged>(false); }
    // Expired or released.
    [[nodiscard]] bool hpDrsAB() const { return Query<&IsExpired>(true); }
    // Counting and not stepped since the engagement.
    [[nodiscard]] bool hpDrsAC() const { return Query<&IsFresh>(false); }
    // One step: an expired gate counts down, any other up (an idle one becomes counting).
    void _HMDrsBA();
    // false engages an idle gate; true expires a counting one; else nothing changes.
    void _HMDrsBB(bool bExpired_);
    // Releases the gate without taking its mutex.
    void _CleanUp() noexcept;
    [[nodiscard]] long long _counter() const;

private:
    // Runs op_ on the counter under the mutex read once; the released answer without one.
    template <class R, class Op>
    R Locked(Op op_, R released_) const;
    [[nodiscard]] static constexpr bool IsEngaged(long long c_) noexcept { return c_ != -1; }
    [[nodiscard]] static constexpr bool IsExpired(long long c_) noexcept { return c_ < -1; }
    [[nodiscard]] static constexpr bool IsFresh(long long c_) noexcept { return c_ == 0; }
    // Pred of the counter as the last step left it: read without the mutex while no other
    // thread holds it and no write came meanwhile, else under it. A holder's step may write
    // more than once; a value read while another thread holds the mutex, or with a write
    // since the count was taken, may be its middle.
    template <bool (*Pred)(long long)>
    [[nodiscard]] bool Query(bool released_) const {
        const _Mutex* const mtx = md_.load(std::memory_order_acquire);
        if (mtx == nullptr)
            return released_;
        const std::uint64_t writes = w_.Before();
        const long long seen = c_.load();
        if (w_.Settled(writes, mtx->_IsHeldByOther()))
            return Pred(seen);
        return LockedQuery(Pred, released_);
    }
    // Query's read under the mutex, out of its line.
    [[nodiscard]] bool LockedQuery(bool (*pred_)(long long), bool released_) const;
    // Stores v_ in the counter and counts the write; under the mutex.
    void Store(long long v_);

    // The mutex is kept as long as the gate, so that a query reads it without counting a
    // reference; the release only withdraws it, and an operation that read it before
    // finishes on it.
    const std::shared_ptr<_Mutex> mdKept_;
    std::atomic<_Mutex*> md_;  // null: released
    // Changed under md_ (but for the release); atomic so a released read needs no lock.
    mutable std::atomic<long long> c_{-1};
    _SettledWrites w_;  // the writes of c_ under md_, for the lock-free query
};

// What the service table holds of a registered service: its run gate and, for a
// service with a Python instance, that instance.
class _IFwsMember {
public:
    _IFwsMember() = default;
    _IFwsMember(const _IFwsMember&) = delete;
    _IFwsMember& operator=(const _IFwsMember&) = delete;
    virtual ~_IFwsMember() = default;

    // Null until the service's construction has made it.
    [[nodiscard]] virtual std::shared_ptr<_HCDRS> _fwsGate() const noexcept = 0;
    // A new reference to the service's Python instance; null for none. Needs an attached thread.
    [[nodiscard]] virtual _object* _fwsFace() const noexcept { return nullptr; }
    // Ends a rest of the service's run cycle, so that it sees a change of its gate at once.
    virtual void _fwsWake() noexcept {}
};

// The process-wide service table: filled once with the ids of the services the process
// defines, each entry holding the registered service or none; emptied at the end. The
// answers for a table that is not filled and for ids it does not hold are neutral and
// unreported; refusals of a registration are reported by their bare codes.
class _CFwsTable {
public:
    _CFwsTable() = delete;

    [[nodiscard]] static bool _IsDefinedFws(_EFwsID fwSID_);
    [[nodiscard]] static bool _IsActiveFws(_EFwsID fwSID_);
    [[nodiscard]] static int _GetSize(bool bActiveOnly_ = true);
    // The registered services in table order.
    [[nodiscard]] static std::vector<std::shared_ptr<_IFwsMember>> _HMDivCC();
    // Registers fwc_ under the id, or clears the entry for null. Refused (VFE_00957 for the
    // dispatcher while messaging is off, VFE_00958 for the process manager while
    // multiprocessing is off, VFE_00152 for an entry holding a service) or ignored (id not
    // defined) without a change. bForeign_: the caller was given an object that is no
    // framework service (VFE_00151 once the id and the switches pass).
    static void _SetFwsInst(_EFwsID fwSID_, std::shared_ptr<_IFwsMember> fwc_, bool bForeign_ = false);
    [[nodiscard]] static std::shared_ptr<_IFwsMember> _GetFwsInstance(_EFwsID fwSID_);
    static void _CleanUpTable();
    // Fills a table that is not filled: every id for none, else the ids of the list in
    // order; an item without an id (not a service id) is reported (VFE_00153) and ends
    // the walk, keeping the entries before it.
    static void _InitTable(const std::optional<std::vector<std::optional<_EFwsID>>>& lstFwcIDs_ = std::nullopt);

    // Applies one run-gate command to the gate of every registered service, in table
    // order, and wakes each service's cycle.
    static void _HMDrsBB(bool bExpired_);
    // Wakes the cycle of the registered service whose gate is gate_, so that it sees a
    // command given to that gate alone.
    static void _WakeHolderOf(const _HCDRS* gate_);
};

// Registers fwc_ under fwSID_ the way every service does at its construction: true when
// afterwards the table holds an instance under the id and one registered service more
// than before; else reports VFE_00160 and answers false.
[[nodiscard]] bool _RegisterFwService(_EFwsID fwSID_, const std::shared_ptr<_IFwsMember>& fwc_);

}  // namespace velmor
