#pragma once
// The log-redirection service: owns the console, file and TCP sinks once redirection
// is active. Logging threads hand it records (the broker, holding its own lock), which
// it buffers; its task's cycle writes them every 200 ms or after an error record and
// accepts the TCP client; a fatal record or post-mortem mode makes the logging thread
// write. Every writer takes the broker's output lock, then the service lock, so an
// output that logs keeps one lock order. The accept window waits without either lock.
// It holds host objects through its sinks: use and release it on an attached thread.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/afwfacility.hpp"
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

class _SvcLogRD final : public _ILogRDService,
                        public _AbsFwService,
                        public std::enable_shared_from_this<_SvcLogRD> {
public:
    static constexpr int kRunPhaseFreqMS = 50;
    static constexpr int kRunPhaseMPTMS = 50;
    static constexpr int kCeaseFreqMS = 20;
    static constexpr std::chrono::nanoseconds kRunLogAlert = std::chrono::seconds(3);
    static constexpr std::chrono::nanoseconds kFlushAlert = std::chrono::milliseconds(200);

    // The singleton; made only when bCreate_ (then registered in the service table).
    [[nodiscard]] static std::shared_ptr<_SvcLogRD> _GetInstance(bool bCreate_ = false);
    // A new service: set up unless a singleton exists (VFE_00984, then invalid).
    [[nodiscard]] static std::shared_ptr<_SvcLogRD> _Construct();

    [[nodiscard]] bool _IsPMEnabled() override { return bPF_.load(std::memory_order_acquire); }
    void _AddLR(const std::shared_ptr<_LogPacket>& logRec_) override VELMOR_EXCLUDES(l_);
    void _FlushBacklog(const _LogPacketList& backlog_, bool bHLEnabled_) override VELMOR_EXCLUDES(l_);
    void _EnablePM() override VELMOR_EXCLUDES(l_);

    // One run-phase cycle: false once the task no longer runs, else isRunning.
    [[nodiscard]] bool _RunExecutable() VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool _TearDownExecutable() VELMOR_EXCLUDES(l_);
    [[nodiscard]] std::optional<std::string> _ToString(bool bVerbose_ = false,
                                                       const std::optional<std::string>& annex_ = std::nullopt) override;
    void _CleanUp() override;

    // What tests read.
    [[nodiscard]] bool _isSetUp() const noexcept { return bSetUp_; }
    [[nodiscard]] std::vector<std::shared_ptr<_LogSinkBase>> _sinks() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] std::shared_ptr<_TCPSink> _tcpSink() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] _ELRType _latch() const VELMOR_EXCLUDES(l_);

    _SvcLogRD() = default;  // use _Construct

private:
    class _SinkWriters;
    void _SetUp() VELMOR_EXCLUDES(l_);
    void _Latch(_ELRType type_) VELMOR_REQUIRES(l_);
    void _FlushActiveSinks() VELMOR_REQUIRES(l_);
    // Writes the sink's buffer, attached for it; nothing without an interpreter.
    _ELRType _WriteOut(_LogSinkBase& sink_) VELMOR_REQUIRES(l_);
    void _SwitchToPM() VELMOR_EXCLUDES(l_);
    // Listens for one client for the accept window; null without one. Takes no lock.
    [[nodiscard]] static std::shared_ptr<_TCPEndpoint> _AcceptClient();

    bool bSetUp_ = false;              // set once by the construction, before the service is shared
    mutable std::recursive_mutex l_;   // the service lock, inside the broker's output lock
    std::vector<std::shared_ptr<_LogSinkBase>> as_ VELMOR_GUARDED_BY(l_);
    std::optional<_TimeAlert> fa_ VELMOR_GUARDED_BY(l_);
    _ELRType lt_ VELMOR_GUARDED_BY(l_) = _ELRType::LR_FREE;
    std::shared_ptr<_TCPSink> ts_ VELMOR_GUARDED_BY(l_);
    std::atomic<bool> bPF_{false};     // set once, under l_; read without it
};

}  // namespace velmor
