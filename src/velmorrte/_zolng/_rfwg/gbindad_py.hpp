#pragma once
// The payload, message header and message value classes of the API (module gbindad):
// read-only views over the payload container and a framework message. Needs an
// attached thread.
#include <nanobind/nanobind.h>

#include <memory>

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
// The view of xm_, whose framework message plain_ reads (null: not known), as _XMessageViewOf makes it while
// _XMessageKeepsOurs() holds; the class is not judged again. spare_: a view that
// _XMessageEndPlainView left empty, filled in place of a new one (taken; null: none).
[[nodiscard]] nanobind::object _XMessagePlainViewOf(nanobind::handle xm_, const _PlainMsg* plain_, nanobind::object spare_ = {});
// Ends a view _XMessagePlainViewOf made: detached as _XMessageDetachView does, unless view_
// is the only reference and its header was never asked: nothing can reach the view then,
// so it is emptied as its release would leave it (its weak references told, its
// attributes dropped, the message let go) and answered true, fit to be filled again.
[[nodiscard]] bool _XMessageEndPlainView(nanobind::handle view_);

// The container a new plain payload over cont_ would hold, without the payload, while
// making that payload runs no Python code: the payload is made over it at its first read
// as the class's call would make it. Null otherwise (the caller makes the payload).
[[nodiscard]] std::shared_ptr<_FwCargo> _XPayloadMakeUnfaced(nanobind::handle cont_);

void _BindXPayload(nanobind::module_& m_);
void _BindXMessageHeader(nanobind::module_& m_);
void _BindXMessage(nanobind::module_& m_);

}  // namespace velmor
