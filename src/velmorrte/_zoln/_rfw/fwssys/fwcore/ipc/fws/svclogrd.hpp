#pragma once
// The log-redirection service: a framework service (its runnable on the service base)
// that owns the console, file and TCP sinks once redirection is active. Logging threads
// hand it records (the broker, holding its own lock), which it buffers; its task's
// cycle writes them every 200 ms or after an error record and accepts the TCP client; a
// fatal record or post-mortem mode makes the logging thread write. Every writer takes
// the broker's output lock, then the service lock, so an output that logs keeps one
// lock order. The accept window waits without either lock. A cycle with no record
// waiting, no latched error and no TCP sink takes neither: it only ticks the flush
// alert, under its own lock, which no logging thread takes. A write failure a sink
// meets is kept and logged once the locks are given back, never by the intake, which
// runs under the broker's lock. The join's end closes the file and TCP sinks. It holds
// host objects through its sinks: build, use and release it on an attached thread (the
// intake attaches for what it writes).
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/afwfacility_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/iflogrdhost.hpp"
#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmor {

class _LogSinkBase;
class _TCPEndpoint;
class _TCPSink;

class _SvcLogRD final : public _FwServiceRunnable, public _ILogRDService {
public:
    static constexpr int kRunPhaseFreqMS = 50;
    static constexpr int kRunPhaseMPTMS = 50;
    static constexpr int kCeaseFreqMS = 20;
    static constexpr std::chrono::nanoseconds kRunLogAlert = std::chrono::seconds(3);
    static constexpr std::chrono::nanoseconds kFlushAlert = std::chrono::milliseconds(200);

    // The singleton as C++ holds it; made (with its task profile) only when bCreate_.
    // Null when there is none, or its construction or profile failed (reported).
    [[nodiscard]] static std::shared_ptr<_SvcLogRD> _GetInstance(bool bCreate_ = false);

    // The service's own part, once its base is built.
    void _SetUpLogRD() VELMOR_EXCLUDES(l_);

    [[nodiscard]] bool _IsPMEnabled() override { return bPF_.load(std::memory_order_acquire); }
    void _AddLR(const std::shared_ptr<_LogPacket>& logRec_) override VELMOR_EXCLUDES(l_);
    void _FlushBacklog(const _LogPacketList& backlog_, bool bHLEnabled_) override VELMOR_EXCLUDES(l_);
    void _EnablePM() override VELMOR_EXCLUDES(l_);
    // The end of the log: writes what the sinks hold, closes the TCP sink's connection and
    // the log file and keeps the console sink alone. One line names the records buffered
    // for a TCP client that never came, which are dropped.
    void _CloseSinks() override VELMOR_EXCLUDES(l_);
    [[nodiscard]] _object* _rdsFace() const noexcept override { return _fwsFace(); }

    // One run-phase cycle: false once the task no longer runs, else whether it still runs.
    [[nodiscard]] bool _RunExecutable() VELMOR_EXCLUDES(l_);
    // Nothing to write, no latched error and no TCP sink to accept for: the cycle rests
    // until a record wakes it (the intake wakes it after the locks' work, the cycle
    // pause's lock being a leaf) or its rest ends.
    [[nodiscard]] bool _CycleIsIdle() const noexcept override;
    [[nodiscard]] bool _TearDownExecutable() VELMOR_EXCLUDES(l_);
    // Whether the task that drives the service runs, as a Python override of isRunning
    // answers it when there is one; false without a face.
    [[nodiscard]] bool isRunning() const;

    // Lets go of the singleton and its profile when this is the singleton; any service
    // then leaves the service table through its base.
    void _CleanUp() override;

    // What tests read.
    [[nodiscard]] bool _isSetUp() const noexcept { return bSetUp_.load(std::memory_order_acquire); }
    [[nodiscard]] std::vector<std::shared_ptr<_LogSinkBase>> _sinks() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] std::shared_ptr<_TCPSink> _tcpSink() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] _ELRType _latch() const VELMOR_EXCLUDES(l_);

private:
    class _SinkWriters;
    void _Latch(_ELRType type_) VELMOR_REQUIRES(l_);
    void _FlushActiveSinks() VELMOR_REQUIRES(l_);
    // Writes the sink's buffer, attached for it; nothing without an interpreter.
    _ELRType _WriteOut(_LogSinkBase& sink_) VELMOR_REQUIRES(l_);
    // Keeps the report of a write failure the sink met, for _ReportFailures.
    void _KeepFailureReport(_LogSinkBase& sink_) VELMOR_REQUIRES(l_);
    // Logs the kept reports. Called with no lock, from threads that hold none a log
    // report may need: the cycle, the teardown and the end, never the intake.
    void _ReportFailures() VELMOR_EXCLUDES(l_);
    void _SwitchToPM() VELMOR_EXCLUDES(l_);
    // Whether the flush alert has come; checked on every running cycle so its period holds.
    [[nodiscard]] bool _FlushAlertDue() VELMOR_EXCLUDES(al_);
    // Whether a later cycle still has work: a latched error or a record left in a sink.
    [[nodiscard]] bool _WorkLeft() const VELMOR_REQUIRES(l_);
    // Listens for one client for the accept window; null without one. Takes no lock.
    // A listener that cannot be bound is reported, once in the service's life.
    [[nodiscard]] std::shared_ptr<_TCPEndpoint> _AcceptClient();

    std::atomic<bool> bSetUp_{false};  // set once by the construction
    mutable std::recursive_mutex l_;   // the service lock, inside the broker's output lock
    std::vector<std::shared_ptr<_LogSinkBase>> as_ VELMOR_GUARDED_BY(l_);
    mutable std::mutex al_;            // the flush alert's lock, inside l_; logging threads never take it
    std::optional<_TimeAlert> fa_ VELMOR_GUARDED_BY(al_);
    _ELRType lt_ VELMOR_GUARDED_BY(l_) = _ELRType::LR_FREE;
    std::shared_ptr<_TCPSink> ts_ VELMOR_GUARDED_BY(l_);
    std::atomic<bool> bPF_{false};     // set once, under l_; read without it
    // Whether a cycle must take the locks: set under l_ by whatever leaves it work, cleared
    // under l_ by a cycle that left none; read without it by the cycle.
    std::atomic<bool> bPending_{false};
    std::atomic<bool> bTcp_{false};    // a TCP sink exists (its accept window runs each cycle); set under l_
    std::vector<std::string> fr_ VELMOR_GUARDED_BY(l_);  // write failures still to report
    std::atomic<bool> bBindReported_{false};  // the accept window's bind failure was reported
};

// The Python class _SvcLogRD on m_, on the service base beside the interface.
void _BindSvcLogRD(nanobind::module_& m_);
// The Python face of the singleton, made with its task profile when bCreate_; None when
// there is none or it could not be made.
[[nodiscard]] nanobind::object _SvcLogRDInstance(bool bCreate_);
// Uninstalls self_ when it is the installed singleton, releasing its task profile.
void _ReleaseLogRDSingleton(nanobind::handle self_);

}  // namespace velmor
