#pragma once
// _SvcMain: the main service, the runnable of the framework main task. Every cycle it
// feeds the lifecycle monitor; it takes charge of the coordinated shutdown for the main
// runner and runs its gates when the monitor hands them over; and it keeps the fatal
// errors of other tasks that the main task's error handler hands over, until they are
// reported as lifecycle failures.
//
// Threads: the hooks run on the framework main task's thread; the shutdown actions on
// the thread that dispatches them (the framework join, the guard, a failing task), under
// the lifecycle delegate's API lock; the error handler's reads on the thread of its
// _ProcErrors. The stored list is guarded by pm_, a leaf lock but for the entries' own
// mutexes, which are taken inside it one at a time and given back on every way out.
// Entries are released and failures reported only after pm_ is given back: a report may
// come back here on the same thread as a shutdown action. Needs an attached thread
// where a function takes Python objects.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcmainbase.hpp"
#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace velmor {

class _LcMonitorImpl;

// What the run cycle's check of its processing feasibility asks of the service's face
// beyond the C++ answers: while its class keeps each of them, the check runs no Python.
inline constexpr const char* kSvmFeasibilityHooks[] = {
    "_isInvalid", "_GetProcessingFeasibility", "_PcIsLcDelegateModeShutdown", "_PcIsLcCoreOperable", "_isAborting",
    "_PcHasLcAnyFailureState", "_PcGetLcCompFrcView", "isAborting", "_isInLcCeaseMode"};

class _SvcMain final : public _SvcMainBase {
public:
    // What a hand-over from the error handler found.
    enum class _EHandOver { eNoList, eListNotEmpty, eStored };

    // The monitor; null before a complete construction and after clean-up.
    [[nodiscard]] std::shared_ptr<_LcMonitorImpl> _lcMonitor() const noexcept { return mi_.load(std::memory_order_acquire); }
    // The last step of the construction: the empty stored list and the monitor.
    void _SetUpSvcMain(std::shared_ptr<_LcMonitorImpl> mi_);
    // While the base is being built, its own failure path cleans the base up.
    void _SetBuildingBase(bool bBuilding_) noexcept { bBase_.store(bBuilding_, std::memory_order_release); }

    // ---- The stored foreign fatal errors.
    // A copy of the list; none after clean-up (and before the construction completes).
    [[nodiscard]] std::optional<_PcErrorList> _GetStoredFFEsList() override VELMOR_EXCLUDES(pm_);
    // Whether the stored list holds no entry; none without a list. No lock: every cycle asks.
    [[nodiscard]] std::optional<bool> _IsStoredFFEsListEmpty() const noexcept;
    // Drops the entries without releasing them.
    void _ClearStoredFFEsList() override VELMOR_EXCLUDES(pm_);
    // Drops the entries that are invalid or no longer pending resolution, releasing
    // those that are not linked to a recorded lifecycle failure.
    void _UpdateSFFEsPS() override VELMOR_EXCLUDES(pm_);
    // Stores lst_ (entries only) when the list is empty; nothing stored otherwise.
    [[nodiscard]] _EHandOver _HandOver(const _PcErrorList& lst_) VELMOR_EXCLUDES(pm_);
    // Takes every entry out: a clone of each still pending resolution (none: no clone
    // made); the ones linked to a recorded lifecycle failure are released. Each entry's
    // own mutex is held while it is read. Nothing is lost when a clone raises: the list
    // stays whole, the clones made are released and the exception passes on.
    [[nodiscard]] std::optional<_PcErrorList> _Harvest() VELMOR_EXCLUDES(pm_);

    // Whether the class of face_ (this service's face) keeps every hook of
    // kSvmFeasibilityHooks, none shadowed by face_ itself: judged once per class version.
    [[nodiscard]] bool _KeepsFeasibilityHooks(nanobind::handle face_) const { return feasibilityHooks_.KeepsAll(face_); }

    // Releases the stored entries under the data mutex, then the base; the monitor is
    // only let go. Nothing for an invalid service or one without a list.
    void _CleanUp() override;

private:
    // Brings the Python face's list up to the stored list: one list object for the
    // service's life, emptied at clean-up, when the face's fields become None. Attaches
    // when needed.
    void SyncFace() VELMOR_EXCLUDES(pm_, fm_);
    // One change of the stored list made: its version, and the state read without the lock.
    void Changed() VELMOR_REQUIRES(pm_);

    std::mutex pm_;                         // guards the stored list below
    _PcErrorList p_ VELMOR_GUARDED_BY(pm_);
    bool bP_ VELMOR_GUARDED_BY(pm_) = false;       // the list exists: between set-up and clean-up
    std::uint64_t pv_ VELMOR_GUARDED_BY(pm_) = 0;  // one up per change
    // The list as _IsStoredFFEsListEmpty answers it (-1 none, 0 empty, 1 not): written by
    // each change under pm_, read without it.
    std::atomic<int> pState_{-1};
    // Orders the updates of the face's list; taken before pm_. Re-entrant: the host may
    // run a finaliser that reads the list while the face is updated.
    std::recursive_mutex fm_;
    std::uint64_t fv_ VELMOR_GUARDED_BY(fm_) = 0;  // the change the face shows
    std::atomic<std::shared_ptr<_LcMonitorImpl>> mi_;
    std::atomic<bool> bBase_{false};
    const _RblKeptMembers feasibilityHooks_{kSvmFeasibilityHooks};  // judged and kept by itself, any thread
};

// The carried main service, null for an object that never ran the constructor.
[[nodiscard]] std::shared_ptr<_SvcMain> _SvcMainOf(nanobind::handle self_) noexcept;

// A new main service for the monitor lcMon_, as the framework main makes its runnable:
// the instance, whose _lcMonitorImpl is None when the construction failed.
[[nodiscard]] nanobind::object _CreateSvcMain(nanobind::handle lcMon_);

// The Python class _SvcMain on m_.
void _BindSvcMain(nanobind::module_& m_);

}  // namespace velmor
