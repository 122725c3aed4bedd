// The dispatcher's registry, delivery, rebuilding of received messages and clean-up.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcdisp.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_intake.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_serdes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgwire.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routefilter_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routeregistry.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routeregistry_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelope_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/owed_wakes.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <algorithm>
#include <span>
#include <utility>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

constexpr const char* kDispApiModule = "velmorrte.api";

_PyProcessRef dispEnvelopeIface;
_PyProcessRef dispPayloadIface;

h DispEnvelopeInterface() {
    return dispEnvelopeIface.GetOrBind([] { return nb::module_::import_(modpath::iffwenvelope).attr("_IFwEnvelope"); });
}

h DispPayloadInterface() {
    return dispPayloadIface.GetOrBind([] { return nb::module_::import_(kDispApiModule).attr("IPayload"); });
}

// A dispatcher mutex taken for a scope, when it could be taken: a mutex released
// meanwhile is not held, and its holder answers as the released dispatcher does.
class _DispHold {
public:
    explicit _DispHold(_Mutex* mtx_) : mtx_(mtx_), held_(mtx_ != nullptr && mtx_->Take()) {}
    ~_DispHold() {
        if (held_ && mtx_->_isValid())
            (void)mtx_->_Give();  // a mutex released meanwhile is not given back
    }
    _DispHold(const _DispHold&) = delete;
    _DispHold& operator=(const _DispHold&) = delete;
    [[nodiscard]] bool held() const noexcept { return held_; }

private:
    _Mutex* const mtx_;  // the dispatcher keeps it
    bool held_;
};

// A dispatcher mutex held by its own lock alone, without the take's record of its holder
// and count, which nothing asks of the dispatcher's mutexes: for the usual delivery's
// look-up and serve. A mutex released meanwhile is not held, and its holder answers as
// the released dispatcher does.
class _DispLockHold {
public:
    // Valid is asked holding: a clean-up before the take runs it unheld.
    explicit _DispLockHold(const _Mutex* mtx_) : lock_(mtx_), held_(mtx_ != nullptr && mtx_->_isValid()) {}
    [[nodiscard]] bool held() const noexcept { return held_; }

private:
    const _MutexLockHold lock_;
    const bool held_;
};

nb::object CallbackFaceOf(const _DispatchTarget& target_) {
    const std::shared_ptr<_FwInvocable> cb = target_._dispatchCallback();
    return cb ? _FaceOf(cb, _FwInvocableClass()) : nb::none();
}

// The target's callback as a push hands it on. The usual target has none: None is handed
// as it is, no count of it taken and dropped, no call made.
class DispCallbackArg {
public:
    explicit DispCallbackArg(const _DispatchTarget& target_) {
        if (target_._hasCallback())
            face_.emplace(CallbackFaceOf(target_));
    }
    [[nodiscard]] PyObject* ptr() const noexcept { return face_ && face_->is_valid() ? face_->ptr() : Py_None; }

private:
    std::optional<nb::object> face_;
};

_DispReport DispError(_EFwErrorCode code_, std::string text_) {
    return {_DispReport::_EKind::eError, code_, std::move(text_)};
}

_DispReport DispWarning(std::string text_) {
    return {_DispReport::_EKind::eWarning, std::nullopt, std::move(text_)};
}

// An application message of the runtime's own class whose payload's object is not made
// yet: it travels as its record, its payload written from its container (the walk of
// DispatchServed).
bool DispTravelsAsRecord(const _MsgInTransit& msg_) {
    const std::shared_ptr<_XMsgCoreImpl>& xmsg = msg_.plain().xmsg();
    return xmsg && xmsg->_unfacedCargo();
}

// Valid and not internal: an application message's header is read once for both and for
// the rest of the send.
bool DispPlainIsSendable(const _MsgInTransit& msg_) {
    const _PlainMsg& plain = msg_.plain();
    if (plain.xmsg()) {
        const std::shared_ptr<const _FwEnvelopeHeaderFields>& fields = msg_.HeaderFields();
        return fields && !_IsInternalMsgOf(*fields);
    }
    return plain.env().isValid() && !plain.env().isInternalMsg();
}

bool DispHolds(const std::vector<long long>& ids_, long long id_) {
    return std::find(ids_.begin(), ids_.end(), id_) != ids_.end();
}

// The message dump: a plain application message travels as its record; the rest as the
// host pickles it.
nb::object DispDumpOf(const _MsgInTransit& msg_, h carried_, const std::shared_ptr<_FwCargo>& cargo_) {
    const _PlainMsg& plain = msg_.plain();
    if (const std::shared_ptr<_XMsgCoreImpl>& xmsg = plain.xmsg()) {
        nb::object wire = _XMsgWireOf(*xmsg, msg_.HeaderFields(), carried_, cargo_);
        return wire.is_valid() ? wire : _SerDes::SerializeObject(msg_.Face(), true);
    }
    const bool fw = plain ? plain.env().isFwMsg() : _PyTruth(msg_.Face().attr("isFwMsg"));
    return fw ? _SerializeFwMsg(msg_.Face()) : _SerDes::SerializeObject(msg_.Face(), true);
}

}  // namespace

nb::object _DispPlainBytes(nb::handle data_) {
    if (data_.is_none() || PyBytes_CheckExact(data_.ptr()) || _IsXMsgWire(data_))
        return nb::borrow(data_);
    return _PyChecked(PyBytes_FromObject(data_.ptr()));
}

_SvcDispatcher::_EPushEnd _SvcDispatcher::_Push(const _IDispAgent& agent_, const _DispPushedMsg& msg_, h msgDump_, h pld_,
                                                h bCustom_, h des_, const _DispatchTarget& target_) {
    const DispCallbackArg callback(target_);
    return agent_._PushMessage({msg_, msgDump_.ptr(), pld_.ptr(), bCustom_.ptr(), des_.ptr(), callback.ptr()});
}

_IDispAgent::_Served _SvcDispatcher::_Serve(const _DispPushedMsg& msg_, h msgDump_, h pld_, h bCustom_, h des_,
                                            const _DispatchTarget& target_, const std::vector<long long>& held_) {
    const DispCallbackArg callback(target_);
    return target_._ServeMessage({msg_, msgDump_.ptr(), pld_.ptr(), bCustom_.ptr(), des_.ptr(), callback.ptr()}, held_);
}

// The dispatcher's class is judged once for the operation: while it keeps the runtime's
// cease and running members (none shadowed), a check reads its driving task's C++ part,
// and a later check asks the class again only when its version or the face's class
// changed (Python code may run between the checks of a delivery). The driving task is
// found by the first check and its phase word read at each; the run gate is read once,
// its state at each check.
class _SvcDispatcher::_Serving {
public:
    _Serving(const _SvcDispatcher& disp_, h self_) : disp_(disp_), self_(self_) { Judge(); }
    // Judged with a sender's question whether the class keeps _DispatchMessage, which
    // bKeepsDispatch_ answers: the usual class answers both from one reading of its bits.
    _Serving(const _SvcDispatcher& disp_, h self_, bool& bKeepsDispatch_) : disp_(disp_), self_(self_) {
        ReadType();
        plain_ = disp_.kept_.KeepsAll(self_, kServedMembers);
        bKeepsDispatch_ = plain_ || disp_.kept_.Keeps(self_, eKeptDispatch);
        if (!plain_)
            plain_ = disp_.kept_.KeepsAll(self_, kServingMembers);
    }

    // The pre-check of a delivery: valid, not in lifecycle cease mode, and serving. With
    // bDefer_, where the words read are the kept part's own (C++ alone), the running and
    // gate reads are left to the first Still(), the walk's under md_: nothing it does before
    // can change them or be seen, so that one reading answers for the pre-check too.
    [[nodiscard]] bool Begins(bool bDefer_ = false) {
        if (disp_._isInvalid())
            return false;
        if (plain_ ? PlainCeases() : CeasesAsked())
            return false;
        if (bDefer_ && plain_ && Part() != nullptr) {
            owed_ = true;
            return true;
        }
        return Running() && GateOpen();
    }

    // Running and the gate open, each read anew; Refused() then says whether this was the
    // deferred pre-check's reading and it failed.
    [[nodiscard]] bool Still() {
        Rejudge();
        const bool still = Running() && GateOpen();
        refused_ = owed_ && !still;
        owed_ = false;
        return still;
    }
    // Whether a pre-check's reads are left to the next Still().
    [[nodiscard]] bool Owes() const noexcept { return owed_; }
    [[nodiscard]] bool Refused() const noexcept { return refused_; }
    // The deferred pre-check's reading where the walk turns off before its Still(): false
    // when it fails.
    [[nodiscard]] bool Settled() { return !owed_ || Still(); }

private:
    // Before the judgement: a class changed meanwhile is judged again at the next check.
    void ReadType() {
        type_ = Py_TYPE(self_.ptr());
        tag_ = __atomic_load_n(&type_->tp_version_tag, __ATOMIC_ACQUIRE);
    }
    void Judge() {
        ReadType();
        plain_ = disp_.kept_.KeepsAll(self_, kServingMembers);
    }
    void Rejudge() {
        if (tag_ == 0 || Py_TYPE(self_.ptr()) != type_ || __atomic_load_n(&type_->tp_version_tag, __ATOMIC_ACQUIRE) != tag_)
            Judge();
    }

    const _RblTaskView& Task() {
        if (!task_)
            task_.emplace(disp_.ownTask_.View(self_));
        return *task_;
    }

    // The layered reading: each member as the class has it.
    bool CeasesAsked() {
        if (disp_.kept_.Keeps(self_, eKeptCease))
            return Task().InLcCeaseMode();
        return _PyTruth(self_.attr("_isInLcCeaseMode"));
    }
    bool Running() { return plain_ ? PlainRunning() : RunningAsked(); }

    // The plain reading: the lifecycle's words of the driving task's C++ part, read directly
    // at each check. The part is found by the first check and kept by ownTask_ for the
    // dispatcher's life; a task it does not keep so is read through its view.
    _AbsCoreTask* Part() {
        if (!partFound_) {
            part_ = disp_.ownTask_.KeptPart(self_);
            partFound_ = true;
        }
        return part_;
    }
    bool PlainCeases() {
        const _AbsCoreTask* const part = Part();
        return part != nullptr ? part->ceaseTLBState() != _ELcCeaseTLBState::eNone : Task().InLcCeaseMode();
    }
    bool PlainRunning() {
        _AbsCoreTask* const part = Part();
        if (part == nullptr)
            return Task().IsNow(_ERblTaskPredicate::eIsRunning);
        return _RblPartPhase(*part).Is(_ERblTaskPredicate::eIsRunning);
    }
    bool RunningAsked() {
        if (disp_.kept_.Keeps(self_, eKeptIsRunning) && disp_.kept_.Keeps(self_, eKept_isRunning))
            return Task().IsNow(_ERblTaskPredicate::eIsRunning);
        return _PyTruth(self_.attr("isRunning"));
    }

    // Not engaged, or released.
    bool GateOpen() {
        if (gate_ == nullptr)
            gate_ = disp_._fwSSMRef();
        return !(gate_ && gate_->hpDrsAA());
    }

    const _SvcDispatcher& disp_;
    const h self_;
    PyTypeObject* type_ = nullptr;
    unsigned int tag_ = 0;  // the version of type_ that plain_ was judged for
    bool plain_ = false;
    std::optional<_RblTaskView> task_;  // the driving task, found at the first check that reads it
    _AbsCoreTask* part_ = nullptr;      // its C++ part as ownTask_ keeps it (null: read through task_)
    bool partFound_ = false;
    bool owed_ = false;     // the pre-check's running and gate reads wait for the next Still()
    bool refused_ = false;  // that Still() found them failing
    const _HCDRS* gate_ = nullptr;      // the run gate, set once with the service, which keeps it
};

bool _SvcDispatcher::_IsStillServing(h self_) const {
    return _Serving(*this, self_).Still();
}

void _SvcDispatcher::_SetUpDispatcher() {
    std::call_once(mutexesMade_, [this] {
        maKept_ = _Mutex::Create();
        mdKept_ = _Mutex::Create();
    });
    ma_.store(maKept_.get(), std::memory_order_release);
    md_.store(mdKept_.get(), std::memory_order_release);
    const _DispHold hold(md_.load(std::memory_order_acquire));
    p_.emplace();
    iq_ = _FwFifo::CreateInstance(nb::int_(_FwFifo::GetFiniteQueueDefaultSize()));
    tr_.store(std::make_shared<_DispatchRegistry>(true));
    iam_ = std::make_shared<_DeliveryRetryMap>(kIrrespThreshold);
}

long long _SvcDispatcher::_numRegisterations(h self_) {
    if (_isInvalid() || !_IsStillServing(self_))
        return 0;
    const _DispHold hold(ma_.load(std::memory_order_acquire));
    const std::shared_ptr<_DispatchRegistry> tr = tr_.load();
    return hold.held() && tr ? static_cast<long long>(tr->_regSize()) : 0;
}

bool _SvcDispatcher::_ChangeAgentDispatchFilter(h self_, h routeFilter_, h dispAgent_, h callback_, bool bAdd_) {
    if (_isInvalid() || !_IsStillServing(self_))
        return false;
    const std::shared_ptr<_DispatchFilter> filter = _DispatchFilterOf(routeFilter_);
    if (!filter || !filter->isValid())
        return false;
    return _ChangeFilter(filter, _DispAgentOf(dispAgent_), _DispatchCallbackArgOf(callback_), bAdd_);
}

bool _SvcDispatcher::_ChangeAgentDispatchFilter(h self_, const std::shared_ptr<_DispatchFilter>& routeFilter_,
                                                const std::shared_ptr<_IDispAgent>& dispAgent_,
                                                const _DispatchCallbackArg& callback_, bool bAdd_) {
    if (_isInvalid() || !_IsStillServing(self_) || !routeFilter_ || !routeFilter_->isValid())
        return false;
    return _ChangeFilter(routeFilter_, dispAgent_, callback_, bAdd_);
}

bool _SvcDispatcher::_ChangeFilter(const std::shared_ptr<_DispatchFilter>& routeFilter_,
                                   const std::shared_ptr<_IDispAgent>& dispAgent_, const _DispatchCallbackArg& callback_,
                                   bool bAdd_) {
    const _DispHold hold(ma_.load(std::memory_order_acquire));
    const std::shared_ptr<_DispatchRegistry> tr = tr_.load();
    if (!hold.held() || !tr)
        return false;
    if (!bAdd_)
        return tr->_EraseDispatchFilter(routeFilter_, dispAgent_, callback_);
    // The cards of receivers whose runnables were cleaned up since go with the next
    // registration too: the cycle that drops them rests while the dispatcher is idle, and
    // each card kept its ended task's runnable and driver. Only those cards are asked, so
    // that a start costs the same among any number of registered tasks.
    tr->_DropEndedTargets();
    return tr->_InsertDispatchFilter(routeFilter_, dispAgent_, callback_);
}

// ---- Delivery on the sender's thread.

class _SvcDispatcher::_Delivery {
public:
    // serving_: the dispatcher's serving as the pre-check read it.
    _Delivery(_SvcDispatcher& disp_, h self_, const _MsgInTransit& msg_, _Serving& serving_)
        : disp_(disp_), self_(self_), msg_(msg_), plain_(msg_.plain()), serving_(serving_) {}

    // The payload's mode: taken apart from the message where it asks for it. False
    // (reported where the rules say) ends the delivery with the message unchanged.
    [[nodiscard]] bool PreparePayload() {
        // A plain payload whose object is not made yet is marshaled: it travels inside the
        // dump, written from its container.
        if (plain_.xmsg() && plain_.xmsg()->_unfacedCargo())
            return true;
        payload_ = plain_ ? plain_.PayloadObject() : nb::object(msg_.Face().attr("payload"));
        cargo_ = plain_ ? plain_.PlainCargo(payload_) : nullptr;
        const std::shared_ptr<_FwCargo>& cargo = cargo_;
        if (payload_.is_none() || !(cargo ? cargo->isMarshalingRequired() : _PyTruth(payload_.attr("isMarshalingRequired")))) {
            pld_ = payload_;
            custom_ = payload_.is_none() ? nb::none() : nb::object(nb::bool_(false));
        } else if (!cargo && _PyTruth(payload_.attr("isCustomMarshalingRequired"))) {
            if (!_FwSSCommon::_IsCustomPayloadSerDesEnabled())
                return false;
            if (!SerializeCustom())
                return false;
            custom_ = nb::bool_(true);
        } else {
            carried_ = payload_;    // travels inside the message dump
            payload_ = nb::none();
        }
        if (!pld_.is_none())
            (void)AttachPayload(nb::none());
        detached_ = !pld_.is_none();
        return true;
    }

    [[nodiscard]] bool Run() {
        dump_ = Dump();
        if (dump_.is_none())
            return false;
        if (!plain_)
            (void)Header();
        if (!LookUpTargets())
            return false;
        return DeliverLookedUp();
    }

    // The delivery of a plain walk's dump and look-up (DispatchServed), which goes on from
    // there as Run would.
    void Adopt(nb::object dump_, std::shared_ptr<_DispatchTarget> unasked_, _DispTargets all_) {
        this->dump_ = std::move(dump_);
        this->unasked_ = std::move(unasked_);
        targets_ = std::move(all_);
    }

    // Whether the look-up found a target; else the report that none matches.
    [[nodiscard]] bool Found() {
        if (unasked_ || !targets_.empty())
            return true;
        _LogDispReports({NoTargetsReport()});
        return false;
    }

    // Under md_ from here on, the reports once it is given back.
    [[nodiscard]] bool DeliverLookedUp() {
        bool res = false;
        {
            const _DispHold hold(disp_.md_.load(std::memory_order_acquire));
            res = DeliverFound(hold.held());
        }
        Report();
        return res;
    }

    // Under md_ when bHeld_: the pushes, then the back log of what is pending.
    [[nodiscard]] bool DeliverFound(bool bHeld_) {
        if (bHeld_ && disp_.iq_ && disp_.p_ && disp_.iam_)
            return Deliver();
        (void)UnaskedIsNone(*Targets().front());  // released meanwhile: reported as the look-up would have
        return false;
    }

    // What the delivery found to report, once md_ is given back.
    void Report() { _LogDispReports(reports_); }

    // Gives the sender's message its payload back.
    void Reattach() {
        if (detached_)
            (void)AttachPayload(payload_);
        detached_ = false;
    }

private:
    nb::object Dump() { return DispDumpOf(msg_, carried_, cargo_); }

    nb::object AttachPayload(h payload_) {
        if (const std::shared_ptr<_XMsgCoreImpl>& xmsg = plain_.xmsg())
            return xmsg->AttachPayloadObject(payload_);
        _MakeOwedWakes();  // after the pushes: a message of another class answers in its Python code
        return msg_.Face().attr("AttachPayload")(payload_);
    }

    // The header's face; for a plain message made only when a report names it.
    nb::object Header() {
        if (header_.is_none())
            header_ = plain_ ? plain_.HeaderFace() : nb::object(msg_.Face().attr("header"));
        return header_;
    }

    // The message's unique id; for a report or the back log only.
    nb::object UniqueID() const { return plain_ ? plain_.UniqueID() : nb::object(msg_.Face().attr("uniqueID")); }

    // Names the receivers that lose the message: its id and its header's face are made
    // only then, not for every delivery.
    void WarnLost(const std::vector<long long>& receivers_, std::optional<long long> refusedInRow_ = std::nullopt) {
        if (!receivers_.empty())
            _DispWarnLost(reports_, receivers_, UniqueID(), Header(), refusedInRow_);
    }

    // Receivers that refused as many pushes in a row as make them irresponsive.
    void WarnDropped() { WarnLost(dropped_, kIrrespThreshold); }

    bool SerializeCustom() {
        try {
            const nb::handle cls = payload_.type();
            const nb::object ser = cls.attr("SerializePayload");
            des_ = cls.attr("DeserializePayload");
            pld_ = ser(payload_);
        } catch (nb::python_error& e) {
            const nb::object xcp = nb::borrow(e.value());
            logapi::_LogErrorEC(_EFwErrorCode::UE_00059,
                                _DispText(_EFwPhraseID::eLogMsg_SvcDispatcher_TID_007, {Header(), xcp}));
            pld_ = nb::none();
            return false;
        }
        if (PyBytes_Check(pld_.ptr()))
            return true;
        pld_ = nb::none();
        logapi::_LogErrorEC(_EFwErrorCode::UE_00060, _DispText(_EFwPhraseID::eLogMsg_SvcDispatcher_TID_008, {Header()}));
        return false;
    }

    bool LookUpTargets() {
        // An application message's header is the one the send read its fields of.
        const std::shared_ptr<const _FwEnvelopeHeaderFields>& fields = msg_.HeaderFields();
        const std::shared_ptr<_IFwEnvelopeHeader> hdr =
            plain_.xmsg() ? nullptr : plain_ ? plain_.env().header() : _EnvelopeHeaderOf(header_);
        {
            const _DispLockHold hold(disp_.ma_.load(std::memory_order_acquire));
            _DispatchRegistry* const tr = disp_.tr_.get();
            if (!hold.held() || !tr)
                return false;
            if (!plain_.xmsg()) {
                targets_ = tr->_GetAllDispatchTargets(hdr.get());
            } else if (fields) {
                _DispatchRegistry::_TargetsFound found = tr->_FindDispatchTargets(_DispatchHeaderView::OfAppFields(*fields));
                unasked_ = std::move(found.unasked);
                targets_ = std::move(found.all);
            } else {
                targets_ = tr->_GetAllDispatchTargets(_DispatchHeaderView{});
            }
        }
        return Found();
    }

    _DispReport NoTargetsReport() {
        return DispError(_EFwErrorCode::UE_00061, _DispText(_EFwPhraseID::eLogMsg_SvcDispatcher_TID_001, {Header()}));
    }

    // Whether the one target the registry answered without its validity turns out to be
    // none: the delivery then ends as the look-up that found no target does.
    bool UnaskedIsNone(const _DispatchTarget& target_) {
        if (unasked_.get() != &target_ || target_.isValid())
            return false;
        reports_.push_back(NoTargetsReport());
        return true;
    }

    // The targets looked up: the one answered by its key, or the list.
    std::span<const std::shared_ptr<_DispatchTarget>> Targets() const {
        if (unasked_)
            return {&unasked_, 1};
        return targets_;
    }

    // Under md_: pushes, then the back log of what is pending.
    bool Deliver() {
        const std::span<const std::shared_ptr<_DispatchTarget>> targets = Targets();
        const bool several = targets.size() > 1;
        const nb::object dump = several ? _DispPlainBytes(dump_) : dump_;
        const nb::object pld = several && _PyTruth(custom_) ? _DispPlainBytes(pld_) : pld_;
        std::size_t handled = 0;
        for (const std::shared_ptr<_DispatchTarget>& target : targets) {
            if (!StillServing())
                return Stopped(handled);
            ++handled;
            if (!Serve(target, dump, pld))
                return Stopped(handled);
        }
        return Finish();
    }

    // False when the dispatcher stopped serving right after the push.
    bool Serve(const std::shared_ptr<_DispatchTarget>& target_, h dump_, h pld_) {
        const _IDispAgent* agent = target_->_agentOf();  // targets_ holds the target
        // The target's validity, whether its agent operates and the push are one serving by
        // the agent: nothing between the questions could change their answers, so a target
        // that does not operate has no task id, and a receiver whose messages wait in the
        // back log is pushed nothing (it is pended behind them).
        const _IDispAgent::_Served served =
            agent != nullptr ? _Serve(msg_, dump_, pld_, custom_, des_, *target_, *disp_.p_) : _IDispAgent::_Served{};
        return Outcome(target_, agent, served);
    }

public:
    // The steps after a serving, public for the plain walk that turns off the usual way there.
    // What the target's serving by agent_ (its agent, null for none) comes to; false when
    // the dispatcher stopped serving right after the push.
    bool Outcome(const std::shared_ptr<_DispatchTarget>& target_, const _IDispAgent* agent_, const _IDispAgent::_Served& served_) {
        const std::optional<long long>& tid = served_.tid;
        if (!tid && UnaskedIsNone(*target_))
            return true;
        if (!tid) {
            reports_.push_back(
                DispError(_EFwErrorCode::UE_00150, _DispText(_EFwPhraseID::eLogMsg_SvcDispatcher_TID_005, {Header(), UniqueID()})));
            return true;
        }
        if (!served_.end) {
            Pend(target_, *tid, disp_.iam_->_IsThresholdReached(tid) ? 2 : 0);
            return true;
        }
        return Ended(target_, *agent_, *tid, *served_.end, StillServing());
    }

    // The end of a push to agent_ for task tid_, bServing_ the stop check right after it;
    // false when the dispatcher stopped serving.
    bool Ended(const std::shared_ptr<_DispatchTarget>& target_, const _IDispAgent& agent_, long long tid_, _EPushEnd end_,
               bool bServing_) {
        if (!bServing_) {
            pushed_ = pushed_ || end_ == _EPushEnd::eOK;
            return false;
        }
        _DeliveryRetryMap& iam = *disp_.iam_;
        if (end_ == _EPushEnd::eAbort || (end_ == _EPushEnd::eNOK && !agent_._isOperating())) {
            (void)iam._UpdateMap(tid_, true, &reports_);
            reports_.push_back(DispError(_EFwErrorCode::UE_00152,
                                         _DispText(_EFwPhraseID::eLogMsg_SvcDispatcher_TID_013, {nb::int_(tid_), Header(), UniqueID()})));
        } else if (end_ == _EPushEnd::eNOK) {
            if (iam._UpdateMap(tid_, true, &reports_))
                dropped_.push_back(tid_);  // irresponsive: the message is lost for it
            else
                Pend(target_, tid_, 1);
        } else {
            pushed_ = true;
            iam._RemoveTask(tid_);
        }
        return true;
    }

    // After the last target: the back log, then the receivers that lose the message named;
    // a send refused as a whole names no message, since its sender never got the id.
    bool Finish() {
        if (!BackLog() && !pushed_)
            return false;
        WarnDropped();
        return true;
    }

    // The serving test under md_, on the pre-check's reading (a clean-up meanwhile, which
    // drops the driving task, leaves no md_ to take).
    bool StillServing() { return serving_.Still(); }

    void Pend(const std::shared_ptr<_DispatchTarget>& target_, long long tid_, long long count_) {
        pending_.push_back(target_);
        seed_.emplace_back(tid_, count_);
    }

    // The dispatcher stopped serving: the targets not served lose the message, named, once
    // a receiver took it; before that the send is refused as a whole, its id never given out.
    bool Stopped(std::size_t handled_) {
        const std::span<const std::shared_ptr<_DispatchTarget>> targets = Targets();
        if (handled_ == 0 && UnaskedIsNone(*targets.front()))
            return false;
        if (!pushed_)
            return false;
        std::vector<long long> notPushed;
        for (const std::shared_ptr<_DispatchTarget>& t : pending_)
            if (const std::optional<long long> tid = _DispTargetTaskID(*t))
                notPushed.push_back(*tid);
        for (std::size_t i = handled_; i < targets.size(); ++i)
            if (const std::optional<long long> tid = _DispTargetTaskID(*targets[i]))
                notPushed.push_back(*tid);
        WarnDropped();
        WarnLost(notPushed);
        return true;
    }

    bool BackLog() {
        if (pending_.empty())
            return false;
        std::vector<long long> ids;
        for (const auto& [tid, count] : seed_)
            ids.push_back(tid);
        const nb::object des = _PyTruth(custom_) ? des_ : nb::none();
        auto item = std::make_shared<_DispBackLogItem>(plain_ ? msg_._plainIsVmoMsg() : _PyTruth(msg_.Face().attr("isVmoMsg")),
                                                       nb::cast<long long>(UniqueID()),
                                                       dump_, pending_, seed_, pld_, custom_, des);
        if (!disp_.iq_->PushNowait(_DispBackLogItemFace(item))) {
            item->CleanUp();
            if (pushed_)
                WarnLost(ids);  // accepted by the receivers it reached: lost for the others
            else
                reports_.push_back(DispWarning(_DispText(_EFwPhraseID::eLogMsg_SvcDispatcher_TID_003,
                                                         {nb::int_(disp_.iq_->qsize().value_or(0)),
                                                          nb::str(_JoinTaskIDs(ids).c_str()), Header()})));
            return false;
        }
        for (const long long tid : ids)
            if (!DispHolds(*disp_.p_, tid))
                disp_.p_->push_back(tid);
        disp_.backLogged_.store(true, std::memory_order_release);
        disp_._WakeCycle();
        return true;
    }

private:
    _SvcDispatcher& disp_;
    h self_;
    const _MsgInTransit& msg_;
    const _PlainMsg& plain_;  // msg_ read in C++ when it is of exactly one of the two message classes
    nb::object payload_ = nb::none();  // the payload taken off the message, to give back
    nb::object pld_ = nb::none();      // what the receivers are handed as payload value
    nb::object custom_ = nb::none();
    nb::object des_ = nb::none();
    nb::object dump_ = nb::none();
    nb::object header_ = nb::none();
    nb::object carried_;                // the payload that travels inside the dump, with its plain container
    std::shared_ptr<_FwCargo> cargo_;
    _Serving& serving_;
    bool detached_ = false;
    bool pushed_ = false;
    // The one target the registry answered by the receiver's key without asking its
    // validity (its serve asks it), else the list in targets_.
    std::shared_ptr<_DispatchTarget> unasked_;
    _DispTargets targets_;
    _DispTargets pending_;
    _DispRetryCounts seed_;
    std::vector<long long> dropped_;
    _DispReports reports_;
};

// The usual delivery as one walk: an application message of the runtime's own class whose
// payload travels inside its dump (nothing is detached, so nothing is given back), to the
// one receiver the registry finds by the header's receiver, of an agent that serves in one
// reading. Its checks and steps are the layered delivery's, in its order and on the same
// readings; what that delivery keeps for many targets, the back log and its reports is made
// only where the walk turns off the usual way, from where the layered delivery takes what
// was done and ends as it would have.
bool _SvcDispatcher::DispatchServed(h self_, const _MsgInTransit& msg_, bool bSendableRead_) {
    return *DispatchJudged(self_, msg_, bSendableRead_, false);
}

std::optional<bool> _SvcDispatcher::DispatchJudged(h self_, const _MsgInTransit& msg_, bool bSendableRead_, bool bKeptOnly_) {
    bool keeps = false;
    _Serving serving(*this, self_, keeps);
    if (bKeptOnly_ && !keeps)
        return std::nullopt;
    const auto refused = [] {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00063);
        return false;
    };
    // The walk's own reads up to the serve are C++ alone: its pre-check's running and gate
    // reads are the stop check's under md_.
    const bool walk = DispTravelsAsRecord(msg_) && (bSendableRead_ || DispPlainIsSendable(msg_));
    if (!serving.Begins(walk))
        return refused();
    if (!walk)
        return DispatchLayered(self_, msg_, bSendableRead_, serving);
    // The record travels as a C++ hold down to the receiver's item; its face is made only
    // where the walk turns off the usual way or an agent asks for the dump as an object.
    const _XMsgWireRef record = _XMsgWireRecordOf(*msg_.plain().xmsg(), msg_.HeaderFields());
    std::optional<nb::object> dump;  // none while the record travels without its face
    if (!record && !serving.Settled())
        return refused();  // the dump of another kind may run Python
    if (!record && dump.emplace(DispDumpOf(msg_, h(), nullptr)).is_none())
        return false;
    // The receiver's one card by its key, under the registry's own lock alone, as the cycle's
    // pruning reads it: the registry stays kept for the dispatcher's life and answers none
    // once cleaned up. The registry's whole answer only where that is not all it would
    // answer, asked under ma_ and made on the heap then.
    const _DispatchHeaderView header = _DispatchHeaderView::OfAppFields(*msg_.HeaderFields());
    _DispatchRegistry* const registry = tr_.get();
    std::shared_ptr<_DispatchTarget> unasked = registry != nullptr ? registry->_ReceiverTarget(header) : nullptr;
    std::unique_ptr<_DispatchRegistry::_TargetsFound> found;
    if (!unasked) {
        bool released = false;
        {
            const _DispLockHold hold(ma_.load(std::memory_order_acquire));
            _DispatchRegistry* const tr = tr_.get();
            if (!hold.held() || !tr) {
                released = true;
            } else {
                found = std::make_unique<_DispatchRegistry::_TargetsFound>(tr->_FindDispatchTargets(header));
                unasked = found->unasked;
            }
        }
        if (released)
            return serving.Settled() ? false : refused();
    }
    // The usual way sets up none of the layered delivery's state: it is made where the walk
    // turns off, from what the walk did so far.
    std::unique_ptr<_Delivery> layered;
    if (!unasked) {
        if (!serving.Settled())
            return refused();
        layered = DispatchTurned(self_, msg_, serving, dump, record, nullptr, found ? std::move(found->all) : _DispTargets());
        return layered->Found() && layered->DeliverLookedUp();
    }
    const _DispatchTarget& target = *unasked;
    bool res = false;
    {
        const _DispLockHold hold(md_.load(std::memory_order_acquire));
        const bool ready = hold.held() && iq_ && p_ && iam_;
        const bool open = (ready || serving.Owes()) && serving.Still();
        const _IDispAgent* agent = nullptr;
        _IDispAgent::_Served served;
        bool still = false;
        bool usual = false;
        if (!serving.Refused() && ready && open) {
            agent = target._agentOf();  // unasked holds the target
            const DispCallbackArg callback(target);
            if (agent != nullptr)
                served = target._ServeMessage({msg_, dump ? dump->ptr() : nullptr, Py_None, Py_None, Py_None, callback.ptr(), record ? &record : nullptr}, *p_);
            // The stop check after the push is the one before it where nothing but C++ ran
            // between: another thread's stop is then seen as if made after the push.
            still = served.tid && served.end && (served.bRanNoPython || serving.Still());
            usual = still && *served.end == _EPushEnd::eOK;
            if (usual) {
                iam_->_RemoveTask(served.tid);
                res = true;
            }
        }
        // The layered delivery goes on where the walk left the usual way; a deferred pre-check
        // that failed here refuses the send below, once md_ is given back.
        if (!usual && !serving.Refused()) {
            layered = DispatchTurned(self_, msg_, serving, dump, record, unasked, _DispTargets());
            _Delivery& delivery = *layered;
            if (!ready)
                res = delivery.DeliverFound(hold.held());
            else if (!open)
                res = delivery.Stopped(0);
            else if (!served.tid || !served.end)
                res = delivery.Outcome(unasked, agent, served) ? delivery.Finish() : delivery.Stopped(1);
            else
                res = delivery.Ended(unasked, *agent, *served.tid, *served.end, still) ? delivery.Finish() : delivery.Stopped(1);
        }
    }
    if (serving.Refused())
        return refused();
    if (layered)
        layered->Report();
    return res;
}

std::unique_ptr<_SvcDispatcher::_Delivery> _SvcDispatcher::DispatchTurned(h self_, const _MsgInTransit& msg_, _Serving& serving_,
                                                                         std::optional<nb::object>& dump_, const _XMsgWireRef& record_,
                                                                         std::shared_ptr<_DispatchTarget> unasked_, _DispTargets all_) {
    if (!dump_)
        dump_.emplace(_XMsgWireFace(record_));
    auto delivery = std::make_unique<_Delivery>(*this, self_, msg_, serving_);
    delivery->Adopt(*dump_, std::move(unasked_), std::move(all_));
    return delivery;
}

bool _SvcDispatcher::_DispatchMessage(h self_, h msg_) {
    const _MsgInTransit msg(msg_);
    return _DispatchMessage(self_, msg);
}

bool _SvcDispatcher::_DispatchMessage(h self_, const _MsgInTransit& msg_) {
    if (_FwSSCommon::_WarnOnDisabledSubsysMsg())
        return false;
    return DispatchServed(self_, msg_, false);
}

bool _SvcDispatcher::DispatchLayered(h self_, const _MsgInTransit& msg_, bool bSendableRead_, _Serving& serving_) {
    const _PlainMsg& plain = msg_.plain();
    const bool sendable = bSendableRead_ ||
                          (plain ? DispPlainIsSendable(msg_)
                                 : _PyIsInstance(msg_.Face(), DispEnvelopeInterface()) && _PyTruth(msg_.Face().attr("isValid")) &&
                                       !_PyTruth(msg_.Face().attr("isInternalMsg")));
    if (!sendable) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00064);
        return false;
    }
    _Delivery delivery(*this, self_, msg_, serving_);
    if (!delivery.PreparePayload())
        return false;
    bool res = false;
    try {
        res = delivery.Run();
    } catch (...) {
        delivery.Reattach();
        throw;
    }
    delivery.Reattach();
    return res;
}

nb::object _SvcDispatcher::_DeserializeMsg(bool bXMsg_, h msgUID_, h msgDump_, h pldDump_, h bCustomPL_, h customDesCB_,
                                           _DispReports* sink_, std::shared_ptr<_XMsgCoreImpl>* made_) {
    const auto refuse = [sink_](_EFwErrorCode code_, _EFwPhraseID text_, std::vector<nb::object> values_) {
        _DispReports reports{DispError(code_, _DispText(text_, values_))};
        if (sink_)
            sink_->push_back(std::move(reports.front()));
        else
            _LogDispReports(reports);
        return nb::none();
    };
    const nb::object uid = nb::borrow(msgUID_);
    nb::object payload = nb::none();
    if (!pldDump_.is_none() && !bCustomPL_.is_none() && _PyTruth(bCustomPL_)) {
        try {
            payload = nb::borrow(customDesCB_)(pldDump_);
        } catch (nb::python_error& e) {
            return refuse(_EFwErrorCode::UE_00056, _EFwPhraseID::eLogMsg_SvcDispatcher_TID_010, {uid, nb::borrow(e.value())});
        }
        // The framework's own payload stands beside the API's payloads.
        const bool isPayload = _PyIsInstance(payload, DispPayloadInterface()) || _FwCargoOf(payload) != nullptr;
        if (!isPayload || !_PyTruth(payload.attr("isValidPayload")))
            return refuse(_EFwErrorCode::UE_00057, _EFwPhraseID::eLogMsg_SvcDispatcher_TID_011, {uid});
    } else if (!pldDump_.is_none()) {
        payload = nb::borrow(pldDump_);
    }
    nb::object msg;
    std::shared_ptr<_XMsgCoreImpl> made;
    if (bXMsg_ && _IsXMsgWire(msgDump_))
        msg = _XMsgOfWire(msgDump_, &made);
    else
        msg = bXMsg_ ? _SerDes::DeserializeData(msgDump_, true) : _DeserializeFwMsg(msgDump_);
    if (msg.is_none())
        return refuse(_EFwErrorCode::UE_00058, _EFwPhraseID::eLogMsg_SvcDispatcher_TID_009, {uid});
    if (made_ != nullptr)
        *made_ = made;
    if (payload.is_none())
        return msg;
    if (const std::shared_ptr<_XMsgCoreImpl> xmsg = made ? made : _PlainXMsgOf(msg))
        (void)xmsg->AttachPayloadObject(payload);
    else
        (void)msg.attr("AttachPayload")(payload);
    return msg;
}

// ---- Queries for tests.

std::optional<std::vector<long long>> _SvcDispatcher::_pendingReceivers() {
    const _DispHold hold(md_.load(std::memory_order_acquire));
    return hold.held() ? p_ : std::nullopt;
}

std::optional<long long> _SvcDispatcher::_backLogSize() {
    const _DispHold hold(md_.load(std::memory_order_acquire));
    if (!hold.held() || !iq_)
        return std::nullopt;
    const std::optional<std::size_t> n = iq_->qsize();
    return n ? std::optional<long long>(static_cast<long long>(*n)) : std::nullopt;
}

std::optional<long long> _SvcDispatcher::_failedPushes(long long agentTID_) {
    const _DispHold hold(md_.load(std::memory_order_acquire));
    return hold.held() && iam_ ? iam_->_CountOf(agentTID_) : std::nullopt;
}

// ---- Clean-up.

void _SvcDispatcher::_CleanUp() {
    if (PyObject* face = _PyFaceLink().AcquireRef())
        _ReleaseDispatcherSingleton(nb::steal(face));
    _Mutex* const ma = ma_.load(std::memory_order_acquire);
    _Mutex* const md = md_.load(std::memory_order_acquire);
    std::shared_ptr<_DispatchRegistry> tr;
    std::shared_ptr<_FwFifo> iq;
    std::shared_ptr<_DeliveryRetryMap> iam;
    if (ma && md) {
        // Both, registry mutex first: a delivery or cycle under way ends before the fields go.
        const _DispHold registry(ma);
        const _DispHold delivery(md);
        ma_.store(nullptr, std::memory_order_release);
        md_.store(nullptr, std::memory_order_release);
        tr = tr_.exchange(nullptr);
        iq = std::exchange(iq_, nullptr);
        iam = std::exchange(iam_, nullptr);
        p_.reset();
    }
    // Released after the mutexes are given back: the queue cleans its items up in Python.
    if (iam)
        iam->CleanUp();
    if (iq)
        iq->CleanUp();
    if (tr)
        tr->CleanUp();
    if (md)
        md->CleanUp();
    if (ma)
        ma->CleanUp();
    _FwServiceRunnable::_CleanUp();
}

}  // namespace velmor
