#pragma once
// _XProcessAgent: the runtime object behind one application process. It owns the
// process's child-process connection until the end of the process is recorded, or it
// is detached, terminated or cleaned up, and answers from its own record after that.
// Any thread: the state and record queries, start, terminate and detach run under the
// agent's re-entrant lock, whose waits detach, so Python runs under it (the process
// start, the API exception); the join waits without it. Lock order: the process
// manager's data mutex, the agent lock, the connection's mutex, the state mutex. The
// identity queries and the validity test take no agent lock. Needs an attached thread.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxprocs.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/hostlocks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocessphase.hpp"
#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace velmor {

// What the agent needs of its child-process connection. The real one is an
// _XProcessLink; every call may call the agent's _OnPTerminated back on the same thread.
class _IXPAgentLink {
public:
    _IXPAgentLink() = default;
    _IXPAgentLink(const _IXPAgentLink&) = delete;
    _IXPAgentLink& operator=(const _IXPAgentLink&) = delete;
    virtual ~_IXPAgentLink() = default;

    [[nodiscard]] virtual bool isValid() = 0;
    [[nodiscard]] virtual nanobind::object _processName() = 0;
    [[nodiscard]] virtual nanobind::object _processAliasName() = 0;
    [[nodiscard]] virtual nanobind::object _processPID() = 0;
    [[nodiscard]] virtual nanobind::object _xprocessUID() = 0;
    [[nodiscard]] virtual std::optional<_EPState> _GetPState() = 0;
    [[nodiscard]] virtual bool _StartProcess(nanobind::args args_, nanobind::kwargs kwargs_) = 0;
    [[nodiscard]] virtual bool _JoinProcess(nanobind::handle timeout_) = 0;
    [[nodiscard]] virtual bool _TerminateProcess() = 0;
    [[nodiscard]] virtual std::optional<_EPState> _DetachFromFW() = 0;
    // The framework's end: the first step, for every child before any end (see
    // _XProcessLink::_SignalFwEnd), then the end reached (reported to the agent) and the
    // link released.
    virtual void _SignalFwEnd(std::chrono::steady_clock::time_point since_) = 0;
    [[nodiscard]] virtual std::optional<_EPState> _EndWithFW() = 0;
    virtual void CleanUp() = 0;
};

class _XProcessAgent final : public _AbsSlotsObject, public _IXProcFwEnd {
public:
    // The constructor's arguments, as the API hands them on; the connection checks them.
    struct _Args {
        nanobind::handle target;
        nanobind::handle aliasn;
        nanobind::handle pname;
        nanobind::handle maxSDSize;
    };

    _XProcessAgent() noexcept = default;
    ~_XProcessAgent() override;

    // Construction on self_, the carrying instance. Every refusal leaves the agent
    // invalid (a refused connection cleans up both); the connection's own errors pass.
    // While it runs the agent counts as attached and not terminated, so the process
    // manager, which the connection registers with meanwhile, keeps its entry.
    void _Construct(nanobind::handle self_, const _Args& args_);
    // The last construction step: the agent takes the valid link_ and its identity.
    void _Adopt(std::shared_ptr<_IXPAgentLink> link_);

    // The framework-facing state.
    [[nodiscard]] bool _isAttachedToFW();
    [[nodiscard]] bool _isStarted();
    [[nodiscard]] bool _isTerminated();
    [[nodiscard]] nanobind::object _xprocessPID();
    [[nodiscard]] nanobind::object _xprocessName();
    [[nodiscard]] nanobind::object _xprocessAliasName();

    // The connection's end-of-process report; does nothing on an invalid agent.
    void _OnPTerminated(_EPState tst_, nanobind::handle xc_, nanobind::handle sd_);
    void _DetachFromFW();
    // The process manager's tear-down: the link ends the child and reports the end; a
    // child never started is detached. Takes the agent lock.
    void _EndWithFW() override;
    // The stop's first step for this agent's child; takes the agent lock.
    void _SignalFwEnd(std::chrono::steady_clock::time_point since_) override;

    // The record. The predicates may let the connection evaluate the end; the values never.
    [[nodiscard]] bool _isRunning();
    [[nodiscard]] bool _isDone();
    [[nodiscard]] bool _isFailed();
    [[nodiscard]] bool _isTerminatedByCmd();
    [[nodiscard]] nanobind::object _xprocessExitCode();
    [[nodiscard]] nanobind::object _xprocessExitCodeAsStr();
    [[nodiscard]] nanobind::object _xprocessSuppliedData();
    [[nodiscard]] nanobind::object _xprocessException();

    [[nodiscard]] bool _Start(nanobind::args args_, nanobind::kwargs kwargs_);
    // Blocks, without the agent lock, as the connection's join does.
    [[nodiscard]] bool _Join(nanobind::handle maxWTime_);
    [[nodiscard]] bool _Terminate();
    [[nodiscard]] nanobind::str _ToStringText();

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override;

    [[nodiscard]] bool _isInvalid() const noexcept { return uid_.load(std::memory_order_acquire) == kNoUID; }

private:
    static constexpr long long kNoUID = -1;

    // The link's state, recorded when terminal; the caller holds l_.
    [[nodiscard]] std::optional<_EPState> _UpdateTermState() VELMOR_REQUIRES(l_);
    // A state query: once an end is recorded, recordedAnswer_ (none: pred_ of the
    // recorded state); else pred_ of the link's state; without one, noStateAnswer_ once
    // the link is gone and false while a valid link is still held.
    [[nodiscard]] bool _AskState(bool (*pred_)(_EPState), std::optional<bool> recordedAnswer_, bool noStateAnswer_);
    [[nodiscard]] nanobind::object _RecordValue(nanobind::object _XProcessAgent::*field_);
    [[nodiscard]] nanobind::object _ExitCodeAsStr() VELMOR_REQUIRES(l_);
    void _SetIdentity(nanobind::object _XProcessAgent::*field_, nanobind::object value_);
    [[nodiscard]] nanobind::object _Identity(nanobind::object _XProcessAgent::*field_);

    std::atomic<bool> bConstructing_{false};  // set while _Construct runs
    std::atomic<long long> uid_{kNoUID};       // kNoUID: invalid; written under l_ after construction
    _PyRLock l_;                               // the agent lock: guards the record below
    std::shared_ptr<_IXPAgentLink> xpc_ VELMOR_GUARDED_BY(l_);
    // Set while a terminate command's evaluation runs: xpc_ is dropped before the command,
    // and a child that ended on its own just before it still reports that end.
    bool bTerminating_ VELMOR_GUARDED_BY(l_) = false;
    std::optional<_EPState> tst_ VELMOR_GUARDED_BY(l_);
    nanobind::object pxc_ VELMOR_GUARDED_BY(l_);   // exit code
    nanobind::object psd_ VELMOR_GUARDED_BY(l_);   // supplied data
    nanobind::object pxcp_ VELMOR_GUARDED_BY(l_);  // the API process exception
    std::mutex idMtx_;  // guards the identity for its copies only; written under l_ as well
    nanobind::object pn_ VELMOR_GUARDED_BY(idMtx_);   // process name
    nanobind::object pan_ VELMOR_GUARDED_BY(idMtx_);  // alias name
    nanobind::object pid_ VELMOR_GUARDED_BY(idMtx_);  // process id of the host process
};

}  // namespace velmor
