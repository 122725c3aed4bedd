#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgdirectorimpl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgattrs.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgseams.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_query.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/owed_wakes.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/text_format.hpp"

#include <cassert>
#include <optional>

namespace nb = nanobind;

namespace velmor {
namespace {

_PyProcessRef directorRCTaskClass;

bool DirectorMessagingOff() {
    return _FwSSCommon::_WarnOnDisabledSubsysMsg(_EFwPhraseID::eMisc_Shared_Disabled_Subsys_Msg);
}

nb::handle DirectorRCTaskClass() {
    return directorRCTaskClass.GetOrBind([] { return nb::module_::import_("velmorrte.api").attr("IRCTask"); });
}

// One send is one operation: the request's task views serve its hand-over too, and the
// receiver is woken as its last step, after the views are given back.
struct DirectorSendScope {
    const _OwedWakeScope wakesAtEnd;
    const _XtViewScope views;
};

// True, the usual answer of a hand-over, is told without its conversion.
bool DirectorAccepted(nb::handle answer_) {
    return answer_.is(Py_True) || (!answer_.is_none() && _PyTruth(answer_));
}

}  // namespace

std::recursive_mutex& _XMsgDirectorClassLock() noexcept {
    static std::recursive_mutex classLock;
    return classLock;
}

nb::object _XMsgDirectorImpl::_SendXMsgAnswer(nb::handle rcvID_, nb::handle lblID_, nb::handle clrID_, nb::handle payload_) {
    if (DirectorMessagingOff())
        return nb::int_(0);
    // A plain integer, as most sends name their receiver, is neither a member nor a task.
    const bool bPlainID = PyLong_CheckExact(rcvID_.ptr());
    const nb::handle predefined = bPlainID ? nb::handle() : _XmsgPredefinedIDClass();
    if (!bPlainID && _XMsgIsInstance(rcvID_, predefined) && _PyEquals(rcvID_, predefined.attr("Broadcast")))
        return nb::int_(_BroadcastXMsg(lblID_, clrID_, payload_));
    // The receiver's id read off a task object, held for the send; none for the usual send.
    std::optional<nb::object> rcTaskUID;
    if (!bPlainID && _XMsgIsInstance(rcvID_, DirectorRCTaskClass()))
        rcTaskUID.emplace(_XMsgAttr(rcvID_, _EXMsgAttr::taskUID));
    const nb::handle rcv = rcTaskUID ? nb::handle(*rcTaskUID) : rcvID_;
    const DirectorSendScope scope;
    _BuiltXMsg built;  // the send's one reading: given back before the scope's views and wakes
    CheckAndBuild({.lblID = lblID_, .clrID = clrID_, .rcvID = rcv, .payload = payload_}, built);
    return built.msg ? HandOver(built, false) : nb::int_(0);
}

long long _XMsgDirectorImpl::_BroadcastXMsg(nb::handle lblID_, nb::handle clrID_, nb::handle payload_) {
    if (DirectorMessagingOff())
        return 0;
    const nb::int_ self(0);
    const DirectorSendScope scope;
    _BuiltXMsg built;
    CheckAndBuild({.lblID = lblID_, .clrID = clrID_, .rcvID = self, .payload = payload_, .bBroadcast = true}, built);
    return built.msg ? nb::cast<long long>(HandOver(built, true)) : 0;
}

nb::object _XMsgDirectorImpl::HandOver(_BuiltXMsg& built_, bool bBroadcast_) {
    // The transit takes the message over for the rest of the send, which reads it there, and
    // gives it back to its release. What the layers borrow (the sender's object, view and
    // connection, the receiver found, the task manager) built_ holds until the send returns.
    const _XMsgSendReading& peers = built_.peers;
    assert(peers.sender.conn == nullptr || peers.sender.view != nullptr);  // the connection is the view's
    _MsgInTransit transit(std::move(built_.msg), peers.receiver.task ? &peers.receiver : nullptr);
    const std::shared_ptr<_XMsgCoreImpl>& msg = transit.plain().xmsg();
    nb::object result = std::move(built_.uniqueNr);  // the message keeps its own reference
    const nb::object answer = [&] {
        try {
            return _XMsgAppTaskSendXMsg(built_.sender, transit,
                                        {.task = peers.sender.task,
                                         .view = peers.sender.view,
                                         .conn = peers.sender.conn,
                                         .tasks = built_.director.lookupGates()->tasks});
        } catch (...) {
            transit.DropFace();
            msg->CleanUp();  // no message built here outlives the call
            throw;
        }
    }();
    transit.DropFace();  // a face a layer of Python asked for goes before the reports and the clean-up
    if (!DirectorAccepted(answer)) {
        result = nb::int_(0);
        _MakeOwedWakes();  // the sender's queries below may be its class's Python code
        if (!answer.is_none() && _PyTruth(_XMsgAttr(built_.sender, _EXMsgAttr::isRunning)) && built_.sender.attr("currentError").is_none()) {
            const std::string header = msg->xheader()->_ToText().value_or(std::string());
            if (bBroadcast_)
                logapi::_LogErrorEC(_EFwErrorCode::UE_00193,
                            _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_035), header));
            else
                logapi::_LogErrorEC(_EFwErrorCode::UE_00192,
                            _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_VmoMsgMgrImpl_TID_034), header));
        }
    }
    _XMsgCoreImpl::_ReleaseSent(transit.TakeXMsg());
    return result;
}

}  // namespace velmor
