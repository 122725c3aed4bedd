#pragma once
// _XMsgDirectorImpl: send and broadcast of application messages on the calling task's
// thread: the request is checked and its message built here, then handed to the sending
// task and cleaned up before the call returns. Any number of application threads may
// call at once; the class lock serialises only the cluster-map lookup and creation.
// Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgreceiver.hpp"

#include <memory>
#include <mutex>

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
    // A built message, its unique id and the sending task's object (held by senderViewHeld's
    // view where the request read the sender there, else by senderOwned); msg null when the
    // request is refused.
    // senderTask: the calling thread's own framework task when the sender's id the request
    // read is that task's id (its host thread keeps it alive while the send runs); null
    // otherwise. senderView, senderConn: the sender's view (held by senderViewHeld) and the
    // connection it read, where the request read the sender from the thread's own record
    // (null otherwise). receiver: the receiver as the request found it (its task null where
    // it found none so). tasks: the runtime's own task manager as the request's look-ups
    // read it (null where they read none, or another).
    struct _BuiltXMsg {
        std::shared_ptr<_XMsgCoreImpl> msg;
        nanobind::object uniqueNr = nanobind::none();  // msg's unique id as the request drew it, the object msg keeps
        nanobind::handle sender = Py_None;
        nanobind::object senderOwned;
        _AbsCoreTask* senderTask = nullptr;
        const _XtView* senderView = nullptr;
        _AppTaskConn* senderConn = nullptr;
        _XMsgReceiverFound receiver;
        std::shared_ptr<const _XtView> senderViewHeld;
        std::shared_ptr<_TaskDirectorImpl> tasks;
    };
    // Checks the request and builds its message; a refusal is reported once (or passes
    // quietly) and leaves nothing built behind.
    [[nodiscard]] static _BuiltXMsg _ProcSendRequest(const _SendRequest& req_);

private:
    // _ProcSendRequest with the task views in the caller's view scope, where the
    // hand-over reads the sender's view again rather than resolving its chain twice.
    [[nodiscard]] static _BuiltXMsg CheckAndBuild(const _SendRequest& req_);
    // Takes built_'s message over (its field is left empty); the message's unique id, or 0.
    [[nodiscard]] static nanobind::object HandOver(_BuiltXMsg& built_, bool bBroadcast_);
};

// The class lock; taken detached, held only around the cluster-map lookup and creation.
[[nodiscard]] std::recursive_mutex& _XMsgDirectorClassLock() noexcept;

}  // namespace velmor
