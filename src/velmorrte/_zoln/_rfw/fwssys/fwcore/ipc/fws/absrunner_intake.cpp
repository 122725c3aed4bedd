// Message intake and sending of a runnable.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_intake.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fieldtask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_msg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcdisp.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgreceiver.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgwire.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routeregistry_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/kept_shared.hpp"
#include "velmorrte/support/owed_wakes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using C = _EExecutionCmdID;

std::shared_ptr<_FwFifo> IntakeQueueIn(h self_, _ERblField field_) {
    return _FwObjectOf<_FwFifo>(_GetField(self_, field_));
}

// A queue built to raise on its size raises instead of refusing: here that is a refusal.
// A refused elem_ stays with the caller.
bool IntakePushRefusingQuietly(_FwFifo& q_, _FwFifoEntry& elem_) {
    try {
        return q_.PushNowait(elem_);
    } catch (const nb::builtin_exception&) {
        return false;
    }
}

void IntakeWarnFull(_EFwPhraseID text_, h first_, h second_) {
    logapi::_LogWarning(_LogValueOf(_RblPhrase(text_).attr("format")(first_, second_)));
}

// bRunning_: whether the runnable's driving task runs.
nb::object IntakeSendToOwnTask(h self_, const _AbsRunnable& rbl_, bool bRunning_, const _MsgInTransit& msg_) {
    const nb::object no = nb::bool_(false);
    // A stopping runnable sends nothing to itself: nobody would process it.
    if (!bRunning_ || !_FwSSCommon::_IsInternalQueueSupportEnabled())
        return no;
    const std::shared_ptr<_FwFifo> iq = IntakeQueueIn(self_, _ERblField::iq);
    if (!rbl_._isProvidingInternalQueue() || !iq) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00112);
        return no;
    }
    if (iq->isFull()) {
        const nb::object text =
            _RblPhrase(_EFwPhraseID::eLogMsg_AbsRunnable_TID_001).attr("format")(_RblTaskID(self_), nb::int_(iq->qsize().value_or(0)));
        logapi::_LogErrorEC(_EFwErrorCode::UE_00067, _LogValueOf(text));
        return no;
    }
    _FwFifoEntry entry(nb::borrow(msg_.Face()));
    return nb::bool_(IntakePushRefusingQuietly(*iq, entry));
}

}  // namespace

namespace {

// Whether a valid runnable whose driving task is task_ operates; in line in each caller, as
// every serve asks.
inline bool IntakeTaskOperates(const _RblTaskView& task_) {
    return !task_.InLcCeaseMode() && !task_.Is(_ERblTaskPredicate::eIsTerminated) && !task_.Is(_ERblTaskPredicate::eIsTerminating);
}

// view_() reads the driving task, once the runnable is known to be valid.
template <class View>
bool IntakeIsOperating(const _AbsRunnable* rbl_, View&& view_) {
    if (rbl_ == nullptr || rbl_->_isInvalid())
        return false;
    return IntakeTaskOperates(view_());
}

}  // namespace

bool _RblIsOperating(h self_) {
    return IntakeIsOperating(_AbsRunnableOf(self_).get(), [self_] { return _RblTaskView(self_); });
}

namespace {

template <bool (*Is)(_ERblType)>
bool IntakeRunnableIs(const _AbsRunnable* rbl_) {
    const std::optional<_ERblType> type = rbl_ ? rbl_->_rblType() : std::nullopt;
    return type && Is(*type);
}

template <bool (*Is)(_ERblType)>
bool IntakeTypeIs(h self_) {
    return IntakeRunnableIs<Is>(_AbsRunnableOf(self_).get());
}

bool IntakeFwType(_ERblType t_) { return IsFwRunnable(t_); }
bool IntakeXTaskType(_ERblType t_) { return IsXTaskRunnable(t_); }

}  // namespace

namespace {

// Whether a push hands on the record the walk made as it is: its face is made only if a
// rebuild needs one.
bool IntakeTakesRecord(const _DispPushArgs& a_) { return a_.msgDump == nullptr && a_.wire != nullptr && *a_.wire; }

// The delivery a push hands its item: dump_ in place of the message's dump (a null
// handle where the record stands for it).
_ARBackLogItem::_Delivery IntakeDelivery(const _DispPushArgs& a_, h dump_) {
    return {.msgDump = dump_, .pldDump = a_.pldDump, .bCustomPL = a_.bCustomPL, .customDesCB = a_.customDesCB, .callback = a_.callback};
}

// The item of a message that is not plain or travels without its record: its flag and
// its dump held here while the item takes its own references.
std::shared_ptr<_ARBackLogItem> IntakeItemHeld(const _DispPushArgs& a_, h uid_, bool bRecord_) {
    const _PlainMsg& plain = a_.msg.plain();
    const nb::object flag = plain ? nb::bool_(a_.msg._plainIsVmoMsg()) : nb::object(h(a_.msg.face()).attr("isVmoMsg"));
    const nb::object dump = bRecord_ ? nb::object() : _DispPushDumpOf(a_);
    const _XMsgWireRef none;  // both ways borrowed: the item takes the one hold it keeps
    return _NewBackLogItem(flag, uid_, IntakeDelivery(a_, dump), bRecord_ ? *a_.wire : none);
}

// The push of a valid runnable whose driving task takes messages now, out of lifecycle
// cease mode as the caller read it (bRunning_: it runs, else it stops in its teardown);
// queue_() reads the external queue. bTookRecord_, when given, says whether the item took
// a plain message's record in, with no Python code run.
template <class Queue>
_EExecutionCmdID IntakePushTaking(h self_, bool bRunning_, Queue&& queue_, const _DispPushArgs& a_, bool* bTookRecord_ = nullptr) {
    const auto xq = queue_();  // a count of the queue, or a pointer its holder keeps
    if (!xq)
        return C::eAbortOrFailed;  // no external queue: the runnable is no dispatch target
    const _PlainMsg& plain = a_.msg.plain();
    const bool bRecord = IntakeTakesRecord(a_);
    // An application message's id is borrowed where its record is taken in: no Python code
    // runs before the item holds its own reference, and the sender holds the message.
    const std::shared_ptr<_XMsgCoreImpl>& xmsg = plain.xmsg();
    // Made only where it is not borrowed: the usual push drops no empty object.
    std::optional<nb::object> uidMade;
    const h uid = xmsg && bRecord ? h(xmsg->uid())
                                  : h(uidMade.emplace(plain ? plain.UniqueID() : nb::object(h(a_.msg.face()).attr("uniqueID"))));
    // A plain message's flag is one of the two booleans and its record stands for its dump:
    // the item takes its own references, and nothing is held here for it.
    const bool taken = plain && bRecord;
    _FwFifoEntry entry = _BackLogItemEntry(
        taken ? _NewBackLogItem(h(a_.msg._plainIsVmoMsg() ? Py_True : Py_False), uid, IntakeDelivery(a_, h()), *a_.wire)
              : IntakeItemHeld(a_, uid, bRecord));
    if (IntakePushRefusingQuietly(*xq, entry)) {
        if (bTookRecord_ != nullptr)
            *bTookRecord_ = taken;
        return C::eContinueOrOK;
    }
    const nb::object held = nb::borrow(uid);  // the warning's id may outlive the message
    entry.fw()->CleanUp();
    if (bRunning_ && xq->qsize() == xq->capacity())
        IntakeWarnFull(_EFwPhraseID::eLogMsg_AbsRunnable_TID_002, _RblTaskID(self_), held);
    return C::eStopOrNOK;
}

// The same where the driving task is task_, asked here whether it takes messages.
template <class Queue>
_EExecutionCmdID IntakePushNotCeasing(h self_, const _RblTaskView& task_, Queue&& queue_, const _DispPushArgs& a_) {
    const bool running = task_.Is(_ERblTaskPredicate::eIsRunning);
    if (!running && !_RblTakesMessages(self_, task_))
        return C::eAbortOrFailed;
    return IntakePushTaking(self_, running, std::forward<Queue>(queue_), a_);
}

// The same with the cease mode read here.
template <class Queue>
_EExecutionCmdID IntakePushOn(h self_, const _RblTaskView& task_, Queue&& queue_, const _DispPushArgs& a_) {
    if (task_.InLcCeaseMode())
        return C::eAbortOrFailed;
    return IntakePushNotCeasing(self_, task_, std::forward<Queue>(queue_), a_);
}

// view_() reads the driving task, queue_() the external queue.
template <class View, class Queue>
_EExecutionCmdID IntakePush(h self_, const _AbsRunnable* rbl_, View&& view_, Queue&& queue_, const _DispPushArgs& a_) {
    if (rbl_ == nullptr || rbl_->_isInvalid())
        return C::eAbortOrFailed;
    return IntakePushOn(self_, view_(), std::forward<Queue>(queue_), a_);
}

// The agent members a runnable's class may override; bit i of a class's answer says
// that it keeps member i of this list.
enum _EAgentMember : unsigned { eAMOperating, eAMFw, eAMXTask, eAMTaskID, eAMPush };
constexpr const char* kAgentMembers[] = {"_isOperating", "_isFwAgent", "_isXTaskAgent", "_agentTaskID", "_PushMessage"};

// A runnable as the dispatch agent of its face. The queries run in C++ while the face's
// class keeps the runtime's member; a member the class overrides is asked through the
// face by name, as an agent of Python is (judged once per class version). Holds the
// face as a registration of the face itself would: the same identity, the same life.
class _RblDispAgent final : public _IDispAgent {
public:
    _RblDispAgent(h face_, std::shared_ptr<_AbsRunnable> rbl_)
        : face_(nb::borrow(face_)), rbl_(std::move(rbl_)), py_(_PyDispAgentOf(face_)) {}
    ~_RblDispAgent() override { _PyDropAttached(std::move(face_)); }
    _RblDispAgent(const _RblDispAgent&) = delete;
    _RblDispAgent& operator=(const _RblDispAgent&) = delete;

    [[nodiscard]] bool _isOperating() const override {
        _AttachScope attached;
        return Keeps(eAMOperating) ? IntakeIsOperating(rbl_.get(), [this] { return TaskView(); }) : py_->_isOperating();
    }
    [[nodiscard]] bool _announcesItsEnd() const override {
        _AttachScope attached;
        return Keeps(eAMOperating);
    }
    // The serving below reads the driving task once for whether it operates, its id and the push.
    [[nodiscard]] bool _servesInOneReading() const override { return KeepsServing(); }
    [[nodiscard]] bool _isFwAgent() const override {
        _AttachScope attached;
        return Keeps(eAMFw) ? IntakeRunnableIs<&IntakeFwType>(rbl_.get()) : py_->_isFwAgent();
    }
    [[nodiscard]] bool _isXTaskAgent() const override {
        _AttachScope attached;
        return Keeps(eAMXTask) ? IntakeRunnableIs<&IntakeXTaskType>(rbl_.get()) : py_->_isXTaskAgent();
    }
    [[nodiscard]] std::optional<long long> _agentTaskID() const override {
        _AttachScope attached;
        return Keeps(eAMTaskID) ? TaskIDOf(TaskView()) : py_->_agentTaskID();
    }
    // One read of the driving task answers both while the class keeps both members.
    [[nodiscard]] std::optional<long long> _operatingTaskID() const override {
        _AttachScope attached;
        if (!Keeps(eAMOperating) || !Keeps(eAMTaskID))
            return _IDispAgent::_operatingTaskID();
        if (rbl_ == nullptr || rbl_->_isInvalid())
            return std::nullopt;
        const _RblTaskView task = TaskView();
        return IntakeTaskOperates(task) ? TaskIDOf(task) : std::nullopt;
    }
    [[nodiscard]] std::optional<std::string> _agentName() const override { return py_->_agentName(); }
    [[nodiscard]] const void* _agentIdentity() const noexcept override { return face_.ptr(); }
    [[nodiscard]] PyObject* _agentPyObject() const noexcept override { return face_.ptr(); }

    [[nodiscard]] _EDispPushEnd _PushMessage(const _DispPushArgs& a_) const override {
        _AttachScope attached;
        if (!Keeps(eAMPush))
            return py_->_PushMessage(a_);
        return _DispPushEndOf(
            IntakePush(face_, rbl_.get(), [this] { return TaskView(); }, [this] { return ExternalQueue(); }, a_));
    }
    // While the class keeps all three members, the push reads the driving task that
    // answered whether it operates and its id: nothing runs between the two readings.
    // Its caller is attached, as the message's objects it hands need.
    [[nodiscard]] _Served _ServeMessage(const _DispPushArgs& a_, const std::vector<long long>& held_) const override {
        if (!KeepsServing())
            return _IDispAgent::_ServeMessage(a_, held_);
        if (rbl_ == nullptr || rbl_->_isInvalid())
            return {};
        if (_AbsCoreTask* const part = task_.KeptPart(face_))
            return ServePlain(*part, a_, held_);
        const _RblTaskView task = TaskView();
        const std::optional<long long> tid = IntakeTaskOperates(task) ? TaskIDOf(task, a_.msg._receiverFound()) : std::nullopt;
        if (!tid || _IsHeld(*tid, held_))
            return {tid, std::nullopt};
        // Operating, so out of cease mode on this very reading.
        return {tid, _DispPushEndOf(IntakePushNotCeasing(face_, task, [this] { return ExternalQueue(); }, a_))};
    }

private:
    [[nodiscard]] bool Keeps(_EAgentMember member_) const { return kept_.Keeps(face_, member_); }

    // The serving of a driving task of the framework's own class, its words read directly
    // on the C++ part kept: one reading of its phase answers whether it operates and the push.
    [[nodiscard]] _Served ServePlain(_AbsCoreTask& part_, const _DispPushArgs& a_, const std::vector<long long>& held_) const {
        if (part_.ceaseTLBState() != _ELcCeaseTLBState::eNone)
            return {};
        const _RblPartPhase phase(part_);
        if (phase.Is(_ERblTaskPredicate::eIsTerminated) || phase.Is(_ERblTaskPredicate::eIsTerminating))
            return {};
        const _XMsgReceiverFound* const found = a_.msg._receiverFound();
        const std::optional<long long> tid = found != nullptr && found->task.get() == &part_ ? found->uid : PartTaskIDOf(part_);
        if (!tid || _IsHeld(*tid, held_))
            return {tid, std::nullopt};
        if (!phase.Is(_ERblTaskPredicate::eIsRunning))
            return {tid, ServeStopping(part_, phase, a_)};
        // A plain message's record taken in: nothing but C++ ran, unless the push was refused.
        // The push of a running task is this serving's alone, so it is made in line here.
        bool tookRecord = false;
        const _EDispPushEnd end = _DispPushEndOf(IntakePushTaking(face_, true, [this] { return ExternalQueue(); }, a_, &tookRecord));
        return {tid, end, end == _EDispPushEnd::eOK && tookRecord};
    }
    // The push of a task that stops: whether it still takes messages asks the runnable's API
    // context, on the same reading of the phase.
    [[nodiscard, gnu::cold, gnu::noinline]] _EDispPushEnd ServeStopping(_AbsCoreTask& part_, const _RblPartPhase& phase_,
                                                                        const _DispPushArgs& a_) const {
        const _RblTaskView task = TaskView();
        if (task.part == &part_)
            task.TakePhase(phase_.code());
        return _DispPushEndOf(IntakePushNotCeasing(face_, task, [this] { return ExternalQueue(); }, a_));
    }

    // The driving task its field holds (a delivery asks per message).
    [[nodiscard]] _RblTaskView TaskView() const { return task_.View(face_); }
    // One judgement of the three while none can be shadowed (a delivery asks per message).
    [[nodiscard]] bool KeepsServing() const {
        constexpr std::uint64_t serving = 1U << eAMOperating | 1U << eAMTaskID | 1U << eAMPush;
        return kept_.KeepsAll(face_, serving) || (Keeps(eAMOperating) && Keeps(eAMTaskID) && Keeps(eAMPush));
    }

    // The external queue its field holds: the queue kept is the C++ object of the field's
    // very object, so a push asks the field whether it still holds it, and reads neither
    // the field's value nor the queue's carrier, nor any count: the agent keeps every queue
    // it found (one, or a second once the runnable's clean-up empties the field) for its life.
    // In line in the push (the compiler is told), the field's reading out of it.
    [[nodiscard, gnu::always_inline]] _FwFifo* ExternalQueue() const {
        if (const KeptQueue* kept = xq_.get(); kept != nullptr && _FieldHolds(face_, _ERblField::xq, kept->obj))
            return kept->part.get();
        return FieldExternalQueue();
    }
    // The external queue read from the field, kept for the next reading.
    [[nodiscard, gnu::noinline]] _FwFifo* FieldExternalQueue() const {
        nb::object field = _GetField(face_, _ERblField::xq);
        std::shared_ptr<_FwFifo> queue = _FwObjectOf<_FwFifo>(field);
        _FwFifo* const found = queue.get();
        xq_.store(std::make_shared<const KeptQueue>(std::move(field), std::move(queue)));
        return found;
    }

    // The id of the driving task task_ while the class keeps the runtime's member. The
    // receiver the send found (found_) names it when it is that very task: the id its task
    // table row is keyed by, which its emblem holds for the task's life.
    [[nodiscard]] std::optional<long long> TaskIDOf(const _RblTaskView& task_, const _XMsgReceiverFound* found_ = nullptr) const {
        if (found_ != nullptr && task_.part != nullptr && found_->task.get() == task_.part && !task_.isNone())
            return found_->uid;
        return OwnTaskIDOf(task_);
    }
    // The same without a receiver the send found: as the task's emblem holds it.
    [[nodiscard]] std::optional<long long> OwnTaskIDOf(const _RblTaskView& task_) const {
        if (task_.isNone())
            return std::nullopt;
        if (task_.part)
            return PartTaskIDOf(*task_.part);
        return py_->_agentTaskID();  // a task double or an override
    }
    // The same for a task of the framework's own class, by its C++ part.
    [[nodiscard]] std::optional<long long> PartTaskIDOf(_AbsCoreTask& part_) const {
        const std::shared_ptr<_TaskEmblem> emblem = part_.taskEmblem();
        if (!emblem)
            return std::nullopt;
        const _LogValue uid = emblem->dtaskUID();
        if (const long long* id = uid.integer())
            return *id;
        if (uid.isNone())
            return std::nullopt;
        return py_->_agentTaskID();  // an id of another kind
    }

    nb::object face_;
    const std::shared_ptr<_AbsRunnable> rbl_;
    const std::shared_ptr<_IDispAgent> py_;
    const _RblFieldTask task_;
    using KeptQueue = _RblKeptPart<_FwFifo>;
    mutable _KeptShared<const KeptQueue> xq_;  // any thread: replaced whole, each record kept
    const _RblKeptMembers kept_{kAgentMembers};
};

}  // namespace

_EExecutionCmdID _RblPushMessage(h self_, h msg_, h msgDump_, h pldDump_, h bCustomPL_, h customDesCB_, h callback_) {
    const _MsgInTransit msg(msg_);
    const _DispPushArgs args{msg, msgDump_.ptr(), pldDump_.ptr(), bCustomPL_.ptr(), customDesCB_.ptr(), callback_.ptr()};
    return IntakePush(self_, _AbsRunnableOf(self_).get(), [self_] { return _RblTaskView(self_); },
                      [self_] { return IntakeQueueIn(self_, _ERblField::xq); }, args);
}

std::shared_ptr<_IDispAgent> _AbsRunnable::_DispAgentFor(PyObject* face_) {
    const h face(face_);
    std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(face);
    if (rbl.get() != this)
        return nullptr;
    return std::make_shared<_RblDispAgent>(face, std::move(rbl));
}

namespace {

// How an application message's header routes it, its ids read at once: none when the
// header is gone or holds ids of another kind, which only the host's look-ups answer. A
// step of IntakeIsInternal, in line with it.
struct IntakeRoute {
    bool bIntraProcess = false;
    bool bIntraTask = false;
};
inline std::optional<IntakeRoute> IntakeXMsgRoute(const _MsgInTransit& msg_) {
    // The type and the channel read where the header keeps them: copying every id of the
    // header for these two cost more than the rest of the test.
    const std::shared_ptr<const _FwEnvelopeHeaderFields>& fields = msg_.HeaderFields();
    if (!fields)
        return std::nullopt;
    const _MsgID& type = fields->t;
    const _MsgID& channel = fields->ch;
    if (type.kind() != _EMsgIDKind::eType || channel.kind() != _EMsgIDKind::eChannel)
        return std::nullopt;
    const auto is = [](const _MsgID& id_, auto member_) { return id_.value() == static_cast<long long>(member_); };
    const bool intraTask = is(channel, _EMessageChannel::eChIntraTask);
    return IntakeRoute{.bIntraProcess = is(type, _EMessageType::eTIntraProcess) &&
                                        (is(channel, _EMessageChannel::eChInterTask) || intraTask),
                       .bIntraTask = intraTask};
}

// A message's face asked whether it is valid (a message of no class of the runtime's own).
bool IntakeFaceIsValid(const _MsgInTransit& msg_) {
    const h face = msg_.Face();
    return !face.is_none() && _PyTruth(face.attr("isValid"));
}

// The face's header asked whether it is an intra-task message (an application message
// whose header holds ids of another kind, or a message of another class).
std::optional<bool> IntakeFaceIsInternal(const _MsgInTransit& msg_) {
    const nb::object header = msg_.Face().attr("header");
    const nb::object channel = header.attr("channelID");
    if (!_PyTruth(header.attr("typeID").attr("isTIntraProcess")) ||
        !(_PyTruth(channel.attr("isChInterTask")) || _PyTruth(channel.attr("isChIntraTask")))) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00111);
        return std::nullopt;
    }
    return _PyTruth(header.attr("isInternalMsg"));
}

// The steps of a send that every sending task shares (the exported functions below), in
// line in the runnable's own send, which walks them once per message.
inline bool IntakeIsSendable(const _MsgInTransit& msg_) {
    if (_FwSSCommon::_WarnOnDisabledSubsysMsg())
        return false;
    // An application message is valid while its header is: the fields read here answer
    // the send's later questions too.
    return msg_.plain().xmsg() ? msg_.HeaderFields() != nullptr : IntakeFaceIsValid(msg_);
}

// The refusal of a message that is no intra-process one, out of line from the walk.
std::optional<bool> IntakeNotIntraProcess() {
    vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00111);
    return std::nullopt;
}

// Small enough to stay in line in the send's walk: the refusal and the face's questions
// are calls of their own.
inline std::optional<bool> IntakeIsInternal(const _MsgInTransit& msg_) {
    if (msg_.plain().xmsg()) {
        if (const std::optional<IntakeRoute> route = IntakeXMsgRoute(msg_))
            return route->bIntraProcess ? std::optional<bool>(route->bIntraTask) : IntakeNotIntraProcess();
    }
    return IntakeFaceIsInternal(msg_);
}

// The dispatcher that face_ carries, or null; carrier_ keeps it alive where it is read
// from the face. The class is final: the carried object's exact type answers what the
// general cast would, the type's identity compared by address (within this library it is
// one object; a copy elsewhere only sends the message through the face). The runnable
// published with the very face is taken as published, which the face held by the caller
// carries; no count of the object is taken (every inter-task send asks). A step of
// IntakeDispatch, in line with it (the compiler is told).
[[gnu::always_inline]] inline _SvcDispatcher* IntakeDispatcherOf(h face_, std::optional<nb::object>& carrier_) noexcept {
    _AbsSlotsObject* carried = _PublishedDispatcherOf(face_);
    if (carried == nullptr)
        carried = _CppHeldBy<_AbsSlotsObject>(face_, carrier_.emplace());
    if (carried == nullptr || &typeid(*carried) != &typeid(_SvcDispatcher))
        return nullptr;
    return static_cast<_SvcDispatcher*>(carried);
}

// A sender refused where the sending task must provide an external queue.
[[gnu::cold, gnu::noinline]] nb::object IntakeNoSenderQueue() {
    vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00939);
    return nb::bool_(false);
}

// The dispatcher's delivery through its face: a class that overrides it, or a double.
[[gnu::cold, gnu::noinline]] nb::object IntakeDispatchLayered(h dispatcher_, const _MsgInTransit& msg_) {
    const _OwedWakesBeforePython python;
    return dispatcher_.attr("_DispatchMessage")(msg_.Face());
}

// The messaging switch is not read again: the sender read it in this very send, where it
// found the message sendable. In line in the runnable's send (the compiler is told), which
// hands its message to the dispatcher's serving with no layer between.
[[gnu::always_inline]] inline nb::object IntakeDispatch(const _MsgInTransit& msg_, const _AbsRunnable* sender_) {
    // The sender's queue is asked only where the rule needs it: its API guide is read per question.
    if (_FwSSCommon::_IsSenderExternalQueueSupportMandatory() && (sender_ == nullptr || !sender_->_isProvidingExternalQueue()))
        return IntakeNoSenderQueue();
    const nb::object dispatcher = _RblDispatcher();
    if (dispatcher.is_none())
        return nb::bool_(false);  // no dispatcher service was built: nobody could deliver it
    // The dispatcher's class is judged once per version, by the dispatcher, whose serving
    // checks read the same judgement.
    std::optional<nb::object> carrier;  // none where the face was published with its runnable
    if (_SvcDispatcher* const disp = IntakeDispatcherOf(dispatcher, carrier)) {
        // An application message's header fields are one snapshot that cannot change:
        // the sender's answers on it (valid, not internal) are the dispatcher's.
        if (const std::optional<bool> res = disp->_DispatchKept(dispatcher, msg_, msg_.plain().xmsg() != nullptr))
            return nb::bool_(*res);
    }
    return IntakeDispatchLayered(dispatcher, msg_);
}

// The runnable's send after its own checks, its driving task read as task_ (a view, or the
// hand-over's _RblPartRead).
template <class TaskRead>
nb::object IntakeSendAs(h self_, const _AbsRunnable& rbl_, const TaskRead& task_, const _MsgInTransit& msg_) {
    if (task_.InLcCeaseMode() || task_.Is(_ERblTaskPredicate::eIsAborting) || !task_.Is(_ERblTaskPredicate::eIsStarted))
        return nb::bool_(false);
    const std::optional<bool> internal = IntakeIsInternal(msg_);
    if (!internal)
        return nb::bool_(false);
    if (*internal)
        return IntakeSendToOwnTask(self_, rbl_, task_.Is(_ERblTaskPredicate::eIsRunning), msg_);
    if (!_RblTakesMessages(self_, task_))
        return nb::bool_(false);
    return IntakeDispatch(msg_, &rbl_);
}

}  // namespace

bool _MsgIsSendable(const _MsgInTransit& msg_) { return IntakeIsSendable(msg_); }

std::optional<bool> _MsgIsInternal(const _MsgInTransit& msg_) { return IntakeIsInternal(msg_); }

nb::object _DispatchInterTaskMsg(const _MsgInTransit& msg_, const _AbsRunnable* sender_) {
    return IntakeDispatch(msg_, sender_);
}

nb::object _RblSendMessage(h self_, h msg_) {
    const _MsgInTransit msg(msg_);
    return _RblSendMessage(self_, msg);
}

nb::object _RblSendMessage(h self_, const _MsgInTransit& msg_) {
    if (const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self_))
        return rbl->_SendMsgAs(self_, msg_, nullptr);
    (void)_MsgIsSendable(msg_);  // warns while messaging is off, as for any runnable
    return nb::bool_(false);
}

// The runnable's send as one walk: its own checks and the shared steps in line, down to
// the dispatcher's serving.
nb::object _AbsRunnable::_SendMsgAs(h self_, const _MsgInTransit& msg_, const _MsgSenderRead* read_) {
    return _SendMsgInScope(self_, msg_, read_, _RblScopeOf(self_));
}

nb::object _AbsRunnable::_SendMsgInScope(h self_, const _MsgInTransit& msg_, const _MsgSenderRead* read_,
                                         const _RblTaskMemoScope* scope_) {
    if (!IntakeIsSendable(msg_) || _isInvalid())
        return nb::bool_(false);
    // One read of the driving task (and of its phase) answers every question of the send:
    // the hand-over's, when it read this very task, with no step of Python since. Where
    // the thread's run phase keeps that task as the runnable's, no view is made.
    if (read_ != nullptr && read_->task != nullptr && scope_ != nullptr && scope_->KeptPart() == read_->task)
        return IntakeSendAs(self_, *this, _RblPartRead{.part = *read_->task, .phase = read_->phase}, msg_);
    const _RblTaskView task(self_);
    if (read_ != nullptr && task.part != nullptr && task.part == read_->task)
        task.TakePhase(read_->phase);
    return IntakeSendAs(self_, *this, task, msg_);
}

_PyAttrs _RblMessagingAttrs() {
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    const auto required = [](const char* name_) { return nb::arg(name_).none(); };
    return {
        {_PyHookProperty("_isOperating", &_RblIsOperating)},
        {_PyHookProperty("_isFwAgent", &IntakeTypeIs<&IntakeFwType>)},
        {_PyHookProperty("_isXTaskAgent", &IntakeTypeIs<&IntakeXTaskType>)},
        {_PyHookProperty("_agentTaskID", &_RblTaskID)},
        {"_agentName", _PyProperty([](h self) -> nb::object { return self.attr("_runnableName"); })},
        {_PyHookAttr("_PushMessage", &_RblPushMessage, required("msg_"), required("msgDump_"), optional("pldDump_"),
                     optional("bCustomPL_"), optional("customDesCB_"), optional("callback_"))},
        {_PyHookAttr("_SendMessage", static_cast<nb::object (*)(h, h)>(&_RblSendMessage), required("msg_"))},
    };
}

}  // namespace velmor
