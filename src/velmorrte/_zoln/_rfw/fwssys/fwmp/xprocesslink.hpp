#pragma once
// _XProcessLink: the parent-side connection of one child process. It owns the host
// process object, the result token, the exchange object, the state object and its own
// re-entrant mutex, whose presence marks it valid. The process agent drives it: start,
// terminate and detach under the agent's lock; joins outside it, each poll taking the
// agent's lock and, through the evaluation, the link's mutex. Lock order: agent, link
// mutex, state mutex. The identity queries take no lock. Needs an attached thread; the
// Python instance that carries the link is its face.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocessphase.hpp"
#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmor {

class _Mutex;
enum class _EDepInjCmd : int;

class _XProcessLink final : public _LcDelegateClient {
public:
    // The arguments of the constructor, as the agent passes them.
    struct _Args {
        nanobind::handle xpa;
        nanobind::handle target;
        nanobind::handle aliasn;
        nanobind::handle pname;
        nanobind::handle maxSDSize;
    };

    _XProcessLink() noexcept = default;
    ~_XProcessLink() override;
    _XProcessLink(const _XProcessLink&) = delete;
    _XProcessLink& operator=(const _XProcessLink&) = delete;

    // Construction on self_, the carrying instance: every failure leaves the link
    // invalid (reported as the step says); the registration with the process manager
    // runs here when one is injected.
    void _Construct(nanobind::handle self_, const _Args& args_);

    [[nodiscard]] bool isValid() const noexcept { return ma_.load(std::memory_order_acquire) != nullptr; }
    [[nodiscard]] nanobind::object _xprocessAgent();
    void _ConfirmPUID() noexcept;
    [[nodiscard]] nanobind::object _processPID();
    [[nodiscard]] nanobind::object _processName();
    [[nodiscard]] nanobind::object _processAliasName();
    [[nodiscard]] nanobind::object _xprocessUID();

    // The child's state after evaluating its end; none when invalid, outside the normal
    // operation mode, or with an invalid state object. Releases the link once the child
    // has ended.
    [[nodiscard]] std::optional<_EPState> _GetPState();
    // True when this call started the host process; a second start answers false, and
    // so do start arguments the target cannot take (reported, the child not started).
    [[nodiscard]] bool _StartProcess(nanobind::args args_, nanobind::kwargs kwargs_);
    // Waits for the child's end in polls of 100 ms; the child's end (its sentinel) cuts
    // the poll under way short. See the join's rules.
    [[nodiscard]] bool _JoinProcess(nanobind::handle timeout_);
    [[nodiscard]] bool _TerminateProcess();
    // Forgets the agent, evaluates once more and releases all the link holds; a running
    // child goes on running.
    [[nodiscard]] std::optional<_EPState> _DetachFromFW();
    // The framework's end: evaluates once more; a running child gets the close wait to
    // end on its own and is terminated after it. The agent is told the end; the link
    // releases all it holds.
    [[nodiscard]] std::optional<_EPState> _EndWithFW();
    // The stop's first step, taken for every child before any is ended: a running child
    // gets until the close wait, counted from since_, has passed to end by itself, then
    // the terminate command; _EndWithFW then evaluates its end as the command's. Blocks at
    // most until that moment, under the link's mutex.
    void _SignalFwEnd(std::chrono::steady_clock::time_point since_);

    // The clean-up hook; bSkipMtx_: the caller cleans the mutex up itself.
    void _CleanUpLink(bool bSkipMtx_);
    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override { return hook_ == _EAOHook::eCleanUp; }
    void _CleanUp() override { _CleanUpLink(false); }
    // The text form; none when invalid.
    [[nodiscard]] nanobind::object _ToStringPy();

    // The class-level process manager.
    [[nodiscard]] static bool _IsAvailable();
    [[nodiscard]] static bool _ClsDepInjection(_EDepInjCmd dinjCmd_, nanobind::handle ak_, nanobind::handle pmi_);
    // The key an injecting caller passes: the host's hash of the text of the class's
    // constructor function.
    [[nodiscard]] static nanobind::object _CallerKey();
    // The forms of the class-level field, for tests: "none", "manager", "other", "withdrawn".
    [[nodiscard]] static const char* _PmiForm();

private:
    struct _EndDecision;

    [[nodiscard]] std::optional<_EPState> _EvalPState(bool bTermByCmd_);
    // (liveness, exit code) of the host process, sampled once per evaluation, before the
    // token is looked at.
    using _HostExit = std::pair<bool, nanobind::object>;
    [[nodiscard]] _HostExit _SampleHostExit();
    [[nodiscard]] nanobind::object _ReadinessWait(bool bAlive_);
    [[nodiscard]] nanobind::object _ReadToken();
    [[nodiscard]] std::optional<_EPState> _DecideEnd(nanobind::handle verdict_, _HostExit hostExit_, bool bTermByCmd_);
    // What becomes of a host process still alive after the close wait.
    enum class _ESurvivor {
        eDropped,         // let go: a detached child runs on
        eKilled,          // killed and reaped: a survivor of a terminate
        eKeptUntilEnded,  // closed by a later close once ended: a child that handed its end over
    };
    // Drops the host process object and closes it once ended; with bWait_ waits for the
    // end first, up to 300 ms (2 s for a child kept until it ends). Closes the kept ones
    // that have ended since. Answers (liveness after the wait, exit code).
    std::pair<bool, nanobind::object> _CloseHostProc(bool bWait_, _ESurvivor survivor_ = _ESurvivor::eDropped);
    // Runs eval_ under the link's mutex while the link is valid, then releases the link
    // when bAlwaysRelease_ or when eval_ answered an end; none when already released.
    [[nodiscard]] std::optional<_EPState> _EvalHeld(const std::function<std::optional<_EPState>()>& eval_,
                                                    bool bAlwaysRelease_);
    // The release after an end: the hook with the mutex skipped runs with ma_ held by
    // the caller; CleanUp() and the mutex's clean-up after giving it back.
    void _ReleaseAfterGive(const std::shared_ptr<_Mutex>& ma_);
    [[nodiscard]] nanobind::str _Label();
    [[nodiscard]] nanobind::str _Prefix();
    // Whether ma_ is still the link's mutex, read after taking it.
    [[nodiscard]] bool _IsStillHeldBy(const std::shared_ptr<_Mutex>& ma_) const noexcept {
        return ma_ && this->ma_.load(std::memory_order_acquire) == ma_;
    }
    void _DropRegisteredParts(nanobind::handle target_, nanobind::handle dx_, nanobind::handle token_);

    // The field's value, copied under fMtx_; setting drops the old value after it.
    [[nodiscard]] nanobind::object _Get(nanobind::object _XProcessLink::*field_);
    void _Set(nanobind::object _XProcessLink::*field_, nanobind::object value_);

    std::atomic<std::shared_ptr<_Mutex>> ma_;  // null: invalid; serialises start, evaluation, terminate, detach
    std::atomic<bool> bFwEndSignalled_{false};  // the stop's terminate command was given
    std::atomic<long long> u_{0};              // negated until confirmed; 0: none
    std::atomic<std::shared_ptr<_XProcessPhase>> st_;  // set before ma_ at construction
    std::mutex fMtx_;                          // guards the Python fields below for their copies only
    nanobind::object a_ VELMOR_GUARDED_BY(fMtx_);   // the agent, not owned
    nanobind::object n_ VELMOR_GUARDED_BY(fMtx_);   // process name
    nanobind::object an_ VELMOR_GUARDED_BY(fMtx_);  // alias name
    nanobind::object h_ VELMOR_GUARDED_BY(fMtx_);   // host process object
    nanobind::object dx_ VELMOR_GUARDED_BY(fMtx_);  // exchange object
    nanobind::object t_ VELMOR_GUARDED_BY(fMtx_);   // result token
    nanobind::object tg_ VELMOR_GUARDED_BY(fMtx_);  // the application's target, for the start's check
};

// The class and its instances, for C++ callers and the injection.
[[nodiscard]] nanobind::handle _XProcessLinkClass();
[[nodiscard]] std::shared_ptr<_XProcessLink> _XProcessLinkOf(nanobind::handle self_);

}  // namespace velmor
