/*
 * Decides whether a framework message may be addressed as asked and, if so, freezes its ids into a
 * shared record that is not changed afterwards. _HeaderChecks resolves sender and receiver to task
 * UIDs, tests their queues and sets the broadcast flags; it stops at the first failure. _Construct
 * publishes the record in the header's atomic pointer, while _CheckedFields and _AdmittedFields
 * hand it out without a header. Failures come back as error ids, and Report turns the
 * non-ignorable ones into log entries. Readers load the pointer once and work on that snapshot, so
 * a concurrent clean-up cannot tear it.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelopehdr.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"
#include "velmorrte/support/thread_spare.hpp"

namespace velmor {
namespace {

using E = _EMsgHeaderCtorErrorID;

// What the checks settle on, with the sender, the receiver and the mask as far as they got.
struct _CheckResult {
    // _Construct fills this struct by position (err, s, r, bm), so the member order matters.
    E err = E::eNone;
    _MsgID s;
    _MsgID r;
    int bm = 0;
};

// Null and invalid count alike, so callers may dereference the emblem once this holds.
inline bool IsUsableEmblem(const std::shared_ptr<_TaskEmblem>& emblem_) {
    return emblem_ && emblem_->isValid();
}

// The emblem's UID as an id; none (an invalid id) when it holds no integer.
_MsgID UIDOf(const _TaskEmblem& emblem_) {
    const _LogValue uid = emblem_.dtaskUID();
    return uid.integer() != nullptr ? _MsgID::Int(*uid.integer()) : _MsgID();
}

// Whether id_ is the plain task UID of the emblem: no message peer's id, which the task
// manager maps to the peer's service task.
inline bool IsOwnUID(const _TaskEmblem& emblem_, const _MsgID& id_) {
    // Ids from ePTmrMgr up to and including ePDontCare give false even if the emblem holds that
    // number, which sends the caller to the task manager. The value is read before the kind is
    // tested, but it decides nothing unless the kind is eInt.
    const long long v = id_.value();
    const bool peerRange = v <= static_cast<long long>(_EMessagePeer::ePDontCare) && v >= static_cast<long long>(_EMessagePeer::ePTmrMgr);
    if (id_.kind() != _EMsgIDKind::eInt || peerRange)
        return false;
    const std::optional<long long> uid = emblem_.dtaskUIDValue();
    return uid && *uid == v;
}

// The caller's emblem when it is valid and id_ is its own UID, else null (ask the manager).
std::shared_ptr<_TaskEmblem> FoundFor(const std::shared_ptr<_TaskEmblem>& emblem_, const _MsgID& id_) {
    // The validity test comes first because IsOwnUID gets a dereferenced emblem.
    return IsUsableEmblem(emblem_) && IsOwnUID(*emblem_, id_) ? emblem_ : nullptr;
}

// The queue support an inter-task message needs: the sender's external queue where the
// switch makes it mandatory, the receiver's always. The switch first: off by default, it
// spares each send the read of the sender's emblem.
inline bool SenderLacksExtQueue(const _TaskEmblem& sender_) {
    return _FwSSCommon::_IsSenderExternalQueueSupportMandatory() && !sender_.HasMiscInfo(_ETaskEmblemMiscInfo::ebfExtQueueSupport);
}

inline bool ReceiverLacksExtQueue(const _TaskEmblem& receiver_) {
    return !receiver_.HasMiscInfo(_ETaskEmblemMiscInfo::ebfExtQueueSupport);
}

// An integer-enumeration member as its plain integer; anything else unchanged.
_MsgID AsTaskUID(const _MsgID& id_) {
    // IsOwnUID accepts kind eInt alone, so Run converts an id before comparing it with an emblem;
    // the converted id is also what the header stores.
    return id_.isIntEnumMember() ? _MsgID::Int(id_.value()) : id_;
}

// Good for one Run: the result builds up in res_ and is not reset. Type, channel, cluster and
// label are kept as references, so the object must not outlive the arguments; both callers use it
// as a temporary.
class _HeaderChecks {
public:
    // Sender and receiver are copied into res_ because the checks overwrite them with resolved
    // UIDs, and a later report prints them in that state.
    _HeaderChecks(const _MsgID& t_, const _MsgID& ch_, const _MsgID& c_, const _MsgID& l_, const _MsgID& s_, const _MsgID& r_,
                  const _FoundEmblems* found_)
        : t_(t_), ch_(ch_), c_(c_), l_(l_), found_(found_) {
        res_.s = s_;
        res_.r = r_;
    }

    // The order counts: ids first, so bad ones are reported even on a thread without a task
    // director, then the current task, the sender, and last the receiver. Example: sender
    // ePDontCare and receiver 7001 on eChInterTask end as the calling task's UID and 7001 with
    // mask 0, provided both emblems and their queues pass.
    _CheckResult Run() {
        if (!CheckIDs())
            return res_;
        // The two ids are compared as given, before any is resolved. ePDontCare for both passes
        // and later becomes the sender's UID twice; the caller's own UID with receiver ePDontCare
        // is refused.
        const bool internal = ch_.As<_EMessageChannel>() == _EMessageChannel::eChIntraTask;
        if (internal && !(res_.r == res_.s))
            return Fail(E::eDifferentPeersForInternalMsg, _EFwErrorCode::VFE_00544);
        if (!_TTaskDirectorPublished())
            return Quiet(E::eFetchingTaskDirector);
        // No UID is compared here: the found sender is taken as the calling task. An emblem of
        // another task would make ePDontCare resolve to that task.
        std::shared_ptr<_TaskEmblem> cur = found_ != nullptr && IsUsableEmblem(found_->sender) ? found_->sender : nullptr;
        if (!cur) {
            _ITTMgr* const tmgr = Tmgr();
            if (tmgr == nullptr)
                return Quiet(E::eFetchingTaskDirector);
            cur = tmgr->GetCurTaskEmblem();
        }
        if (!IsUsableEmblem(cur))
            return Quiet(E::eFetchingCurTaskEmblem);
        // Starts as the calling task's emblem, which stands unless a branch below looks up
        // another.
        std::shared_ptr<_TaskEmblem> sender = cur;
        if (const std::optional<_EMessagePeer> peer = res_.s.As<_EMessagePeer>()) {
            if (*peer == _EMessagePeer::ePDontCare) {
                res_.s = UIDOf(*cur);
            } else {
                // A false result means there is no manager and ends quietly; a manager that has no
                // usable emblem for the peer is a logged failure below.
                if (!TaskEmblemOf(res_.s.value(), sender))
                    return Quiet(E::eFetchingTaskDirector);
                if (!IsUsableEmblem(sender))
                    return Fail(E::eFetchingSenderTaskEmblem, _EFwErrorCode::VFE_00546);
                res_.s = UIDOf(*sender);
            }
        } else {
            // Converted before the comparison, so an enumeration member naming the calling task
            // can still match its emblem and avoid the look-up.
            res_.s = AsTaskUID(res_.s);
            // The calling task sends in its own name nearly always: its emblem is at hand.
            if (!IsOwnUID(*cur, res_.s) && !TaskEmblemOf(res_.s.value(), sender))
                return Quiet(E::eFetchingTaskDirector);
            if (!IsUsableEmblem(sender))
                return Fail(E::eFetchingSenderTaskEmblem, _EFwErrorCode::VFE_00547);
        }
        // An internal message ends here. It needs the internal queue alone, its receiver is not
        // looked up, and its mask stays 0.
        if (internal) {
            if (!sender->HasMiscInfo(_ETaskEmblemMiscInfo::ebfIntQueueSupport))
                return Fail(E::eSenderMissingIntQueueSupport, _EFwErrorCode::VFE_00548);
            res_.r = res_.s;
            return res_;
        }
        if (SenderLacksExtQueue(*sender))
            return Fail(E::eSenderMissingExtQueueSupport, _EFwErrorCode::VFE_00549);
        // Stays null until a branch finds an emblem; the anonymous and broadcast cases return
        // without one, so no receiver queue is tested for them.
        std::shared_ptr<_TaskEmblem> receiver;
        if (const std::optional<_EMessagePeer> peer = res_.r.As<_EMessagePeer>()) {
            // With anonymous addressing enabled the receiver stays ePDontCare in the header, so
            // whoever reads receiverID must expect a value that is no task UID.
            if (*peer == _EMessagePeer::ePDontCare) {
                if (!_FwSSCommon::_IsAnonymousAddressingEnabled())
                    return Fail(E::eReceiverMissingForDirectAddressing, _EFwErrorCode::VFE_00550);
                return res_;
            }
            if (IsPBroadcast(*peer))
                return Broadcast(*peer);
            if (!TaskEmblemOf(res_.r.value(), receiver))
                return Quiet(E::eFetchingTaskDirector);
            if (!IsUsableEmblem(receiver))
                return Fail(E::eFetchingReceiverTaskEmblem, _EFwErrorCode::VFE_00552);
            res_.r = UIDOf(*receiver);
        } else {
            res_.r = AsTaskUID(res_.r);
            // A found receiver that is invalid or holds another UID is dropped here without an
            // error, and the manager is asked instead.
            if (found_ != nullptr)
                receiver = FoundFor(found_->receiver, res_.r);
            if (!receiver && !TaskEmblemOf(res_.r.value(), receiver))
                return Quiet(E::eFetchingTaskDirector);
            if (!IsUsableEmblem(receiver))
                return Fail(E::eFetchingReceiverTaskEmblem, _EFwErrorCode::VFE_00553);
        }
        // Both branches above have made sure that the receiver is usable, so the dereference
        // holds.
        if (ReceiverLacksExtQueue(*receiver))
            return Fail(E::eReceiverMissingExtQueueSupport, _EFwErrorCode::VFE_00554);
        return res_;
    }

private:
    // Type, channel and the four ids; a bad type or channel is logged with its user
    // code and then ends as an id failure.
    bool CheckIDs() {
        // An id that converts to no _EMessageType gives an empty optional, which differs from
        // eTIntraProcess and so fails too. When type and channel are both bad, only the type is
        // recorded.
        if (t_.As<_EMessageType>() != _EMessageType::eTIntraProcess) {
            res_.err = E::eBadMsgType;
            vlogapi::_LogOEC(false, _EFwErrorCode::UE_00002);
        } else if (const std::optional<_EMessageChannel> ch = ch_.As<_EMessageChannel>();
                   !ch || (*ch != _EMessageChannel::eChInterTask && *ch != _EMessageChannel::eChIntraTask &&
                           *ch != _EMessageChannel::eChCustom)) {
            res_.err = E::eBadMsgChannel;
            vlogapi::_LogOEC(false, _EFwErrorCode::UE_00003);
        }
        // With an error already set the id validators are skipped, so a bad type is not
        // overwritten by eInvalidMsgID.
        if (res_.err == E::eNone && _SubsysMsgUtil::IsValidClusterID(c_) && _SubsysMsgUtil::IsValidLabelID(l_, false, c_) &&
            _SubsysMsgUtil::IsValidPeerID(res_.s, false, true) && _SubsysMsgUtil::IsValidPeerID(res_.r))
            return true;
        if (res_.err == E::eNone)
            res_.err = E::eInvalidMsgID;
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00542);
        return false;
    }

    // Reached after IsPBroadcast accepted the peer. The receiver keeps the broadcast peer as its
    // id, and the mask tells which kind it is. A label of eLDontCare is refused, since neither
    // receiver nor label would then be specific.
    _CheckResult Broadcast(_EMessagePeer peer_) {
        if (l_.As<_EMessageLabel>() == _EMessageLabel::eLDontCare)
            return Fail(E::eMissingSpecificLabelForUnspecifiedReceiver, _EFwErrorCode::VFE_00551);
        // The mask becomes 1 for ePGlobalBroadcast, 2 for ePFwBroadcast and 4 for whatever else
        // IsPBroadcast accepts; a new broadcast peer would therefore fall under ebfXTaskBroadcast
        // unless it gets a branch here.
        const _EFwMsgFlag flag = peer_ == _EMessagePeer::ePGlobalBroadcast ? _EFwMsgFlag::ebfGlobalBroadcast
                                 : peer_ == _EMessagePeer::ePFwBroadcast   ? _EFwMsgFlag::ebfFwBroadcast
                                                                           : _EFwMsgFlag::ebfXTaskBroadcast;
        res_.bm |= static_cast<int>(flag);
        return res_;
    }

    // Logs the internal code at the point of failure; the user-facing entry follows from Report,
    // once the caller has the result.
    _CheckResult Fail(E err_, _EFwErrorCode code_) {
        res_.err = err_;
        vlogapi::_LogOEC(true, code_);
        return res_;
    }

    // For the errors IsIgnorableHeaderError accepts. Another error returned this way would skip
    // the log here yet still reach Report.
    _CheckResult Quiet(E err_) {
        res_.err = err_;
        return res_;
    }

    // The task manager, read when an emblem is not at hand (its presence was tested
    // without a reference); null once withdrawn since, which a check answers as the
    // presence test would have.
    _ITTMgr* Tmgr() {
        // The flag, not the pointer, records the read, so a null answer is remembered too and one
        // run deals with a single manager. tmgr_ keeps it alive for as long as the raw pointer is
        // in use.
        if (!bTmgrRead_) {
            tmgr_ = _TTaskDirector();
            bTmgrRead_ = true;
        }
        return tmgr_.get();
    }
    // into_ = the manager's emblem of task id_; false, leaving into_, without a manager.
    bool TaskEmblemOf(long long id_, std::shared_ptr<_TaskEmblem>& into_) {
        _ITTMgr* const tmgr = Tmgr();
        if (tmgr == nullptr)
            return false;
        // The answer may be unusable, so callers test into_ even after true.
        into_ = tmgr->GetTaskEmblem(id_, false);
        return true;
    }

    const _MsgID& t_;
    const _MsgID& ch_;
    const _MsgID& c_;
    const _MsgID& l_;
    const _FoundEmblems* found_;
    _CheckResult res_;
    std::shared_ptr<_ITTMgr> tmgr_;
    bool bTmgrRead_ = false;
};

// The integer value of a type or channel argument; a value of another kind prints as itself.
std::string IntText(const _MsgID& id_) {
    // Makes an enumeration member show its number rather than its name.
    return id_.isInteger() ? std::to_string(id_.value()) : _MsgIDText(id_);
}

struct _ReportText {
    E err;
    _EFwPhraseID text;
};
// Each text must fit the arguments Report passes for its error. A new error needs a row here, or
// it gets the fallback text, and a case in Report unless middle and receiver are its arguments.
constexpr _ReportText kReportTexts[] = {
    {E::eBadMsgType, _EFwPhraseID::eLogMsg_MessageHeader_TID_002},
    {E::eBadMsgChannel, _EFwPhraseID::eLogMsg_MessageHeader_TID_002},
    {E::eInvalidMsgID, _EFwPhraseID::eLogMsg_MessageHeader_TID_003},
    {E::eDifferentPeersForInternalMsg, _EFwPhraseID::eLogMsg_MessageHeader_TID_005},
    {E::eReceiverMissingForDirectAddressing, _EFwPhraseID::eLogMsg_MessageHeader_TID_006},
    {E::eFetchingSenderTaskEmblem, _EFwPhraseID::eLogMsg_MessageHeader_TID_007},
    {E::eFetchingReceiverTaskEmblem, _EFwPhraseID::eLogMsg_MessageHeader_TID_008},
    {E::eMissingSpecificLabelForUnspecifiedReceiver, _EFwPhraseID::eLogMsg_MessageHeader_TID_009},
    {E::eSenderMissingExtQueueSupport, _EFwPhraseID::eLogMsg_MessageHeader_TID_010},
    {E::eSenderMissingIntQueueSupport, _EFwPhraseID::eLogMsg_MessageHeader_TID_011},
    {E::eReceiverMissingExtQueueSupport, _EFwPhraseID::eLogMsg_MessageHeader_TID_012},
};

// The fallback serves errors without a row. The two ignorable ones have none, as callers filter
// them out before Report.
_EFwPhraseID ReportTextOf(E err_) {
    for (const _ReportText& r : kReportTexts)
        if (r.err == err_)
            return r.text;
    return _EFwPhraseID::eLogMsg_MessageHeader_TID_013;
}

void Report(const _CheckResult& res_, const _MsgID& t_, const _MsgID& ch_, const _MsgID& c_, const _MsgID& l_) {
    // Carries the numeric error id into the entry: eDifferentPeersForInternalMsg, for example, is
    // put in as 5.
    const std::string middle =
        _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_MessageHeader_TID_001), static_cast<int>(res_.err));
    const std::string fmt = _FwTDbCore::GetText(ReportTextOf(res_.err));
    const std::string sender = _MsgIDText(res_.s);
    const std::string receiver = _MsgIDText(res_.r);
    // Cases are grouped by the arguments their texts take, middle always first.
    switch (res_.err) {
    case E::eBadMsgType:
    case E::eBadMsgChannel:
        // The fatal entry may throw, so callers must have left their header or output in its final
        // state before calling Report.
        logapi::_LogFatalEC(_EFwErrorCode::FE_00050, _FormatText(fmt, middle, IntText(t_), IntText(ch_)));
        return;
    case E::eInvalidMsgID:
        logapi::_LogErrorEC(_EFwErrorCode::UE_00135, _FormatText(fmt, middle, IntText(t_), IntText(ch_), _MsgIDText(c_),
                                                                 _MsgIDText(l_), sender, receiver));
        return;
    case E::eDifferentPeersForInternalMsg:
        logapi::_LogErrorEC(_EFwErrorCode::UE_00135, _FormatText(fmt, middle, sender, receiver));
        return;
    case E::eFetchingSenderTaskEmblem:
    case E::eSenderMissingExtQueueSupport:
    case E::eSenderMissingIntQueueSupport:
        logapi::_LogErrorEC(_EFwErrorCode::UE_00135, _FormatText(fmt, middle, sender));
        return;
    // Covers the receiver failures and the broadcast without a specific label, where the receiver
    // printed is the broadcast peer.
    default:
        logapi::_LogErrorEC(_EFwErrorCode::UE_00135, _FormatText(fmt, middle, receiver));
        return;
    }
}

}  // namespace

namespace {

// In a block of the thread's spares: a delivered message's fields are let go by its
// receiver, which sends as often as it receives.
template <class... Args>
std::shared_ptr<const _FwEnvelopeHeaderFields> NewFields(Args&&... args_) {
    // Object and reference count share one block. The arguments initialise the struct by position,
    // so they must follow its member order: c, l, s, t, ch, r, bm, bTagOnlyIDs.
    return std::allocate_shared<_FwEnvelopeHeaderFields>(_SpareBlockAlloc<_FwEnvelopeHeaderFields>(), std::forward<Args>(args_)...);
}

// Takes sender and receiver from the result, not from the caller's arguments, so the record holds
// the resolved ids. Six of the values share one type, so a swapped pair would still compile.
// bTagOnlyIDs keeps its default, false.
std::shared_ptr<const _FwEnvelopeHeaderFields> FieldsOf(const _CheckResult& res_, const _MsgID& t_, const _MsgID& ch_,
                                                        const _MsgID& c_, const _MsgID& l_) {
    return NewFields(c_, l_, res_.s, t_, ch_, res_.r, res_.bm);
}

}  // namespace

_EMsgHeaderCtorErrorID _FwEnvelopeHeader::_Construct(const _MsgID& typeID_, const _MsgID& channelID_, const _MsgID& clusterID_,
                                                     const _MsgID& labelID_, const _MsgID& senderID_,
                                                     const _MsgID& receiverID_, bool bSkipCheck_,
                                                     const _FoundEmblems* found_) {
    // This is the whole result when the checks are skipped: ids stay unresolved and the mask is 0,
    // so even a header with a broadcast receiver answers false to isBroadcastMsg.
    _CheckResult res{E::eNone, senderID_, receiverID_, 0};
    if (!bSkipCheck_)
        res = _HeaderChecks(typeID_, channelID_, clusterID_, labelID_, senderID_, receiverID_, found_).Run();
    if (IsHeaderError(res.err)) {
        // Comes before Report, which may throw: the header is then already cleaned up.
        CleanUp();
        if (!IsIgnorableHeaderError(res.err))
            Report(res, typeID_, channelID_, clusterID_, labelID_);
        return res.err;
    }
    // The release store pairs with the acquire load in Fields, so a thread that sees the pointer
    // sees the completed record.
    f_.store(FieldsOf(res, typeID_, channelID_, clusterID_, labelID_), std::memory_order_release);
    return res.err;
}

_EMsgHeaderCtorErrorID _FwEnvelopeHeader::_CheckedFields(const _MsgID& typeID_, const _MsgID& channelID_,
                                                         const _MsgID& clusterID_, const _MsgID& labelID_,
                                                         const _MsgID& senderID_, const _MsgID& receiverID_,
                                                         const _FoundEmblems* found_,
                                                         std::shared_ptr<const _FwEnvelopeHeaderFields>& fields_) {
    // Cleared first, so a refusal or a throwing report leaves null. The id arguments must not
    // refer into the record fields_ holds on entry, since this may free it.
    fields_.reset();
    const _CheckResult res = _HeaderChecks(typeID_, channelID_, clusterID_, labelID_, senderID_, receiverID_, found_).Run();
    if (IsHeaderError(res.err)) {
        if (!IsIgnorableHeaderError(res.err))
            Report(res, typeID_, channelID_, clusterID_, labelID_);
        return res.err;
    }
    fields_ = FieldsOf(res, typeID_, channelID_, clusterID_, labelID_);
    return res.err;
}

// Builds the record first and tests it afterwards, so the common case costs no copy. A null result
// means refused; the error id is dropped here, the report having been made where one was due.
std::shared_ptr<const _FwEnvelopeHeaderFields> _FwEnvelopeHeader::_AdmittedFields(const _AdmittedIDs& ids_,
                                                                                  const std::shared_ptr<_TaskEmblem>& sender_,
                                                                                  const std::shared_ptr<_TaskEmblem>& receiver_) {
    // Made in place where the admitted send keeps them: nearly every send does.
    std::shared_ptr<const _FwEnvelopeHeaderFields> fields = NewFields(
        _MsgID::Int(ids_.cluster), _MsgID::Int(ids_.label), _MsgID::Int(ids_.sender), _EMessageType::eTIntraProcess,
        _EMessageChannel::eChInterTask, _MsgID::Int(ids_.receiver), 0, true);
    // Refers into fields, which lives to the end of the function, so the full checks below can
    // take these ids by reference.
    const _FwEnvelopeHeaderFields& f = *fields;
    // The peers' ids in range and each emblem the one of its id, as the full checks find them:
    // an emblem holding its id is valid. A valid task id is no peer's, so the sender's id read
    // off its emblem is its own.
    const bool bPlain = _SubsysMsgUtil::IsValidTaskID(f.s, true) && _SubsysMsgUtil::IsValidTaskID(f.r, false) &&
                        _TTaskDirectorPublished() && sender_ && (ids_.bSenderEmblemHoldsID || IsOwnUID(*sender_, f.s)) &&
                        !SenderLacksExtQueue(*sender_) && receiver_ && IsOwnUID(*receiver_, f.r) &&
                        !ReceiverLacksExtQueue(*receiver_);
    if (bPlain)
        return fields;
    // Failing the short test is not yet a refusal. With a null receiver_, for instance, the full
    // checks ask the manager and may still pass; their record then has bTagOnlyIDs false.
    const _FoundEmblems found{sender_, receiver_};
    std::shared_ptr<const _FwEnvelopeHeaderFields> checked;
    (void)_CheckedFields(f.t, f.ch, f.c, f.l, f.s, f.r, &found, checked);  // refused: checked stays null
    return checked;
}

std::shared_ptr<_FwEnvelopeHeader> _FwEnvelopeHeader::_Restore(_FwEnvelopeHeaderFields fields_) {
    return _Restore(std::make_shared<const _FwEnvelopeHeaderFields>(std::move(fields_)));
}

// Null fields_ gives an invalid header, as validity is nothing but a non-null record.
std::shared_ptr<_FwEnvelopeHeader> _FwEnvelopeHeader::_Restore(std::shared_ptr<const _FwEnvelopeHeaderFields> fields_) {
    auto hdr = std::make_shared<_FwEnvelopeHeader>();
    hdr->f_.store(std::move(fields_), std::memory_order_release);
    return hdr;
}

// False on an invalid header as well, so false alone does not prove an inter-task message.
bool _FwEnvelopeHeader::isInternalMsg() const {
    const std::shared_ptr<const _FwEnvelopeHeaderFields> f = Fields();
    return f && f->ch.As<_EMessageChannel>() == _EMessageChannel::eChIntraTask;
}

// Tells a valid header without broadcast, which gives 0, from an invalid one, which gives no
// value.
std::optional<int> _FwEnvelopeHeader::flagMask() const {
    const std::shared_ptr<const _FwEnvelopeHeaderFields> f = Fields();
    if (!f)
        return std::nullopt;
    return f->bm;
}

// All ids come from one load. Separate calls to senderID and receiverID could straddle a clean-up
// and give one value and one empty.
std::optional<_FwEnvelopeHeaderIDs> _FwEnvelopeHeader::ReadIDs() const {
    const std::shared_ptr<const _FwEnvelopeHeaderFields> f = Fields();
    if (!f)
        return std::nullopt;
    return _IDsOf(*f);
}

_FwEnvelopeHeaderIDs _FwEnvelopeHeader::_IDsOf(const _FwEnvelopeHeaderFields& f_) {
    _FwEnvelopeHeaderIDs ids;
    ids.bFw = true;
    // Mask 1 sets bBroadcast and bGlobalBroadcast, mask 2 bBroadcast and bFwBroadcast. Mask 4 sets
    // bBroadcast alone, which is how a reader recognises ebfXTaskBroadcast.
    ids.bBroadcast = HasBits(f_, kBroadcastBits);
    ids.bGlobalBroadcast = ids.bBroadcast && HasBits(f_, static_cast<int>(_EFwMsgFlag::ebfGlobalBroadcast));
    ids.bFwBroadcast = ids.bBroadcast && HasBits(f_, static_cast<int>(_EFwMsgFlag::ebfFwBroadcast));
    ids.typeID = f_.t;
    ids.channelID = f_.ch;
    ids.clusterID = f_.c;
    ids.labelID = f_.l;
    ids.senderID = f_.s;
    ids.receiverID = f_.r;
    return ids;
}

// The stored sender is normally a UID by now, so a clone made on another task keeps the original
// sender. The mask is not copied but derived again from the receiver. A clone can be refused
// although its source is valid, for example when a task's emblem is no longer usable or the source
// skipped the checks.
std::shared_ptr<_FwEnvelopeHeader> _FwEnvelopeHeader::Clone() const {
    const std::shared_ptr<const _FwEnvelopeHeaderFields> f = Fields();
    if (!f)
        return nullptr;
    auto hdr = std::make_shared<_FwEnvelopeHeader>();
    (void)hdr->_Construct(f->t, f->ch, f->c, f->l, f->s, f->r);  // a refused clone is already cleaned up
    return hdr->isValid() ? hdr : nullptr;
}

// Each side is loaded once. bTagOnlyIDs is left out because it tells how a record was made, so an
// admitted header equals a checked one with the same ids and mask. A cleaned-up header does not
// even equal itself.
bool _FwEnvelopeHeader::Equals(const _FwEnvelopeHeader& other_) const {
    const std::shared_ptr<const _FwEnvelopeHeaderFields> a = Fields();
    const std::shared_ptr<const _FwEnvelopeHeaderFields> b = other_.Fields();
    if (!a || !b)
        return false;
    return a->bm == b->bm && a->t == b->t && a->c == b->c && a->l == b->l && a->s == b->s && a->ch == b->ch && a->r == b->r;
}

long long _FwEnvelopeHeader::Hash() const {
    const std::shared_ptr<const _FwEnvelopeHeaderFields> f = Fields();
    if (!f)
        return 0;
    // Signed 64-bit sum with wrap-around: added as unsigned, which wraps by definition.
    unsigned long long sum = static_cast<unsigned long long>(_PyIntHash(f->bm));
    // A sum ignores order: swapping sender and receiver gives the same hash, and Equals tells the
    // two apart. Whatever Equals ignores must stay out of here as well.
    for (const _MsgID* id : {&f->t, &f->c, &f->l, &f->s, &f->ch, &f->r})
        sum += static_cast<unsigned long long>(id->Hash());
    return _PyIntHash(static_cast<long long>(sum));
}

std::string _FwEnvelopeHeader::_ToText(bool bValuesOnly_) const {
    // One snapshot serves all the fields, so the text is either complete or "None" throughout.
    const std::shared_ptr<const _FwEnvelopeHeaderFields> f = Fields();
    const auto text = [&f](_MsgID _FwEnvelopeHeaderFields::*field_) { return f ? _MsgIDText((*f).*field_) : std::string("None"); };
    // The type and channel members as the host's format() fills them in: their integer.
    const auto member = [&f](_MsgID _FwEnvelopeHeaderFields::*field_) { return f ? IntText((*f).*field_) : std::string("None"); };
    // The arguments go in as type, channel, cluster, label, sender, receiver; the shared format
    // text depends on that order.
    const std::string values =
        _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_024), member(&_FwEnvelopeHeaderFields::t),
                    member(&_FwEnvelopeHeaderFields::ch), text(&_FwEnvelopeHeaderFields::c),
                    text(&_FwEnvelopeHeaderFields::l), text(&_FwEnvelopeHeaderFields::s), text(&_FwEnvelopeHeaderFields::r));
    if (bValuesOnly_)
        return values;
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMessageHeader_ToString_01), values);
}

// Readers that already hold the record keep it alive until they let go. A repeated call exchanges
// null for null and changes nothing.
void _FwEnvelopeHeader::_CleanUp() {
    // Exchanged out first: the old fields (which may hold host values) drop after the store.
    std::shared_ptr<const _FwEnvelopeHeaderFields> old = f_.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace velmor
