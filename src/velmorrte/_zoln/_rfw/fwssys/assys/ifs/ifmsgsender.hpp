#pragma once
// _IMsgSender: what a task's send operator (its thread-kind driver, or its runnable)
// offers the task's connection in C++, so that a send reaches it without a look-up on
// its face. Any sending thread, attached.
#include <nanobind/nanobind.h>

namespace velmor {

class _MsgInTransit;

class _IMsgSender {
public:
    // Sends msg_ as the operator whose face face_ is (the caller holds it for the call):
    // False when refused, else the queue's or the dispatcher's answer, unchanged.
    [[nodiscard]] virtual nanobind::object _SendMsgAs(nanobind::handle face_, const _MsgInTransit& msg_) = 0;

protected:
    _IMsgSender() = default;
    _IMsgSender(const _IMsgSender&) = default;
    _IMsgSender& operator=(const _IMsgSender&) = default;
    ~_IMsgSender() = default;
};

}  // namespace velmor
