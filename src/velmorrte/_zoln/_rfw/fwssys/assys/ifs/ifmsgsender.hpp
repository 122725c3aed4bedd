#pragma once
// _IMsgSender: what a task's send operator (its thread-kind driver, or its runnable)
// offers the task's connection in C++, so that a send reaches it without a look-up on
// its face. Any sending thread, attached.
#include <nanobind/nanobind.h>

namespace velmor {

class _AbsCoreTask;
class _MsgInTransit;

// The sending task as the hand-over read it at its check point: its C++ part and its
// phase then (a _TaskPhase state code). The runnable that task drives answers its own
// state questions from this reading, with no second read of the phase in the same step.
struct _MsgSenderRead {
    const _AbsCoreTask* task = nullptr;
    int phase = -1;
};

class _IMsgSender {
public:
    // Sends msg_ as the operator whose face face_ is (the caller holds it for the call):
    // False when refused, else the queue's or the dispatcher's answer, unchanged. read_:
    // the sending task as the hand-over read it (null: not read).
    [[nodiscard]] virtual nanobind::object _SendMsgAs(nanobind::handle face_, const _MsgInTransit& msg_,
                                                      const _MsgSenderRead* read_) = 0;

protected:
    _IMsgSender() = default;
    _IMsgSender(const _IMsgSender&) = default;
    _IMsgSender& operator=(const _IMsgSender&) = default;
    ~_IMsgSender() = default;
};

}  // namespace velmor
