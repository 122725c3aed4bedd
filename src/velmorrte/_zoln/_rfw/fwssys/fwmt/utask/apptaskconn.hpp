#pragma once
// _AppTaskConn: the link between one application task (its mirror and configuration)
// and the framework task that drives it. It binds that task once, carries every state
// report of it into the mirror until a final state lets the mirror go, answers the
// execution-state queries and the task's current error, and hands the task's messages
// and queue requests to the driver's runnable.
//
// Threads: any thread may call. Locks, in this order: the task manager's mutexes, the
// driver's state mutex (_tstMtx), the connection's data mutex md_ innermost. md_ guards
// the record of the driver, the mirror link and the validity; it is given back before
// the connection reports, warns, calls the runnable or asks the task manager to stop.
// Release marks the connection invalid under md_; both mutexes live as long as the
// object, so an operation racing the release finds it invalid and answers neutrally.
// Holds Python objects: every operation attaches when it needs to.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn_data.hpp"
#include "velmorrte/support/annotations.hpp"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmor {

enum class _EATaskActID : int;
class _ITMgrImpl;
class _MsgInTransit;
struct _MsgSenderRead;
class _Mutex;
class _TaskXSheet;
class _UTaskMirror;
class _XTaskSetupExt;
class _XtView;

class _AppTaskConn final : public _LcDelegateClient, public _IUTaskConn {
public:
    // An invalid connection; _Construct makes it one.
    _AppTaskConn() noexcept = default;
    ~_AppTaskConn() override;

    // Builds the connection for the mirror utm_ and the configuration xtCfg_ (freezes
    // it). A refusal is reported (the card reports its own) and leaves the connection
    // invalid and cleaned up.
    void _Construct(nanobind::handle utm_, nanobind::handle xtCfg_);

    [[nodiscard]] bool _isInvalid() const noexcept { return !valid_.load(std::memory_order_acquire); }

    // ---- The interface of the framework's side. Each read takes md_ once.
    [[nodiscard]] bool _isUTConnected() const override;
    [[nodiscard]] std::optional<long long> _taskUID() const override;
    [[nodiscard]] std::shared_ptr<_ITaskConfig> _taskConfig() const override;
    [[nodiscard]] std::shared_ptr<_TaskXSheet> _xCard() const override;
    [[nodiscard]] std::shared_ptr<_IUTAgent> _utAgent() const override;
    // Counts one run-phase iteration; the driver's host thread only. No lock.
    void _IncEuRNumber() override;
    // Binds the driver atask_ on the first accepted call and carries its state into the
    // mirror; false when refused (after the report that names why).
    [[nodiscard]] bool _UpdateUTD(const std::shared_ptr<_AbsCoreTask>& atask_) override;
    void _PcSetLcDelegate(std::shared_ptr<_ILcDelegate> lcPxy_, bool bForceUnset_ = false) override {
        _LcDelegateClient::_PcSetLcDelegate(std::move(lcPxy_), bForceUnset_);
    }
    using _LcDelegateClient::_PcSetLcDelegate;
    // Lets the mirror go with the last known state; on an API request a running task is
    // asked to stop first, with md_ given back meanwhile.
    void _DisconnectUTask(bool bDetachApiRequest_ = false) override;
    void CleanUp() override { _LcDelegateClient::CleanUp(); }
    [[nodiscard]] _LogValue _currentError() override;
    [[nodiscard]] bool _ClearCurrentError() override;

    // ---- The same over the host's objects.
    [[nodiscard]] nanobind::object _taskConfigPy() const;
    [[nodiscard]] nanobind::object _xCardPy() const;
    // taskConfig_, when given, gets what _taskConfigPy reads, in the same hold of md_:
    // a send asks the receiver for both; config_ (when given too) the C++ configuration
    // that face carries. The agent alone is read without md_.
    [[nodiscard]] nanobind::object _utAgentPy(nanobind::object* taskConfig_ = nullptr,
                                              std::shared_ptr<_XTaskSetupExt>* config_ = nullptr) const;
    // The agent as _utAgentPy() reads it, through kept_ while the connection still mirrors
    // that mirror (one let go is never replaced): a run phase reads the published mirror
    // once, and keeps it in kept_, or lets it go there once the connection no longer does.
    [[nodiscard]] nanobind::object _utAgentPy(std::shared_ptr<_UTaskMirror>& kept_) const;
    // _taskConfigPy's answer now, from taskConfig_ as _utAgentPy read it: the configuration
    // is set before the connection is valid and let go only as it stops being valid, so
    // the validity alone tells whether it still stands.
    [[nodiscard]] nanobind::object _TaskConfigAsRead(const nanobind::object& taskConfig_) const {
        return _isInvalid() ? nanobind::none() : taskConfig_;
    }
    [[nodiscard]] nanobind::object _taskUIDPy() const;
    [[nodiscard]] bool _UpdateUTDPy(nanobind::handle atask_);

    // ---- Self check and lifecycle.
    [[nodiscard]] _ETaskSelfCheckResultID _PcSelfCheck() override;
    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override;

    // ---- Execution state: pred_ of the mirrored state; false without one.
    [[nodiscard]] bool _IsXState(bool (*pred_)(_EUTaskXState)) const;
    // The same while connected, its validity read once; none while not connected.
    [[nodiscard]] std::optional<bool> _ConnectedXState(bool (*pred_)(_EUTaskXState)) const;
    [[nodiscard]] bool _isRunning() const;
    // The state text, none without a state.
    [[nodiscard]] std::optional<std::string> _utXStateToString() const;
    // The run-phase iteration number, -1 without one.
    [[nodiscard]] long long _xrNumber() const noexcept;

    // ---- The current error (the API's task error or None), cleared and set on the
    // task's own thread only.
    [[nodiscard]] nanobind::object _currentErrorPy();
    [[nodiscard]] bool _ClearCurrentErrorImpl();
    void _SetTaskError(bool bFatal_, nanobind::handle errMsg_, nanobind::handle errCode_);

    // ---- The view of the task object this connection serves as a send reaches it from
    // the task table's row: its chain walked up from here (_XtView::UpFrom) and pinned by
    // the first send that found it whole, held while the mirror is linked and let go
    // where that link goes (the mirror's detachment, the release), so that it holds
    // nothing the chain itself does not hold. A reader takes it while it IsCurrent.
    // Lock-free to read; null for none. Attached.
    [[nodiscard]] std::shared_ptr<const _XtView> _upView() const noexcept { return upView_.load(std::memory_order_acquire); }
    // Holds view_ in place of the one before while the mirror is linked (under md_);
    // otherwise lets it go.
    void _HoldUpView(std::shared_ptr<const _XtView> view_);

    // ---- Messages: False when refused, else the runnable's answer unchanged. The
    // queue request refuses with False first, then with -1.
    [[nodiscard]] nanobind::object _SendXMsg(nanobind::handle xmsg_);
    // The same for a message as the send passes it on (made in C++ or not); read_: the
    // sending task as the hand-over read it, for the runnable it drives (null: not read).
    // In line in its callers, which include apptaskconn_send.hpp (the compiler is told).
    [[nodiscard, gnu::always_inline]] inline nanobind::object _SendXMsg(const _MsgInTransit& xmsg_, const _MsgSenderRead* read_);
    [[nodiscard]] nanobind::object _TriggerQueueProcessing(nanobind::handle bExtQueue_);

    // ---- Start, stop and join, forwarded to the task manager after the refusals (each
    // False). The API mutex serialises them (a synchronous start runs without it; a stop
    // or join judged synchronous gives it back before the task manager is asked) and is
    // given back on every way out, also when the task manager or the pre-check raises.
    [[nodiscard]] bool _StartUTask(nanobind::handle args_, nanobind::handle kwargs_);
    [[nodiscard]] bool _StopUTask(bool bCancel_ = false, bool bCleanupDriver_ = true);
    // timeout_: None, integer ms (a bool counts), float s or a _Timeout passed on as it is.
    [[nodiscard]] bool _JoinUTask(nanobind::handle timeout_);

private:
    enum class CtlOp { eStart, eStop, eJoin };
    // Refusal rows shared by start, stop and join, up to the task manager's availability.
    [[nodiscard]] bool CtlAdmitted(CtlOp op_);
    // A stop or join settled by the pre-check of taskOpID_, else call_(task manager, face)
    // under the API mutex (given back first for a synchronous verdict).
    [[nodiscard]] bool CtlRunJudged(_EATaskActID taskOpID_, const std::function<bool(nanobind::handle, nanobind::handle)>& call_);
    // The task manager reached in C++ for an operation whose face names are public_ and
    // impl_, and this connection as the manager takes it: only when the lifecycle
    // delegate is ours and the manager's face class keeps both names; nulls otherwise,
    // and a Python double or override then answers through the faces.
    [[nodiscard]] std::pair<std::shared_ptr<_ITMgrImpl>, std::shared_ptr<_IUTaskConn>> DirectTaskManager(const char* public_,
                                                                                                          const char* impl_) const;

public:

    // ---- Labels.
    [[nodiscard]] std::string _GetFormattedUTLabel() const;
    [[nodiscard]] std::string _logPrefix() const;
    // The API mutex, for start, stop and join; null while invalid.
    [[nodiscard]] std::shared_ptr<_Mutex> _apiMutex() const;

    // ---- The provider of the lifecycle delegate, shared by every connection. ak_ must be
    // _CallerKey(): else VFE_00035 and false. A first provider stays; None clears it.
    [[nodiscard]] static bool _SetPRFC(nanobind::handle ak_, nanobind::handle prfc_);
    // The key: the identity of the host class _AppTaskConn, valid in this process only.
    [[nodiscard]] static long long _CallerKey();
    static void _SetPyClass(nanobind::handle cls_);
    // The body of the class's __init__: self_ carries a new connection, constructed.
    static void _InitPy(nanobind::handle self_, nanobind::handle utm_, nanobind::handle xtCfg_);
    // A new connection face, as cls_(utm_, xtCfg_) makes it (cls_ the connection class or
    // a subclass): in C++ while the class keeps the connection's own construction.
    [[nodiscard]] static nanobind::object _NewPy(nanobind::handle cls_, nanobind::handle utm_, nanobind::handle xtCfg_);

private:
    // What a locked step leaves to be reported once md_ is given back.
    struct Deferred {
        std::vector<_EFwErrorCode> codes;
        std::optional<std::string> warning;
        std::array<nanobind::object, 3> drops;  // let go of after the reports
        std::shared_ptr<const _XtView> viewDrop;  // the same
        void Emit();
    };

    // The first binding of the driver into the record; on success uid_ and name_ are
    // the emblem's identity as the mirror takes it.
    using DriverBinder = std::function<_UTConnVerdict(_UTConnData& data_, nanobind::object& uid_, nanobind::object& name_)>;
    // The update over the task's validity, phase object and binding, each run when the
    // update comes to it (the binding only the first time).
    [[nodiscard]] bool UpdateWith(const std::function<bool()>& taskValid_, const std::function<std::shared_ptr<_TaskPhase>()>& taskPhase_,
                                  const DriverBinder& bind_);
    [[nodiscard]] bool UpdateLocked(const DriverBinder& bind_, const std::shared_ptr<_TaskPhase>& tp_, Deferred& out_)
        VELMOR_REQUIRES(md_);
    // Detaches the mirror; the record's references to the driver's objects go to drops_,
    // for the caller to let go of once md_ is given back.
    // The up view goes to viewDrop_ with them.
    void DisconnectMirrorLocked(_EUTaskXState xtDetachState_, std::array<nanobind::object, 3>& drops_,
                                std::shared_ptr<const _XtView>& viewDrop_) VELMOR_REQUIRES(md_);
    [[nodiscard]] bool isUtConnected() const;
    [[nodiscard]] bool isUtDisconnected() const;
    [[nodiscard]] static bool isFwUnavailable();
    [[nodiscard]] bool isLcDelegateUnavailable();
    [[nodiscard]] bool isCoreTaskDisconnected() const;
    [[nodiscard]] std::optional<std::string> utaskName() const;
    [[nodiscard]] std::optional<long long> utaskUID() const;
    [[nodiscard]] nanobind::object _taskUIDOrNone() const;
    // The task manager's public face as the lifecycle delegate hands it out; None
    // without one. Attached.
    [[nodiscard]] nanobind::object TaskManagerPy() const;
    [[nodiscard]] nanobind::object FacePy() const;
    // The refusals shared by clearing and setting the current error; false: refused.
    [[nodiscard]] bool ErrorOpAdmitted();

    // The send's ways off its usual one, out of line: the refusal of a connection whose
    // task is gone (reported, False), and the call of an operator's face.
    [[nodiscard, gnu::cold]] nanobind::object _RefuseSendDisconnected() const;
    [[nodiscard, gnu::cold]] static nanobind::object _SendThroughFace(nanobind::handle op_, const _MsgInTransit& xmsg_);

    std::atomic<bool> valid_{false};
    // Created at construction, never released before the object: see the header.
    std::shared_ptr<_Mutex> ma_;
    std::shared_ptr<_Mutex> md_ VELMOR_ACQUIRED_AFTER(ma_);  // innermost: see the header
    std::shared_ptr<_UTaskMirror> utm_ VELMOR_GUARDED_BY(md_);
    std::unique_ptr<_UTConnData> xd_ VELMOR_GUARDED_BY(md_);
    // Set at construction (the card's face when first asked), dropped by release (under
    // md_); the objects themselves belong to the app task (configuration) or to the
    // connection (card).
    nanobind::object xpPy_ VELMOR_GUARDED_BY(md_);
    std::shared_ptr<_XTaskSetupExt> xp_ VELMOR_GUARDED_BY(md_);
    mutable nanobind::object xcPy_ VELMOR_GUARDED_BY(md_);
    std::shared_ptr<_TaskXSheet> xc_ VELMOR_GUARDED_BY(md_);
    // Written by binding (-1) and the driver's host thread only.
    static constexpr long long kNoNumber = INT64_MIN;
    std::atomic<long long> xrn_{kNoNumber};
    // Whether the send operator's class keeps the runtime's send, judged once per class
    // version of the operator the record holds. Lock-free.
    static constexpr const char* kSendMember[] = {"_SendMessage"};
    const _RblKeptMembers sendKept_{kSendMember};
    // What the state queries of every send read without md_: whether the mirror is
    // linked, and the record's execution state (kNoXState without record or state); the
    // mirror itself, whose agent every delivery asks. Stored under md_ (PublishLocked)
    // wherever the mirror link or the record changes.
    static constexpr int kNoXState = -1;
    std::atomic<bool> bMirrored_{false};
    std::atomic<int> xState_{kNoXState};
    std::atomic<std::shared_ptr<_UTaskMirror>> mirror_;
    void PublishLocked() noexcept VELMOR_REQUIRES(md_);
    // Stored under md_ while utm_ is set, taken out with it (_upView above).
    std::atomic<std::shared_ptr<const _XtView>> upView_;
};

// The connection a host object carries, or null.
[[nodiscard]] std::shared_ptr<_AppTaskConn> _AppTaskConnOf(nanobind::handle obj_) noexcept;
// A connection face's agent: read off our own connection while its class keeps the
// property, else through the face (None where it has none).
[[nodiscard]] nanobind::object _AppTaskConnAgent(nanobind::handle conn_);

}  // namespace velmor
