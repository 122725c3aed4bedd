#pragma once
// The sender and the receiver of one send as its request read them: one reading that the
// request's later checks, the header's and the hand-over take, so that none finds them
// again. The send's own, on its thread, for the one send: it holds the objects while the
// send runs; their states are read anew. An emblem the plain look-up read may own nothing
// (its task's field keeps it for the task's life): it is valid while the found task is, and
// no step keeps it past the send. Plain C++: no interpreter needed.
#include <memory>
#include <utility>

namespace velmor {

class _AbsCoreTask;
class _AppTaskConn;
class _TaskDirectorImpl;
class _TaskEmblem;
class _XtView;

// A borrow of the view the calling thread's own record holds (_LcManager::_SenderView):
// while any stands, the record keeps that view rather than replace it, so a send reads it
// without a count of its own. The thread's own: made and let go on the record's thread.
class _XMsgOwnViewLend {
public:
    _XMsgOwnViewLend() noexcept = default;
    explicit _XMsgOwnViewLend(int& lent_) noexcept : lent_(&lent_) { ++lent_; }
    _XMsgOwnViewLend(_XMsgOwnViewLend&& other_) noexcept : lent_(std::exchange(other_.lent_, nullptr)) {}
    _XMsgOwnViewLend& operator=(_XMsgOwnViewLend&& other_) noexcept {
        if (this != &other_) {
            GiveBack();
            lent_ = std::exchange(other_.lent_, nullptr);
        }
        return *this;
    }
    ~_XMsgOwnViewLend() { GiveBack(); }

private:
    void GiveBack() noexcept {
        if (lent_ != nullptr)
            --*std::exchange(lent_, nullptr);
    }
    int* lent_ = nullptr;  // the record's count of borrows; null: none taken
};

// The sending task as the calling thread's own record gave it: its framework task (the
// thread's run holds it), its emblem as read then, its task id, the view of its task object
// (the record's, which lent keeps there) and the connection that view read (held by the
// view; null where the view did not read it, and wherever view is null). Set only where
// every layer of its chain is the runtime's own; empty (task null) otherwise.
struct _XMsgSenderFound {
    _AbsCoreTask* task = nullptr;
    std::shared_ptr<_TaskEmblem> emblem;
    long long uid = 0;
    const _XtView* view = nullptr;
    _AppTaskConn* conn = nullptr;
    _XMsgOwnViewLend lent;  // view, for as long as the found sender is kept
    // uid was read off emblem itself, valid then: its own id, as the header's checks ask.
    bool bEmblemHoldsUID = false;
};

// Set only for a receiver named by an id that the task table's row led to, every layer
// of its chain the runtime's own; empty (task null) for any other: a broadcast, the
// don't-care receiver, an internal send, a receiver a double or an override answered for.
struct _XMsgReceiverFound {
    std::shared_ptr<_AbsCoreTask> task;   // its framework task
    std::shared_ptr<_TaskEmblem> emblem;  // the task's emblem as the look-up read it
    long long uid = 0;                    // its task id, as the header takes it
    // The view of its task object the checks read, as its connection held it: held here
    // for the send, not adopted by the send's view scope (null: the scope or a spare has it).
    // The view holds that connection, whose state the checks read.
    std::shared_ptr<const _XtView> view;
};

// The sender as the hand-over takes it from the request, so that it finds none of it again:
// the calling thread's own framework task where the request found the sender as that task
// with its id (null: the hand-over finds the task by the sender's id); its view, which the
// send's reading holds past the hand-over, and the connection that view read (null where
// the request read the sender otherwise).
struct _XMsgSenderTaken {
    _AbsCoreTask* task = nullptr;
    const _XtView* view = nullptr;
    _AppTaskConn* conn = nullptr;
    _TaskDirectorImpl* tasks = nullptr;  // the task manager the request read (null: found anew)
};

// One send's reading of both peers. Where a look-up other than the plain one answered, it
// keeps the emblems that look-up found, for the header's checks: the receiver's task stays
// null, the sender's is the calling thread's own where the sender's id is its id.
struct _XMsgSendReading {
    _XMsgSenderFound sender;
    _XMsgReceiverFound receiver;
};

}  // namespace velmor
