#pragma once
// _SvcDispatcher: the framework service that carries a message from its sender to the
// external queue of every receiver whose filter matches, on the sender's thread, and
// retries what could not be delivered from its back log on its own 20 ms cycle.
// Threads: senders run _DispatchMessage, receivers register and remove filters, the
// dispatcher's task runs the cycle. The registry mutex (ma_) guards the registry's changes
// and its list look-ups (a delivery's look-up of its one receiver by its key takes the
// registry's own lock alone, as the cycle's pruning does); the delivery-data mutex (md_)
// the back log, the pending receivers and the retry map, for a whole delivery or cycle. No operation holds both but the clean-up, which takes ma_ and
// then md_, so a racing delivery or cycle finishes first or finds the dispatcher
// released. Receiver queue locks are taken inside md_. Reports are logged after md_ is
// given back. Needs an attached thread.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifroutebroker.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fieldtask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/afwfacility_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcdisp_backlog.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/kept_shared.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmor {

class _DispatchFilter;
class _DispatchRegistry;
struct _DispatchCallbackArg;
class _FwFifo;
class _Mutex;
class _MsgInTransit;
class _XMsgCoreImpl;
class _XMsgWireRef;

class _SvcDispatcher final : public _FwServiceRunnable {
public:
    static constexpr long long kIrrespThreshold = 9;
    static constexpr int kRunPhaseFreqMS = 20;
    static constexpr int kCeaseFreqMS = 20;

    // The dispatcher's own part, once its base is built.
    void _SetUpDispatcher();

    // The operations of the Python face; self_ is the instance carrying this object.
    [[nodiscard]] long long _numRegisterations(nanobind::handle self_);
    // Registration (bAdd_) or removal of a receiver's filter; false when refused.
    [[nodiscard]] bool _ChangeAgentDispatchFilter(nanobind::handle self_, nanobind::handle routeFilter_,
                                                  nanobind::handle dispAgent_, nanobind::handle callback_, bool bAdd_);
    // The same for a filter and an agent a C++ caller holds (an agent of C++ included).
    [[nodiscard]] bool _ChangeAgentDispatchFilter(nanobind::handle self_, const std::shared_ptr<_DispatchFilter>& routeFilter_,
                                                  const std::shared_ptr<_IDispAgent>& dispAgent_,
                                                  const _DispatchCallbackArg& callback_, bool bAdd_);
    // True when a receiver got the message or it waits in the back log.
    [[nodiscard]] bool _DispatchMessage(nanobind::handle self_, nanobind::handle msg_);
    // The same for a sender's message as the send passes it on (made in C++ or not).
    [[nodiscard]] bool _DispatchMessage(nanobind::handle self_, const _MsgInTransit& msg_);
    // _DispatchMessage once the messaging switch is read (a sender's send read it);
    // bSendableRead_: the message is known to be sendable and no internal one
    // (_MsgIsSendable, _MsgIsInternal), as an application message's answers stand. A
    // sendable application message whose payload travels inside its dump is delivered as
    // one walk where the registry answers the one receiver by its key; any other by the
    // layered delivery.
    [[nodiscard]] bool DispatchServed(nanobind::handle self_, const _MsgInTransit& msg_, bool bSendableRead_);
    // DispatchServed for a sender, where self_'s class keeps the runtime's _DispatchMessage
    // (none shadowed); none, nothing done, where it does not, and the sender asks the face.
    // One reading of the class's judgement answers this and the serving checks.
    [[nodiscard]] std::optional<bool> _DispatchKept(nanobind::handle self_, const _MsgInTransit& msg_, bool bSendableRead_) {
        return DispatchJudged(self_, msg_, bSendableRead_, true);
    }
    // One delivery cycle; false ends the run phase.
    [[nodiscard]] bool _RunExecutable(nanobind::handle self_);
    // A receiver's copy of a message with its payload, from the message's dump (its
    // pickled form, or the record a plain application message travels as); None after
    // an error report, which goes into sink_ when given, else out at once. A plain
    // application message's C++ object goes into made_ when given (else it stays null).
    [[nodiscard]] static nanobind::object _DeserializeMsg(bool bXMsg_, nanobind::handle msgUID_, nanobind::handle msgDump_,
                                                          nanobind::handle pldDump_, nanobind::handle bCustomPL_,
                                                          nanobind::handle customDesCB_, _DispReports* sink_ = nullptr,
                                                          std::shared_ptr<_XMsgCoreImpl>* made_ = nullptr);

    // What tests read, under md_: the pending receivers, the back log's size, an agent's
    // failed pushes. Nothing once released.
    [[nodiscard]] std::optional<std::vector<long long>> _pendingReceivers();
    [[nodiscard]] std::optional<long long> _backLogSize();
    [[nodiscard]] std::optional<long long> _failedPushes(long long agentTID_);

    // Releases the dispatcher's own part (the installed singleton only), then the service.
    void _CleanUp() override;

    // Idle while its back log was empty at the end of the last cycle and since, and its
    // gate is not engaged: a back-logged message and the gate wake the cycle.
    [[nodiscard]] bool _CycleIsIdle() const noexcept override;

private:
    class _Delivery;
    class _Cycle;
    using _EPushEnd = _EDispPushEnd;
    // Offers the message to the agent's external queue; never waits.
    [[nodiscard]] static _EPushEnd _Push(const _IDispAgent& agent_, const _DispPushedMsg& msg_, nanobind::handle msgDump_,
                                         nanobind::handle pld_, nanobind::handle bCustom_, nanobind::handle des_,
                                         const _DispatchTarget& target_);
    // The target's serving of the message (_DispatchTarget::_ServeMessage): its task id and
    // the push of the same reading, none for a receiver among held_.
    [[nodiscard]] static _IDispAgent::_Served _Serve(const _DispPushedMsg& msg_, nanobind::handle msgDump_, nanobind::handle pld_,
                                                     nanobind::handle bCustom_, nanobind::handle des_,
                                                     const _DispatchTarget& target_, const std::vector<long long>& held_);
    // Registration or removal once the dispatcher's checks passed; false when refused.
    [[nodiscard]] bool _ChangeFilter(const std::shared_ptr<_DispatchFilter>& routeFilter_,
                                     const std::shared_ptr<_IDispAgent>& dispAgent_, const _DispatchCallbackArg& callback_,
                                     bool bAdd_);
    // Whether the dispatcher serves, as the serving checks of one operation read it.
    class _Serving;
    // The layered delivery once the serving pre-check passed: every step as the classes and
    // the message have it.
    [[nodiscard]] bool DispatchLayered(nanobind::handle self_, const _MsgInTransit& msg_, bool bSendableRead_, _Serving& serving_);
    // DispatchServed with its serving judged here, on the same reading of the class as its
    // answer whether it keeps _DispatchMessage: with bKeptOnly_, none, nothing done, where it
    // does not. The sender's entry comes here with no call between.
    [[nodiscard]] std::optional<bool> DispatchJudged(nanobind::handle self_, const _MsgInTransit& msg_, bool bSendableRead_,
                                                     bool bKeptOnly_);
    // The layered delivery the one walk of DispatchJudged turns to where it leaves the usual
    // way, from what it did: its dump (dump_, else record_'s face, made now) and its look-up.
    [[nodiscard]] std::unique_ptr<_Delivery> DispatchTurned(nanobind::handle self_, const _MsgInTransit& msg_, _Serving& serving_,
                                                            std::optional<nanobind::object>& dump_, const _XMsgWireRef& record_,
                                                            std::shared_ptr<_DispatchTarget> unasked_, _DispTargets all_);
    // One serving test (running, the gate open) for an operation that asks once.
    [[nodiscard]] bool _IsStillServing(nanobind::handle self_) const;

    // The dispatcher's own driving task, and its class's answers for the members a send
    // reads in C++ while the class keeps them: one judgement per class version serves the
    // sender's hand-over and the serving checks alike.
    const _RblFieldTask ownTask_;
    enum _EKeptMember : unsigned { eKeptDispatch, eKeptCease, eKeptIsRunning, eKept_isRunning };
    static constexpr const char* kKeptMembers[] = {"_DispatchMessage", "_isInLcCeaseMode", "isRunning", "_isRunning"};
    static constexpr std::uint64_t kServingMembers = 1U << eKeptCease | 1U << eKeptIsRunning | 1U << eKept_isRunning;
    static constexpr std::uint64_t kServedMembers = kServingMembers | 1U << eKeptDispatch;
    const _RblKeptMembers kept_{kKeptMembers};

    // The two mutexes, made by the first set-up and kept as long as the dispatcher, so that
    // an operation reads one without counting a reference: the clean-up only withdraws
    // them (null) and invalidates them, and a holder that read one before finds it refusing.
    std::once_flag mutexesMade_;
    std::shared_ptr<_Mutex> maKept_;  // written once, under mutexesMade_
    std::shared_ptr<_Mutex> mdKept_;  // written once, under mutexesMade_
    // Read once per operation; null once released. Only the clean-up holds both, md_ after ma_.
    std::atomic<_Mutex*> ma_{nullptr};
    std::atomic<_Mutex*> md_ VELMOR_ACQUIRED_AFTER(ma_){nullptr};
    // Changed under ma_ (set up, emptied by the clean-up); a delivery reads its plain pointer,
    // the registry kept until the dispatcher goes, answering as cleaned up after its clean-up.
    // The cycle's pruning and a delivery's look-up by the receiver's key read it alone.
    _KeptShared<_DispatchRegistry> tr_;
    std::shared_ptr<_FwFifo> iq_ VELMOR_GUARDED_BY(md_);
    std::optional<std::vector<long long>> p_ VELMOR_GUARDED_BY(md_);
    std::shared_ptr<_DeliveryRetryMap> iam_ VELMOR_GUARDED_BY(md_);
    // Whether iq_ holds items: written under md_ by whoever fills or drains it; read by
    // the cycle's thread alone, without md_, to decide whether it may rest.
    std::atomic<bool> backLogged_{false};
};

// The Python classes _SvcDispatcher (with its nested _DeliveryRetryMap and
// _DispBackLogItem) on m_.
// A dump kept for several receivers as an immutable byte string: a plain application
// message's record is handed on as it is.
[[nodiscard]] nanobind::object _DispPlainBytes(nanobind::handle data_);

void _BindSvcDispatcher(nanobind::module_& m_);
// Uninstalls self_ when it is the installed singleton, releasing its task profile.
void _ReleaseDispatcherSingleton(nanobind::handle self_);
// The Python face of a back-log item (a new one when it has none).
[[nodiscard]] nanobind::object _DispBackLogItemFace(const std::shared_ptr<_DispBackLogItem>& item_);

}  // namespace velmor
