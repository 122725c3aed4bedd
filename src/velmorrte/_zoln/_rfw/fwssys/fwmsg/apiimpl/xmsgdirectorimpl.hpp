#pragma once
// _XMsgDirectorImpl: send and broadcast of application messages on the calling task's
// thread: the request is checked and its message built here, then handed to the sending
// task and cleaned up before the call returns. Any number of application threads may
// call at once; the class lock serialises only the cluster-map lookup and creation.
// Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgreceiver.hpp"

#include <memory>
#include <mutex>
#include <optional>

namespace velmor {

class _AbsCoreTask;
class _TaskDirectorImpl;

class _XMsgDirectorImpl {
public:
    _XMsgDirectorImpl() = delete;

    // The unique id of the message handed over, or 0. Bad input is reported (or passed
    // quietly where the framework cannot take messages), never raised; an exception of
    // a neighbour called on the way passes on as nanobind::python_error.
    [[nodiscard]] static long long _SendXMsg(nanobind::handle rcvID_, nanobind::handle lblID_, nanobind::handle clrID_,
                                             nanobind::handle payload_) {
        return nanobind::cast<long long>(_SendXMsgAnswer(rcvID_, lblID_, clrID_, payload_));
    }
    // The same as the host's integer: the unique-id object the message keeps, which the
    // answer need not make a second time.
    [[nodiscard]] static nanobind::object _SendXMsgAnswer(nanobind::handle rcvID_, nanobind::handle lblID_,
                                                          nanobind::handle clrID_, nanobind::handle payload_);
    [[nodiscard]] static long long _BroadcastXMsg(nanobind::handle lblID_, nanobind::handle clrID_, nanobind::handle payload_);

    struct _SendRequest {
        nanobind::handle lblID;
        nanobind::handle clrID;
        nanobind::handle rcvID;
        nanobind::handle payload;
        bool bInternal = false;
        bool bBroadcast = false;
    };
    // One send's reading, in the send's own scope for the whole send: the request fills it in
    // place and the hand-over reads it there, so each part is held once, here. msg null when
    // the request is refused (sender None then).
    // director: the request's reading of the API director; its look-up gates hold the task
    // manager whose runtime object (tasks) the hand-over takes. peers: the sender and the
    // receiver as the request found them (xmsgreceiver.hpp); sender.lent keeps the sender's
    // view in the thread's record, receiver.view holds the receiver's. sender: the sending task's object, borrowed from
    // that view's object where the request read the sender there, else held by senderOwned.
    // Python may run mid-send (an override, a collection): what the hand-over borrows rests
    // on these holds, which stand until the send returns.
    struct _BuiltXMsg {
        _BuiltXMsg() = default;
        _BuiltXMsg(const _BuiltXMsg&) = delete;
        _BuiltXMsg& operator=(const _BuiltXMsg&) = delete;

        _FwApiReading director;
        _XMsgSendReading peers;
        std::shared_ptr<_XMsgCoreImpl> msg;
        nanobind::object uniqueNr;  // msg's unique id as the request drew it, the object msg keeps; read only with msg
        nanobind::handle sender = Py_None;
        std::optional<nanobind::object> senderOwned;
    };
    // Checks the request and builds its message into built_; a refusal is reported once (or
    // passes quietly) and leaves no message built behind.
    static void _ProcSendRequest(const _SendRequest& req_, _BuiltXMsg& built_);

private:
    // _ProcSendRequest with the task views in the caller's view scope, where the
    // hand-over reads the sender's view again rather than resolving its chain twice.
    static void CheckAndBuild(const _SendRequest& req_, _BuiltXMsg& built_);
    // Takes built_'s message over (its field is left empty); the message's unique id, or 0.
    [[nodiscard]] static nanobind::object HandOver(_BuiltXMsg& built_, bool bBroadcast_);
};

// The class lock; taken detached, held only around the cluster-map lookup and creation.
[[nodiscard]] std::recursive_mutex& _XMsgDirectorClassLock() noexcept;

}  // namespace velmor
