// The send-request processing: the checks of one send or broadcast request, in their
// order, and the building of its header and message.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgdirectorimpl.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/curhosttask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgadmission.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgattrs.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgpayload.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgseams.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_query.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/room.hpp"
#include "velmorrte/support/text_format.hpp"

#include <array>
#include <climits>
#include <optional>
#include <string>
#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using XreqRequest = _XMsgDirectorImpl::_SendRequest;
using XreqBuilt = _XMsgDirectorImpl::_BuiltXMsg;

_PyProcessRef xreqIntEnumClass;
_PyProcessRef xreqXTaskClass;
_PyProcessRef xreqSSCommonClass;

h XreqIntEnum() {
    return xreqIntEnumClass.GetOrBind([] { return _HostEnumBase("IntEnum"); });
}

h XreqXTaskClass() {
    return xreqXTaskClass.GetOrBind([] { return nb::module_::import_(modpath::ifxtasks).attr("_IXTask"); });
}

// The application's main task as the shared registry holds it.
nb::object XreqMainXTask() {
    const h cls = xreqSSCommonClass.GetOrBind([] { return nb::module_::import_(modpath::fwsscommon).attr("_FwSSCommon"); });
    return cls.attr("_GetMainXTask")();
}

bool XreqShuttingDown() {
    const _HCSLZ* rs = _FwSSCommon::_PeekRunState();
    return rs != nullptr && rs->_HMLZAC();
}

// A plain integer or a task object is asked without the host's isinstance call.
bool XreqIsPredefined(h id_) {
    return _XMsgIsInstance(id_, _XmsgPredefinedIDClass());
}

// The API's predefined members, looked up once: a member is the one object of its value.
struct _XreqMember {
    const char* name;
    _PyProcessRef ref;
    h Get() {
        return ref.GetOrBind([this] { return _XmsgPredefinedIDClass().attr(name); });
    }
};
_XreqMember xreqDontCare{"DontCare", {}};
_XreqMember xreqMainTask{"MainTask", {}};

bool XreqIsMember(h id_, _XreqMember& member_) {
    return id_.is(member_.Get());
}

// The id as the header takes it; plain integers and the don't-care member without the
// host's printed forms, which only an enumeration member of another kind needs.
_MsgID XreqMsgIDOf(h id_) {
    if (const std::optional<long long> v = _PyExactLongValue(id_))
        return _MsgID::Int(*v);
    if (XreqIsMember(id_, xreqDontCare)) {
        static const _MsgID dontCare = _XmsgPredefinedMsgID(_GetXmsgPredefinedIDs().dontCare, "DontCare");
        return dontCare;
    }
    return _MsgIDOf(id_);
}

std::string XreqStr(h obj_) {
    return _PyStrText(obj_);
}

std::string XreqStringize(h id_) {
    return _MsgIDText(_MsgIDOf(id_));
}

std::string XreqTypeName(h obj_) {
    return nb::cast<std::string>(obj_.type().attr("__name__"));
}

// An object the request reads: borrowed where something that outlives the request holds it
// (the call's arguments, a view the send keeps), owned only where the request made it, so
// that no reference is taken and dropped for the plain send. None until set.
class _XreqHeld {
public:
    [[nodiscard]] nb::handle Get() const noexcept { return obj_; }
    void Borrow(nb::handle obj_) {
        own_.reset();
        this->obj_ = obj_;
    }
    void Own(nb::object obj_) {
        this->obj_ = obj_;
        own_.emplace(std::move(obj_));
    }
    // A reference of the caller's own, for a holder past the request.
    [[nodiscard]] nb::object Ref() const { return nb::borrow(obj_); }
    // The reference the request made (none where it borrowed).
    [[nodiscard]] std::optional<nb::object> Owned() && { return std::move(own_); }

private:
    nb::handle obj_ = Py_None;
    std::optional<nb::object> own_;  // holds obj_ where the request made it
};

// A peer id as the request holds it: the host's object, with its value read once when
// it is a plain integer within 64 bits, for the comparisons, the range test and the header.
// An id the request read in C++ (the sender's, from its task) gets its object only where a
// report or a look-up by object asks for it; one the call gave is borrowed, as the call's
// arguments outlive the request.
class _XreqPeer {
public:
    std::optional<long long> plain;

    _XreqPeer() = default;  // None until set
    [[nodiscard]] static _XreqPeer Plain(long long value_) {
        _XreqPeer peer;
        peer.plain = value_;
        peer.bMade_ = false;
        return peer;
    }
    [[nodiscard]] static _XreqPeer Given(nb::handle given_) {
        _XreqPeer peer;
        peer.plain = _PyExactLongValue(given_);
        peer.obj_.Borrow(given_);
        return peer;
    }
    void Set(nb::object obj_) {
        plain = _PyExactLongValue(obj_);
        this->obj_.Own(std::move(obj_));
        bMade_ = true;
    }
    [[nodiscard]] nb::handle Obj() {
        if (!bMade_) {
            obj_.Own(nb::int_(*plain));
            bMade_ = true;
        }
        return obj_.Get();
    }

private:
    _XreqHeld obj_;
    bool bMade_ = true;  // obj_ stands for the id; false: made from plain when first asked
};

// lhs_ == rhs_ as the host compares; two plain integers compared by their values.
bool XreqEquals(_XreqPeer& lhs_, _XreqPeer& rhs_) {
    if (lhs_.plain && rhs_.plain)
        return *lhs_.plain == *rhs_.plain;
    return _PyEquals(lhs_.Obj(), rhs_.Obj());
}

bool XreqIsZero(_XreqPeer& id_) {
    return id_.plain ? *id_.plain == 0 : _PyEquals(id_.Obj(), nb::int_(0));
}

_MsgID XreqMsgIDOf(_XreqPeer& id_) {
    return id_.plain ? _MsgID::Int(*id_.plain) : XreqMsgIDOf(id_.Obj());
}

// The task id as an integer for the id-range test; past 64 bits by its sign.
long long XreqTaskIDValue(_XreqPeer& id_) {
    if (id_.plain)
        return *id_.plain;
    int overflow = 0;
    const long long v = _PyLongAsLongLongAndOverflow(id_.Obj(), overflow);
    return overflow == 0 ? v : (overflow > 0 ? LLONG_MAX : LLONG_MIN);
}

template <class... Args>
void XreqError(_EFwErrorCode code_, _EFwPhraseID text_, const Args&... values_) {
    logapi::_LogErrorEC(code_, _FormatText(_FwTDbCore::GetText(text_), values_...));
}

template <class... Args>
void XreqWarning(_EFwPhraseID text_, const Args&... values_) {
    logapi::_LogWarning(_FormatText(_FwTDbCore::GetText(text_), values_...));
}

// One request, step by step; each step answers false when it refused the request.
class _XMsgRequestRun {
public:
    // built_: the send's reading, filled here in place; it outlives the request.
    _XMsgRequestRun(const XreqRequest& req_, XreqBuilt& built_)
        : apReading_(built_.director), req_(req_), rcv_(_XreqPeer::Given(req_.rcvID)), lbl_(_XreqPeer::Given(req_.lblID)),
          clr_(_XreqPeer::Given(req_.clrID)), reading_(built_.peers), built_(built_) {}
    _XMsgRequestRun(const _XMsgRequestRun&) = delete;
    _XMsgRequestRun& operator=(const _XMsgRequestRun&) = delete;

    void Run() {
        if (PassesGate() && ResolveSender() && ClassifyReceiver() && ResolveChannel() && AdmitLabels() && AdmitPayload())
            Build();
    }

private:
    bool PassesGate() {
        // The lifecycle manager as the director is asked directly, its error state and the
        // gates of this request's look-ups read in one step; any other director or a
        // double through the calls.
        lc_ = _XMsgAPPlainManager(apReading_);
        const bool bErrorFree = lc_ != nullptr ? lc_->_ReadForSend(*apReading_.lookupGates())
                                               : _XMsgAPIsFwApiDirected() && _XMsgAPIsLcErrorFree(&apReading_);
        if (!bErrorFree || XreqShuttingDown())
            return false;
        if (req_.bInternal && !_FwSSCommon::_IsInternalQueueSupportEnabled())
            return false;
        return true;
    }

    bool ResolveSender() {
        // The calling thread's own record gives the sender's view, task and id at once;
        // without it (or for a detached sender, which the look-up reports) the look-up.
        _XMsgSenderFound& snd = reading_.sender;
        const _XtView* view = lc_ != nullptr ? lc_->_SenderView(snd, apReading_.lookupGates())
                                             : _XMsgAPSenderView(snd, &apReading_);
        if (view != nullptr && snd.task != nullptr) {
            sndView_ = view;
            sndXT_.Borrow(view->Object());  // snd.lent keeps the view for the send
        } else {
            snd = {};
            sndXT_.Own(_XMsgAPGetCurXTask(&snd.emblem, &apReading_));
        }
        if (sndXT_.Get().is_none()) {
            XreqWarning(_EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_014, MidPart());
            return false;
        }
        // The switch first: it is off unless set, and then the sender's configuration is
        // not asked at all.
        if (_FwSSCommon::_IsSenderExternalQueueSupportMandatory() &&
            !_PyTruth(_TaskCfgQueueEnabled(Snd(_EXtQuery::eTaskConfig), true))) {
            XreqError(_EFwErrorCode::UE_00236, _EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_002, MidPart());
            return false;
        }
        if (snd.task != nullptr) {
            sndID_ = _XreqPeer::Plain(snd.uid);
            return true;
        }
        sndID_.Set(Snd(_EXtQuery::eTaskUID));
        snd.task = OwnTaskOfSender();
        return true;
    }

    // The calling thread's own task when the sender's id is that task's id.
    _AbsCoreTask* OwnTaskOfSender() const {
        const _CurHostTask* own = _CurHostTaskOfThread();
        if (own == nullptr || own->task == nullptr || !sndID_.plain)
            return nullptr;
        const std::optional<long long> ownUID = own->task->dtaskUID();
        return ownUID && *ownUID == *sndID_.plain ? own->task : nullptr;
    }

    bool ClassifyReceiver() {
        // A plain integer is no member and no task object: no class is asked, and of the
        // checks below only its 0 for the sender itself applies.
        const bool bPreDefRcv = !rcv_.plain && XreqIsPredefined(rcv_.Obj());
        bDontCareRcv_ = bPreDefRcv && XreqIsMember(rcv_.Obj(), xreqDontCare);
        bDontCareLbl_ = !lbl_.plain && XreqIsMember(req_.lblID, xreqDontCare);
        bDontCareClr_ = !clr_.plain && XreqIsMember(req_.clrID, xreqDontCare);
        if (rcv_.plain) {
            if (*rcv_.plain == 0)
                rcv_ = sndID_;
        } else if (!ClassifyGivenReceiver(bPreDefRcv)) {
            return false;
        }
        if (!req_.bInternal && !req_.bBroadcast && !_FwSSCommon::_IsSelfExternalMessagingEnabled() && XreqEquals(rcv_, sndID_)) {
            XreqError(_EFwErrorCode::UE_00200, _EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_031, MidPart(), XreqStr(sndID_.Obj()));
            return false;
        }
        return true;
    }

    // The receiver's checks for one given as anything but a plain integer (bPreDefRcv_: one
    // of the API's predefined members); it may come out as one, or as 0 for the sender.
    bool ClassifyGivenReceiver(bool bPreDefRcv_) {
        if (bDontCareRcv_ && !_FwSSCommon::_IsAnonymousAddressingEnabled()) {
            XreqError(_EFwErrorCode::UE_00195, _EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_028, MidPart(), XreqStringize(rcv_.Obj()));
            return false;
        }
        if (bDontCareRcv_ && bDontCareLbl_ && bDontCareClr_) {
            XreqError(_EFwErrorCode::UE_00196, _EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_029, MidPart(),
                      XreqStringize(req_.lblID), XreqStringize(req_.clrID), MinUserID());
            return false;
        }
        // The don't-care member stays a member: as its integer it would read as receiver 0,
        // the sender itself, and the header could not map it to the don't-care peer.
        if (!req_.bInternal && !req_.bBroadcast && !bDontCareRcv_ && _XMsgIsInstance(rcv_.Obj(), XreqIntEnum())) {
            if (bPreDefRcv_ && XreqIsMember(rcv_.Obj(), xreqMainTask)) {
                rcv_.Set(XreqMainXTask());
                if (rcv_.Obj().is_none()) {
                    XreqError(_EFwErrorCode::UE_00197, _EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_032, MidPart());
                    return false;
                }
            } else {
                rcv_.Set(rcv_.Obj().attr("value"));
            }
        }
        bXTaskRcv_ = !rcv_.plain && _XMsgIsInstance(rcv_.Obj(), XreqXTaskClass());
        if (bXTaskRcv_) {
            rcvXT_.Own(nb::borrow(rcv_.Obj()));  // rcv_ takes the task's id next
            if (RcvView().IsDetached() || Rcv(_EXtQuery::eTaskUID).is_none()) {
                XreqError(_EFwErrorCode::UE_00198, _EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_019, MidPart(), XreqStr(req_.rcvID));
                return false;
            }
            rcv_.Set(Rcv(_EXtQuery::eTaskUID));
        } else if (!rcv_.plain && !PyLong_Check(rcv_.Obj().ptr())) {
            XreqError(_EFwErrorCode::UE_00199, _EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_016, MidPart(), XreqTypeName(req_.rcvID));
            return false;
        } else if (!bDontCareRcv_ && XreqIsZero(rcv_)) {
            rcv_ = sndID_;
        }
        return true;
    }

    bool ResolveChannel() {
        if (req_.bInternal) {
            if (!_PyTruth(_TaskCfgQueueEnabled(Snd(_EXtQuery::eTaskConfig), false))) {
                XreqError(_EFwErrorCode::UE_00201, _EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_015, MidPart(), XreqStr(sndID_.Obj()));
                return false;
            }
            rcv_ = sndID_;
            rcvXT_ = sndXT_;
            rcvView_ = nullptr;
            return true;
        }
        if (req_.bBroadcast) {
            rcv_.Set(_XmsgPredefinedIDClass().attr("Broadcast"));
            return true;
        }
        if (bDontCareRcv_)
            return true;
        return ResolveReceivingTask();
    }

    bool ResolveReceivingTask() {
        if (!bXTaskRcv_) {
            if (!_TaskKit::IsValidAppTaskID(XreqTaskIDValue(rcv_))) {
                XreqError(_EFwErrorCode::UE_00202, _EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_017, MidPart(), XreqStr(req_.rcvID));
                return false;
            }
            if (!FindPlainReceiver())
                rcvXT_.Own(_XMsgAPGetXTask(rcv_.Obj(), &reading_.receiver.emblem, &apReading_));
        }
        if (rcvXT_.Get().is_none()) {
            XreqError(_EFwErrorCode::UE_00203, _EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_018, MidPart(), XreqStr(req_.rcvID));
            return false;
        }
        using _EReceiving = _XtView::_EReceiving;
        switch (RcvView().Receiving(true)) {
        case _EReceiving::eNotOperating:
            if (!XreqShuttingDown())
                XreqError(_EFwErrorCode::UE_00205, _EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_020, MidPart(), XreqStr(req_.rcvID));
            return false;
        case _EReceiving::eQueueDisabled:
            XreqError(_EFwErrorCode::UE_00206, _EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_021, MidPart(), XreqStr(req_.rcvID));
            return false;
        case _EReceiving::eReceiving:
            break;
        }
        // A receiver the task table's row led to keeps the id the row is keyed by: its
        // mirror took its id from that row's task when the connection bound it.
        if (!reading_.receiver.task)
            rcv_.Set(Rcv(_EXtQuery::eTaskUID));
        return true;
    }

    // A receiver named by a plain integer, found with its view from the task table's row
    // in C++; any other, or one found otherwise, is the access point's look-up's.
    bool FindPlainReceiver() {
        const _XtView* view =
            lc_ != nullptr && rcv_.plain ? lc_->_ReceiverView(*rcv_.plain, rcvSpare_, reading_.receiver, *apReading_.lookupGates())
                                         : nullptr;
        if (view == nullptr)
            return false;
        rcvView_ = view;
        rcvXT_.Borrow(rcvView_->Object());  // the view: reading_.receiver's, the scope's or rcvSpare_
        return true;
    }

    bool AdmitLabels() {
        if (_XMsgAdmitLabelAndCluster({req_.lblID, lbl_.plain, bDontCareLbl_}, {req_.clrID, clr_.plain, bDontCareClr_}, req_.bBroadcast))
            return true;
        if (req_.bBroadcast)
            XreqError(_EFwErrorCode::UE_00207, _EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_027, MidPart(), Args()[0], Args()[1], Args()[2],
                      Args()[3], MinUserID());
        else
            XreqError(_EFwErrorCode::UE_00208, _EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_022, MidPart(), Args()[0], Args()[1], Args()[2],
                      Args()[3], MinUserID());
        return false;
    }

    bool AdmitPayload() {
        const h payload = req_.payload;
        if (payload.is_none())
            return true;
        // A dictionary of the host's own type is no payload object: no class is asked, and
        // the message carries what the wrap makes of it. The wrap has this one caller.
        if (!PyDict_CheckExact(payload.ptr()))
            if (const std::optional<bool> admitted = AdmitPayloadObject(payload))
                return *admitted;
        return WrapDictPayload();
    }

    // A payload of any other type admitted or refused; none for a dictionary of a subclass,
    // which is wrapped as the host's own is. A call of its own, out of the usual send's walk.
    [[gnu::noinline]] std::optional<bool> AdmitPayloadObject(h payload_) {
        pld_.Borrow(payload_);
        if (_XMsgIsInstance(payload_, _ApiIXPayloadClass())) {
            if (!_XMsgPayloadIsValid(payload_)) {
                XreqError(_EFwErrorCode::UE_00157, _EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_026, MidPart(), Args()[0], Args()[1],
                          Args()[2], Args()[3], MinUserID());
                return false;
            }
            if (_PyCheckedStatus(PyObject_RichCompareBool(_XMsgPayloadNumParameters(payload_).ptr(), nb::int_(1).ptr(), Py_LT)) == 1)
                DropEmptyPayload();
            return true;
        }
        if (PyDict_Check(payload_.ptr()))
            return std::nullopt;
        if (_XMsgIsInstance(payload_, _ApiIPayloadClass())) {
            if (_PyTruth(_XMsgAttr(payload_, _EXMsgAttr::isCustomMarshalingRequired)) && !_FwSSCommon::_IsCustomPayloadSerDesEnabled()) {
                XreqError(_EFwErrorCode::UE_00156, _EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_033, MidPart());
                return false;
            }
            return true;
        }
        XreqError(_EFwErrorCode::UE_00155, _EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_023, MidPart(),
                  nb::cast<std::string>(_ApiIPayloadClass().attr("__name__")), std::string("dict"), XreqTypeName(payload_),
                  Args()[0], Args()[1], Args()[2], Args()[3], MinUserID());
        return false;
    }

    bool WrapDictPayload() {
        const Py_ssize_t entries = PyDict_GET_SIZE(req_.payload.ptr());  // a dictionary: its caller checked
        if (entries == 0) {
            DropEmptyPayload();
            return true;
        }
        // The message carries one form of the payload: the container made here, or the
        // payload object made around the dictionary, never the dictionary itself too.
        pld_.Borrow(Py_None);
        unfaced_ = _XMsgMakeUnfacedPayload(req_.payload);
        if (unfaced_) {
            // A container reading the dictionary in place holds its entries as counted above.
            if (unfaced_->_Borrows(req_.payload) || unfaced_->numParameters() == static_cast<long long>(entries)) {
                bPldMadePlain_ = true;
                return true;
            }
        } else {
            pld_.Own(_XMsgMakePayload(req_.payload));
            if (!pld_.Get().is_none() && _XMsgPayloadHolds(pld_.Get(), static_cast<long long>(entries), &bPldMadePlain_))
                return true;
        }
        bPldMadePlain_ = false;
        // The dictionary stays the application's: it leaves the payload refused here.
        GiveBackWrappedDict();
        XreqError(_EFwErrorCode::UE_00158, _EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_030, MidPart(),
                  nb::cast<std::string>(_ApiIXPayloadClass().attr("__name__")), static_cast<long long>(entries), Args()[0],
                  Args()[1], Args()[2], Args()[3], MinUserID());
        return false;
    }

    void DropEmptyPayload() {
        pld_.Borrow(Py_None);
        XreqWarning(_EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_024, MidPart(), Args()[0], Args()[1], Args()[2], Args()[3], MinUserID());
    }

    void Build() {
        // The header's fields checked here and the message made over them, its header
        // objects only when a layer asks for the header itself: the answers of the checks
        // are the ones isValid gives.
        const std::optional<_AdmittedIDs> admitted = Admitted();
        std::shared_ptr<const _FwEnvelopeHeaderFields> fields =
            admitted ? _FwEnvelopeHeader::_AdmittedFields(*admitted, reading_.sender.emblem, reading_.receiver.emblem) : CheckedFields();
        if (!fields) {
            GiveBackWrappedDict();
            return;
        }
        std::shared_ptr<_XMsgCoreImpl> msg = _XMsgCoreImpl::_New();
        // Drawn straight into the built record: a refused build leaves no message that reads it.
        built_.uniqueNr = nb::int_(_FwEnvelope::_GetNextUniqueNr());
        if (!msg->_ConstructOver(built_.uniqueNr, std::move(fields), pld_.Get(), bPldMadePlain_)) {
            GiveBackWrappedDict();
            return;
        }
        if (unfaced_)
            msg->_HoldUnfacedPayload(std::move(unfaced_));
        built_.msg = std::move(msg);
        built_.sender = sndXT_.Get();
        built_.senderOwned = std::move(sndXT_).Owned();
    }

    // The header's full checks, for a request Admitted leaves to them, with the emblems
    // the look-ups found.
    std::shared_ptr<const _FwEnvelopeHeaderFields> CheckedFields() {
        const _FoundEmblems found{reading_.sender.emblem, reading_.receiver.emblem};
        return _XMsgHeaderImpl::_CheckedFields(XreqMsgIDOf(clr_), XreqMsgIDOf(lbl_), XreqMsgIDOf(rcv_), XreqMsgIDOf(sndID_),
                                               req_.bInternal, &found);
    }

    // The ids as this request admitted them, for a send to one task named by a plain id
    // that the task table's row led to, in the calling task's own name, with plain label
    // and cluster ids: the header's checks need not ask again what the steps above did.
    // Only a send to one task looks its receiver up by the row, which gives its emblem, by
    // the plain id rcv_ keeps; a sender found as its task has a plain id.
    std::optional<_AdmittedIDs> Admitted() const {
        const _XMsgSendReading& r = reading_;
        if (!r.receiver.task || r.sender.task == nullptr || !r.sender.emblem || !clr_.plain || !lbl_.plain)
            return std::nullopt;
        return _AdmittedIDs{.cluster = *clr_.plain,
                            .label = *lbl_.plain,
                            .sender = *sndID_.plain,
                            .receiver = *rcv_.plain,
                            .bSenderEmblemHoldsID = r.sender.bEmblemHoldsUID && *sndID_.plain == r.sender.uid};
    }

    // A payload wrapped here around the application's dictionary lets it go; the
    // application's own payload object is not ours to detach.
    void GiveBackWrappedDict() {
        GiveBackUnfaced();
        const h made = pld_.Get();
        if (made.is_none() || made.is(req_.payload))
            return;
        const nb::object wrapped = pld_.Ref();
        pld_.Borrow(Py_None);
        (void)_XMsgPayloadDetachContainer(wrapped);
    }

    // A container over the application's own dictionary leaves it as it is; no copy is
    // made only to be dropped.
    void GiveBackUnfaced() {
        if (unfaced_)
            std::exchange(unfaced_, nullptr)->CleanUp();
    }

    // The texts' values, made only for a report: the first value of every text, and the
    // printable label, cluster, sender and resolved receiver.
    const std::string& MidPart() {
        if (!midPart_)
            midPart_.emplace(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_013));
        return *midPart_;
    }
    const std::array<std::string, 4>& Args() {
        if (!args_)
            args_.emplace(std::array{XreqStringize(req_.lblID), XreqStringize(req_.clrID), XreqStringize(sndID_.Obj()), XreqStringize(rcv_.Obj())});
        return *args_;
    }

    static long long MinUserID() noexcept { return _GetXmsgPredefinedIDs().minUserDefinedID; }

    // The sending and the receiving task object's queries, each object's chain resolved
    // once per request, its look-up's view reused (after sndXT_ and rcvXT_ are set).
    nb::object Snd(_EXtQuery q_) {
        if (sndView_ == nullptr)
            sndView_ = &_XtViewScope::ViewOf(sndXT_.Get(), sndSpare_);
        return sndView_->Query(q_);
    }
    const _XtView& RcvView() {
        if (rcvView_ == nullptr)
            rcvView_ = &_XtViewScope::ViewOf(rcvXT_.Get(), rcvSpare_);
        return *rcvView_;
    }
    nb::object Rcv(_EXtQuery q_) { return RcvView().Query(q_); }

    // The request's three queries of the API director read it once.
    _FwApiReading& apReading_;
    // The lifecycle manager as that director, asked directly; null: the queries.
    const _LcManager* lc_ = nullptr;
    const XreqRequest& req_;
    _XreqPeer rcv_;
    // The label and the cluster as given, their values read once for the header.
    _XreqPeer lbl_;
    _XreqPeer clr_;
    _XreqHeld sndXT_;
    _XreqPeer sndID_;
    _XreqHeld rcvXT_;
    _XreqHeld pld_;
    // Instead of pld_: the container of the plain payload made here, whose object the
    // message makes when it is first asked for it.
    std::shared_ptr<_FwCargo> unfaced_;
    // Each in the caller's view scope or in its spare, both of which outlive it; reset
    // with rcvXT_.
    _XtViewRoom sndSpare_;
    _XtViewRoom rcvSpare_;
    const _XtView* sndView_ = nullptr;
    const _XtView* rcvView_ = nullptr;
    // Both peers as the look-ups above read them: the header's checks and the hand-over
    // take them, not the manager's look-ups again. The sender's task is the calling
    // thread's own where the sender's id is its id (OwnTaskOfSender), however it was found.
    _XMsgSendReading& reading_;
    XreqBuilt& built_;
    // Rooms, as they stay empty on nearly every send.
    _Room<std::string> midPart_;
    _Room<std::array<std::string, 4>> args_;
    bool bDontCareRcv_ = false;
    bool bDontCareLbl_ = false;
    bool bDontCareClr_ = false;
    bool bXTaskRcv_ = false;
    // pld_ is the plain payload made here around the application's dictionary, found
    // valid by its container: the message takes it without asking again.
    bool bPldMadePlain_ = false;
};

}  // namespace

void _XMsgDirectorImpl::_ProcSendRequest(const _SendRequest& req_, _BuiltXMsg& built_) {
    const _XtViewScope views;
    CheckAndBuild(req_, built_);
    // The sender's view may live in the scope that ends here.
    built_.peers.sender.view = nullptr;
    built_.peers.sender.conn = nullptr;
}

void _XMsgDirectorImpl::CheckAndBuild(const _SendRequest& req_, _BuiltXMsg& built_) {
    _XMsgRequestRun(req_, built_).Run();
}

}  // namespace velmor
