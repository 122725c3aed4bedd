#pragma once
// The child-process parties as the process manager reaches them: the link registers
// itself, the agent answers the manager's cycle, hand-out and tear-down. Each agent
// takes its own lock inside its queries; callers may hold the manager's data mutex.
// Plain C++.
#include <chrono>
#include <memory>
#include <optional>

namespace velmor {

class _ILcDelegate;

class _IXProcBroker {
public:
    _IXProcBroker() = default;
    _IXProcBroker(const _IXProcBroker&) = delete;
    _IXProcBroker& operator=(const _IXProcBroker&) = delete;
    virtual ~_IXProcBroker() = default;

    [[nodiscard]] virtual bool _isAttachedToFW() = 0;
    [[nodiscard]] virtual bool _isStarted() = 0;
    [[nodiscard]] virtual bool _isTerminated() = 0;
    // None until the agent's start has succeeded.
    [[nodiscard]] virtual std::optional<long long> _xprocessPID() = 0;
    virtual void _DetachFromFW() = 0;
    // The framework's end, its first step, taken for every agent before any is ended: an
    // agent that can end its child lets it end by itself or signals it (see _IXProcFwEnd);
    // any other does nothing.
    virtual void _SignalFwEnd(std::chrono::steady_clock::time_point since_) = 0;
    // The framework's end: an agent that can end its child does (see _IXProcFwEnd); any
    // other is detached.
    virtual void _EndWithFW() = 0;
};

// An agent that ends its child with the framework: the child's end is evaluated once
// more; a child still running after a bounded wait is terminated, and the agent records
// the end it reached, so that no child outlives the framework and holds the
// interpreter's exit. A child never started is detached.
class _IXProcFwEnd {
public:
    _IXProcFwEnd() = default;
    _IXProcFwEnd(const _IXProcFwEnd&) = delete;
    _IXProcFwEnd& operator=(const _IXProcFwEnd&) = delete;
    virtual ~_IXProcFwEnd() = default;

    // Signals a running child whose close wait, counted from since_, has passed; the end
    // itself is evaluated by _EndWithFW. Every child of a stop is signalled before any is
    // ended, so the children end together and share one close wait.
    virtual void _SignalFwEnd(std::chrono::steady_clock::time_point since_) = 0;
    virtual void _EndWithFW() = 0;
};

class _IXProcConn {
public:
    _IXProcConn() = default;
    _IXProcConn(const _IXProcConn&) = delete;
    _IXProcConn& operator=(const _IXProcConn&) = delete;
    virtual ~_IXProcConn() = default;

    // The agent that owns the link; null for none.
    [[nodiscard]] virtual std::shared_ptr<_IXProcBroker> _xprocessAgent() = 0;
    // The pre-assigned negative process UID becomes positive.
    virtual void _ConfirmPUID() = 0;
    virtual void _PcSetLcDelegate(std::shared_ptr<_ILcDelegate> lcPxy_) = 0;
};

}  // namespace velmor
