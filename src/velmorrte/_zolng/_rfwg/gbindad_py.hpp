#pragma once
// The payload, message header and message value classes of the API (module gbindad):
// read-only views over the payload container and a framework message. Needs an
// attached thread.
#include <nanobind/nanobind.h>

#include <memory>
#include <optional>

namespace velmor {

class _FwCargo;
class _PlainMsg;

// The classes; import gbindad first when it is not loaded yet.
[[nodiscard]] nanobind::handle _XPayloadClass();
[[nodiscard]] nanobind::handle _XMessageClass();

// The view of the framework message xm_ that _XMessage(xm_) makes, made in one step for
// the delivery to a hook: while neither the class nor the API interface has an
// initialiser of its own, the instance is filled directly; else the class is called.
[[nodiscard]] nanobind::object _XMessageViewOf(nanobind::handle xm_);
// view_._Detach(), directly while the view's class keeps ours.
void _XMessageDetachView(nanobind::handle view_);
// Whether the class makes and detaches its views as _XMessageViewOf and
// _XMessageDetachView do in C++ (no initialiser nor _Detach of its own or the interface's).
[[nodiscard]] bool _XMessageKeepsOurs();
// Where the runtime's own view class keeps, in its instances, the message and the header's
// view: the offsets of both members, for a delivery that fills and empties a view it alone
// holds; none when either is not a member of the class's layout.
struct _XMessageWords {
    Py_ssize_t message;
    Py_ssize_t headerView;
};
[[nodiscard]] std::optional<_XMessageWords> _XMessageWordsOf(nanobind::handle cls_);
// The view cls_ (a view class or factory) makes of xm_; the runtime's own class in one step.
[[nodiscard]] nanobind::object _XMessageViewBy(nanobind::handle cls_, nanobind::handle xm_);

// The container of the payload the registry's payload slot would make of cont_, without
// the payload, while the slot holds the runtime's own class and making its payload runs no
// Python code: the payload is made over it at its first read as the class's call would
// make it. Null otherwise (the caller makes the payload). The send's payload hook.
[[nodiscard]] std::shared_ptr<_FwCargo> _XPayloadMakeUnfaced(nanobind::handle cont_);

void _BindXPayload(nanobind::module_& m_);
void _BindXMessageHeader(nanobind::module_& m_);
void _BindXMessage(nanobind::module_& m_);

}  // namespace velmor
