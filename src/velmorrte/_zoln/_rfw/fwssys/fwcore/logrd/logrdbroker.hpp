#pragma once
// The front of all log output: every line of the process passes _PutLR, which prints it
// on its console sink, collects it while redirection is being activated, or hands it
// to the attached redirection service. One re-entrant lock, taken detached, serialises
// every line and every state change; it is held across the output and the service's
// intake (the service's lock comes inside it), so a line that an output logs itself
// re-enters without blocking. The broker owns every packet that passes it and cleans
// it up once output or handed on. Any thread may call.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/iflogrdhost.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/pykit/face.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace velmor {

class _ConsoleSink;
class _FwRteSetup;

class _LogRDBroker : public _PyFaced {
public:
    // The singleton; racing first calls get one broker.
    [[nodiscard]] static std::shared_ptr<_LogRDBroker> _GetInstance();
    // A new broker: the singleton when there is none, else an invalid one.
    [[nodiscard]] static std::shared_ptr<_LogRDBroker> _Construct();

    // A broker lock held for a scope, taken detached and counted for the calling thread.
    class _LockScope {
    public:
        explicit _LockScope(std::recursive_mutex& l_);
        ~_LockScope();
        _LockScope(const _LockScope&) = delete;
        _LockScope& operator=(const _LockScope&) = delete;

    private:
        std::unique_lock<std::recursive_mutex> lock_;
    };

    // The output lock of the current singleton, taken detached: writers of redirected
    // output outside a line (the service's own cycle) hold it first, so that an output
    // that logs keeps the one lock order.
    class _OutputHold {
    public:
        _OutputHold();
    private:
        std::shared_ptr<_LogRDBroker> b_;
        _LockScope lock_;
    };

    // Whether the calling thread holds a broker lock: it runs an output or a hand-over.
    // A lock that comes before the broker's (the log manager's API lock) must not be
    // waited for then: its holder may be waiting for this broker lock.
    [[nodiscard]] static bool _IsHeldByCaller() noexcept;

    // One line: a text (a value other than a text is rendered, none is empty), coloured
    // only by one of the four colours. A packet keeps its own colour and type.
    void _PutLR(const _LogValue& lrec_, std::optional<_EColorCode> color_ = _EColorCode::NONE,
                std::optional<_ELRType> logType_ = _ELRType::LR_FREE) VELMOR_EXCLUDES(l_);
    void _PutLR(std::shared_ptr<_LogPacket> lrec_) VELMOR_EXCLUDES(l_);

    [[nodiscard]] bool _isValid() const noexcept { return bValid_.load(std::memory_order_acquire); }
    // Starts collecting every line (from the direct state only).
    void _AActivate() VELMOR_EXCLUDES(l_);
    // Ends the collection: the backlog goes to lrds_ (which gets every later line), else
    // is printed on a new console sink when bCSEnabled_, else dropped.
    void _ADeactivate(bool bCSEnabled_, std::optional<bool> bHLEnabled_ = std::nullopt,
                      std::shared_ptr<_ILogRDService> lrds_ = nullptr) VELMOR_EXCLUDES(l_);
    // The end of the framework's log: the attached service writes out and closes its file
    // and TCP sinks (its console sink stays, for what is logged later). Called without
    // the broker lock held by the caller; the service takes it as every writer does.
    void _CloseSinks() VELMOR_EXCLUDES(l_);
    void _CleanUp() VELMOR_EXCLUDES(l_);
    // The highlighting decision: the wish when given, else on except on Windows.
    [[nodiscard]] static bool _ChkHL(std::optional<bool> bHLEnabled_ = std::nullopt);

    // The state as tests and the face read it.
    [[nodiscard]] bool _isActivating() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] std::optional<std::size_t> _backlogSize() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] std::shared_ptr<_ILogRDService> _service() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] std::shared_ptr<_ConsoleSink> _consoleSink() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] std::optional<bool> _highLighting() const VELMOR_EXCLUDES(l_);

    _LogRDBroker() = default;  // use _Construct

private:
    class _LineCount;
    void _Init() VELMOR_EXCLUDES(l_);
    // Whether the runtime configuration is still valid; true without one.
    [[nodiscard]] bool _IsConfigValid() const VELMOR_REQUIRES(l_);

    // The lines in _PutLR, counted before the lock: the last to leave flushes the console's
    // stream, so a line is out once no other waits, without a flush per line in a flood.
    std::atomic<int> w_{0};
    mutable std::recursive_mutex l_;  // the broker lock: guards the members below and all output
    std::atomic<bool> bValid_{false};
    std::optional<_LogPacketList> a_ VELMOR_GUARDED_BY(l_);  // the backlog while activating
    std::shared_ptr<_FwRteSetup> r_ VELMOR_GUARDED_BY(l_);
    std::shared_ptr<_ILogRDService> s_ VELMOR_GUARDED_BY(l_);
    std::optional<bool> bH_ VELMOR_GUARDED_BY(l_);
    std::shared_ptr<_ConsoleSink> cs_ VELMOR_GUARDED_BY(l_);
};

}  // namespace velmor
