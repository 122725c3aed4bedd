#pragma once
// _SvcProcDirector: the framework service that keeps the table of the child processes
// started through the framework. Links register on the thread that starts a process
// (ma_, then md_), the service's task removes finished processes every 40 ms (md_),
// the lifecycle manager's caller takes the joinable agents (md_), and the tear-down (or
// the clean-up, where a failed shutdown skipped it) takes the table out under md_ and
// ends its agents' children after giving md_ back. Lock
// order: ma_, md_, an agent's own lock, its link's mutex. The table is the class's,
// kept in insertion order. Needs an attached thread.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxprocs.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/afwfacility_py.hpp"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmor {

class _Mutex;

// One registered process: the agent, referred to and not owned, until clean-up.
class _ProcEntry final : public _AbsSlotsObject {
public:
    explicit _ProcEntry(std::shared_ptr<_IXProcBroker> xpa_) : xpa_(std::move(xpa_)) {}
    [[nodiscard]] std::shared_ptr<_IXProcBroker> _xpAgent() const noexcept { return xpa_.load(std::memory_order_acquire); }
    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override { return hook_ == _EAOHook::eCleanUp; }
    void _CleanUp() override { xpa_.store(nullptr, std::memory_order_release); }

private:
    std::atomic<std::shared_ptr<_IXProcBroker>> xpa_;
};

class _SvcProcDirector final : public _FwServiceRunnable {
public:
    static constexpr int kRunPhaseFreqMS = 40;
    static constexpr int kCeaseFreqMS = 20;
    static constexpr int kRunLogAlertSec = 3;

    // Idle while it watches no child process and its gate is not engaged: an added
    // process and the gate wake the cycle.
    [[nodiscard]] bool _CycleIsIdle() const noexcept override;

    // The service's own part, once its base is built.
    void _SetUpProcDirector();

    // self_ is the instance carrying this object. True when registered: the link then
    // holds the service's lifecycle delegate and its confirmed UID, the table an entry
    // under that UID (replacing one there). puid_ none: no integer.
    [[nodiscard]] bool _AddProcess(nanobind::handle self_, const std::shared_ptr<_IXProcConn>& xprocConn_,
                                   std::optional<long long> puid_);
    // The joinable agents whose process id contains_ accepts, in table order; none
    // while the service does not serve.
    template <class Contains>
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<_IXProcBroker>>> _GetJoinableList(nanobind::handle self_,
                                                                                               Contains contains_);
    // One cycle: the run gate, then the removal of finished processes; false ends the run phase.
    [[nodiscard]] bool _RunExecutable(nanobind::handle self_);
    // Ends every agent's child left (_EndWithFW), once each, and drops the table.
    [[nodiscard]] bool _TearDownExecutable(nanobind::handle self_);

    // The singleton's release: the children the tear-down did not end are ended as it
    // would, then its place and task profile, its mutexes, the service.
    // An instance built but never made the singleton releases its base all the same, so
    // the service table keeps no instance that _GetInstance disowned; one refused before
    // its base has nothing to release.
    void _CleanUp() override;

    // What the class-level table holds, for the text form and tests (no lock: a size).
    [[nodiscard]] static std::size_t _TableSize() noexcept;
    [[nodiscard]] std::vector<std::pair<long long, std::shared_ptr<_ProcEntry>>> _TableSnapshot() const;

private:
    // Whether the lifecycle lets the service hand out or register: running, no failure
    // state, no monitor shutdown.
    [[nodiscard]] bool _IsServing(nanobind::handle self_) const;
    [[nodiscard]] std::vector<std::pair<long long, std::shared_ptr<_IXProcBroker>>> _JoinableUnderMD() const;
    // Takes the table out whole under md_ and ends each agent's child after giving md_
    // back; the first exception passes on once every child is ended.
    void _EndTable();

    // Read once per operation; null until set up and once released.
    std::atomic<std::shared_ptr<_Mutex>> ma_;
    std::atomic<std::shared_ptr<_Mutex>> md_;
};

template <class Contains>
std::optional<std::vector<std::shared_ptr<_IXProcBroker>>> _SvcProcDirector::_GetJoinableList(nanobind::handle self_,
                                                                                               Contains contains_) {
    if (!_IsServing(self_))
        return std::nullopt;
    std::vector<std::shared_ptr<_IXProcBroker>> res;
    for (const auto& [pid, agent] : _JoinableUnderMD())
        if (contains_(pid))
            res.push_back(agent);
    return res;
}

// The Python classes _SvcProcDirector and its nested _ProcEntry on m_.
void _BindSvcProcDirector(nanobind::module_& m_);
// Uninstalls self_ when it is the installed singleton, releasing its task profile;
// whether it was.
bool _ReleaseProcDirectorSingleton(nanobind::handle self_);

}  // namespace velmor
