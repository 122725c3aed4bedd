// The factories add nothing of their own: no check, no copy, no state.
#include "velmorrte/_zolng/_rfwg/gbind_py.hpp"

#include "velmorrte/_zolng/_rfwg/gbindaa_py.hpp"
#include "velmorrte/_zolng/_rfwg/gbindad_py.hpp"
#include "velmorrte/_zolng/_rfwg/gbindfaces_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgpayload.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgseams.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

// The runtime class in slot_ (a literal) of the registry; raises when it holds none.
nb::object GbindSlotClass(const char* slot_) {
    nb::object cls = _PyClassAttr(_GImpDpyClass(), _PyName(slot_));
    return cls.is_valid() ? cls : nb::getattr(_GImpDpyClass(), slot_);
}

// Whether the registry's payload slot holds the runtime's own payload class: looked up
// once per version of the registry class, while its metaclass is the host's (which adds
// no attribute of its own).
_GbindTagKeptYes gbindPlainPayloadSlot;

// The message API's payload of a send: the dictionary it was handed, marshaled; made
// in C++ while the slot holds the runtime's own payload class.
nb::object GbindPayloadHook(nb::handle cont_) {
    if (_GbindSlotHoldsPlainPayload()) {
        if (nb::object payload = _XMsgMakePlainPayload(cont_); payload.is_valid())
            return payload;
        return _XPayloadClass()(nb::arg("cont_") = cont_, nb::arg("bSkipSerDes_") = false);
    }
    return GbindSlotClass("_CXPayload")(nb::arg("cont_") = cont_, nb::arg("bSkipSerDes_") = false);
}

// Caused by an exception, the wrapped form tells the cause's class; the exchange
// exception says so itself, and its reason may then be the cause rather than its text.
bool GbindIsCausedPTX(nb::handle xcp_, nb::handle reason_) {
    const nb::object caused = nb::getattr(xcp_, "isCausedByException", nb::handle());
    if (caused.is_valid())
        return _PyTruth(caused);
    return PyUnicode_Check(reason_.ptr()) != 0;
}

}  // namespace

bool _GbindSlotHoldsPlainPayload() {
    const nb::handle registry = _GImpDpyClass();
    if (!PyType_CheckExact(registry.ptr()))
        return GbindSlotClass("_CXPayload").is(_XPayloadClass());
    return gbindPlainPayloadSlot.Holds(reinterpret_cast<PyTypeObject*>(registry.ptr()),
                                       [] { return GbindSlotClass("_CXPayload").is(_XPayloadClass()); });
}

nb::object _GbindMakeMessage(nb::handle msg_) {
    return _XMessageViewBy(GbindSlotClass("_CXMessage"), msg_);
}

nb::object _GbindMessageViewOrNone(nb::handle msg_) {
    // Every delivered message asks it.
    const nb::object cls = _PyClassAttr(_GImpDpyClass(), _PyName("_CXMessage"));
    return !cls.is_valid() || cls.is_none() ? nb::none() : _XMessageViewBy(cls, msg_);
}

void _GbindDetachMessageView(nb::handle view_) {
    _XMessageDetachView(view_);
}

void _GbindMessageViews::Judge() {
    view_.reset();  // of the class judged before
    // The tags first: a change while judging leaves a tag that no longer matches.
    reg_ = reinterpret_cast<PyTypeObject*>(_GImpDpyClass().ptr());  // kept for the process's life
    regTag_ = _PyClassVersionTag(reg_);
    nb::object cls = _PyClassAttr(_GImpDpyClass(), _PyName("_CXMessage"));
    cls_ = cls.is_valid() ? std::move(cls) : nb::none();
    clsTag_ = PyType_Check(cls_.ptr()) ? _PyClassVersionTag(reinterpret_cast<PyTypeObject*>(cls_.ptr())) : 0;
    const std::optional<_XMessageWords> words = cls_.is(_XMessageClass()) && _XMessageKeepsOurs() ? _XMessageWordsOf(cls_) : std::nullopt;
    plain_ = words.has_value();
    words_ = words.value_or(_XMessageWords{});
}

nb::object _GbindMakeTaskError(nb::handle terr_) {
    return GbindSlotClass("_CXTaskError")(terr_);
}

nb::object _GbindMakeTaskException(nb::handle txcp_) {
    return GbindSlotClass("_CXTskXcp")(txcp_);
}

nb::object _GbindMakePTException(nb::handle xcp_) {
    const nb::object reason = xcp_.attr("reason");
    return GbindSlotClass(GbindIsCausedPTX(xcp_, reason) ? "_CPTWrappedException" : "_CPTException")(xcp_);
}

nb::object _GbindMakePayload(nb::handle cont_, nb::handle bSkipSerDes_) {
    return GbindSlotClass("_CXPayload")(nb::arg("cont_") = cont_, nb::arg("bSkipSerDes_") = bSkipSerDes_);
}

void _BindGbindFactories(nb::module_& m_) {
    m_.def("_HMCM", &_GbindMakeMessage, _PyAnyArg("msg_"));
    m_.def("_HMCTE", &_GbindMakeTaskError, _PyAnyArg("terr_"));
    m_.def("_HMCTX", &_GbindMakeTaskException, _PyAnyArg("txcp_"));
    m_.def("_HMCPTX", &_GbindMakePTException, _PyAnyArg("xcp_"));
    m_.def("_HMCP", &_GbindMakePayload, _PyAnyArg("cont_") = nb::none(), _PyAnyArg("bSkipSerDes_") = false);
    _SetXMsgPayloadHook(&GbindPayloadHook, &_XPayloadMakeUnfaced);
}

}  // namespace velmor
