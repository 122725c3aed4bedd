#pragma once
// The shutdown coordinator: drives the ceasing, pre-shutdown and shutdown gates of one
// coordinated shutdown over the tasks' cease blocks, application tasks before framework
// tasks, one block at a time with a per-block time-out, and marks each gate open in the
// monitor. Runs on its runner's thread (the guard's, or the framework main task's when
// the main runner manages the gates) and blocks it for each gate, detached from the
// interpreter; it takes no lock of the monitor's. The lists the ceasing gate fetches are
// kept under a lock of the coordinator's own, so other threads may call it too.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace velmor {

class _LcMonitorImpl;

class _LcStopCoordinator {
public:
    // Reads once whether the main runner manages the gates. A null monitor gives a
    // coordinator whose gates do nothing.
    explicit _LcStopCoordinator(std::shared_ptr<_LcMonitorImpl> lcMon_);

    void _ExecuteCoordinatedCeasingGate();
    // Refused while the shutdown request is current already: reported, the coordinated
    // shutdown stopped as failed, nothing opened.
    void _ExecuteCoordinatedPreShutdownGate();
    void _ExecuteCoordinatedShutdownGate();

    [[nodiscard]] bool _isManagedByMR() const noexcept { return bM_; }

    // The per-block time-out of a pass over numBlocks_ blocks (at least one), in ms.
    [[nodiscard]] static long long _XTaskGateTimespanMS(std::size_t numBlocks_) noexcept;
    [[nodiscard]] static long long _FwTaskGateTimespanMS(std::size_t numBlocks_) noexcept;

private:
    using _Blocks = std::vector<std::shared_ptr<_LcCeaseTLB>>;  // empty: none

    // Waits, in single steps up to the request timespan, for the request that the
    // pre-shutdown or the shutdown gate needs; true when it came.
    [[nodiscard]] bool AwaitRequest(bool bShutdown_) const;
    void PassOverBlocks(const _Blocks& blocks_, long long timespanMS_, _ELcCeaseGateFlag gate_) const;
    void CoordinateXTasks(_ELcCeaseGateFlag gate_) const;
    void CoordinateFwTasks(_ELcCeaseGateFlag gate_) const;
    void SignMainRunnerAlive() const;
    [[nodiscard]] _Blocks Lists(bool bFwTasks_) const;

    const std::shared_ptr<_LcMonitorImpl> m_;
    const bool bM_;
    mutable std::mutex listsMtx_;  // guards act_ and axt_
    _Blocks act_;                  // framework tasks' cease blocks
    _Blocks axt_;                  // application tasks' cease blocks
};

}  // namespace velmor
