// _XMessageHeader and _XMessage: read-only views over a framework message and its
// header, answered afresh from them until the delivery detaches the views.
#include "velmorrte/_zolng/_rfwg/gbindad_py.hpp"

#include "velmorrte/_zolng/_rfwg/gbindfaces_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/vector_method.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using XmsgH = nb::handle;

const _PySlotName kXmsgHeaderSlot{"_h"};
const _PySlotName kXmsgHeadObjSlot{"_XMessage__xhh"};
const _PySlotName kXmsgEnvelopeSlot{"_XMessage__xmsg"};

_PyProcessRef xmsgHeaderClass;
_PyProcessRef xmsgIface;
_PyProcessRef xmsgHeaderIface;
_PyProcessRef xmsgClass;

// The framework header while it answers valid; null otherwise.
nb::object XmsgValidHeader(XmsgH self_) {
    nb::object hdr = _GbindSlot(self_, kXmsgHeaderSlot);
    if (hdr.is_none() || !_PyTruth(hdr.attr("isValid")))
        return {};
    return hdr;
}

// An invalid view has no text of its own: the empty text, as the message model gives.
nb::object XmsgTextOf(XmsgH fw_) {
    if (!fw_.is_valid() || fw_.is_none())
        return nb::str("");
    nb::object text = _XMsgForPython(fw_).attr("ToString")();
    return PyUnicode_Check(text.ptr()) ? text : nb::str("");
}

template <class Read>
_PyAttr XmsgHeaderQuery(XmsgH iface_, const char* name_, Read read_, bool neutralFalse_) {
    return _GbindProp(iface_, name_, [read_, neutralFalse_](XmsgH self) -> nb::object {
        const nb::object hdr = XmsgValidHeader(self);
        if (!hdr.is_valid())
            return neutralFalse_ ? nb::object(nb::bool_(false)) : nb::none();
        return read_(hdr);
    });
}

_PyAttr XmsgHeaderId(XmsgH iface_, const char* name_, const char* fwName_) {
    return XmsgHeaderQuery(iface_, name_, [fwName_](XmsgH hdr) -> nb::object { return hdr.attr(fwName_); }, false);
}

// Each view's __init__ empties its slots, runs the interface's initialiser and then
// fills the slots from its argument; the delivery makes the views without the host's
// call protocol when that initialiser is object's, which does nothing.
struct XmsgViewKind {
    _PyProcessRef& cls;
    _PyProcessRef& iface;
    const char* ifaceName;
    void (*empty)(XmsgH self_);
    void (*fill)(XmsgH self_, XmsgH arg_);
};

void XmsgViewInit(const XmsgViewKind& kind_, XmsgH self_, XmsgH arg_) {
    kind_.empty(self_);
    (void)_GbindApiClassIn(kind_.iface, kind_.ifaceName).attr("__init__")(self_);
    kind_.fill(self_, arg_);
}

_PyProcessRef objectInit;

bool XmsgIsObjectInit(XmsgH cls_) {
    const nb::handle init =
        objectInit.GetOrBind([] { return nb::getattr(nb::handle(reinterpret_cast<PyObject*>(&PyBaseObject_Type)), "__init__"); });
    const nb::object found = nb::steal(_PyType_LookupRef(reinterpret_cast<PyTypeObject*>(cls_.ptr()), _PyName("__init__").ptr()));
    return found.is(init);
}

nb::object XmsgViewOf(const XmsgViewKind& kind_, XmsgH arg_) {
    const nb::handle cls = kind_.cls.Get();
    if (!XmsgIsObjectInit(_GbindApiClassIn(kind_.iface, kind_.ifaceName)) || !_PyClassTakesHookBody(cls, "__init__"))
        return cls(arg_);
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    const nb::object self = _PyChecked(type->tp_new(type, nb::tuple().ptr(), nullptr));
    kind_.empty(self);
    kind_.fill(self, arg_);
    return self;
}

void XmsgHeaderEmpty(XmsgH self_) { _GbindSetSlot(self_, kXmsgHeaderSlot, nb::none()); }

void XmsgHeaderFill(XmsgH self_, XmsgH hh_) {
    if (_MsgIsValidHeader(hh_))
        _GbindSetSlot(self_, kXmsgHeaderSlot, hh_);
}

const XmsgViewKind kXmsgHeaderKind{xmsgHeaderClass, xmsgHeaderIface, "IMessageHeader", &XmsgHeaderEmpty, &XmsgHeaderFill};

void XmsgEmpty(XmsgH self_) {
    _GbindSetSlot(self_, kXmsgHeadObjSlot, nb::none());
    _GbindSetSlot(self_, kXmsgEnvelopeSlot, nb::none());
}

// Whether a view takes the message msg_ answers for.
bool XmsgTakes(const _MsgAnswers& msg_) {
    return !_FwSSCommon::_IsSubsysMsgDisabled() && msg_.isEnvelope() && msg_.isValid();
}

void XmsgFillFrom(XmsgH self_, XmsgH xm_, const _MsgAnswers& msg_) {
    if (!XmsgTakes(msg_))
        return;
    // The header's view is made when first asked: most hooks read only the payload.
    _GbindSetSlot(self_, kXmsgEnvelopeSlot, xm_);
}

void XmsgFill(XmsgH self_, XmsgH xm_) { XmsgFillFrom(self_, xm_, _MsgAnswers(xm_)); }

// The header's view, made at the first read while the message is attached; the same
// view from then on, detached with the message's.
nb::object XmsgHeaderView(XmsgH self_, XmsgH fw_) {
    nb::object hdr = _GbindSlot(self_, kXmsgHeadObjSlot);
    if (hdr.is_none()) {
        hdr = XmsgViewOf(kXmsgHeaderKind, _MsgAnswers(fw_).header());
        _GbindSetSlot(self_, kXmsgHeadObjSlot, hdr);
    }
    return hdr;
}

const XmsgViewKind kXmsgKind{xmsgClass, xmsgIface, "IMessage", &XmsgEmpty, &XmsgFill};

void XmsgHeaderInit(XmsgH self_, XmsgH hh_) { XmsgViewInit(kXmsgHeaderKind, self_, hh_); }
void XmsgInit(XmsgH self_, XmsgH xm_) { XmsgViewInit(kXmsgKind, self_, xm_); }

void XmsgHeaderDetach(XmsgH self_) { _GbindSetSlot(self_, kXmsgHeaderSlot, nb::none()); }

void XmsgDetach(XmsgH self_) {
    const nb::object headObj = _GbindSlot(self_, kXmsgHeadObjSlot);
    if (!headObj.is_none()) {
        if (_PyTakesHookBody(headObj, "_Detach"))
            XmsgHeaderDetach(headObj);
        else
            (void)headObj.attr("_Detach")();
    } else if (_GbindSlot(self_, kXmsgEnvelopeSlot).is_none()) {
        return;
    }
    XmsgEmpty(self_);
}

// The view's queries, read by every message's hook: the host calls each body straight from
// its attribute look-up, as a method with _PyLockSelf runs it.
template <nb::object (*Read)(XmsgH self_, XmsgH fw_)>
nb::object XmsgRead(XmsgH self_) {
    const nb::ft_object_guard guard(self_);
    const nb::object fw = _GbindSlot(self_, kXmsgEnvelopeSlot);
    return fw.is_none() ? nb::none() : Read(self_, fw);
}

nb::object XmsgUniqueID(XmsgH, XmsgH fw_) { return _MsgAnswers(fw_).uniqueID(); }
nb::object XmsgPayload(XmsgH, XmsgH fw_) { return _MsgAnswers::PayloadOf(fw_); }

PyGetSetDef xmsgQueries[] = {
    {"msgUniqueID", &_PyGetterEntry<&XmsgRead<&XmsgUniqueID>>, nullptr, nullptr, nullptr},
    {"msgHeader", &_PyGetterEntry<&XmsgRead<&XmsgHeaderView>>, nullptr, nullptr, nullptr},
    {"msgPayload", &_PyGetterEntry<&XmsgRead<&XmsgPayload>>, nullptr, nullptr, nullptr},
};

}  // namespace

nb::handle _XMessageClass() {
    return xmsgClass.GetOrImport(modpath::gbindad);
}

nb::object _XMessageViewOf(nb::handle xm_) {
    (void)_XMessageClass();
    return XmsgViewOf(kXmsgKind, xm_);
}

void _XMessageDetachView(nb::handle view_) {
    if (!_PyTakesHookBody(view_, "_Detach")) {
        (void)view_.attr("_Detach")();
        return;
    }
    const nb::ft_object_guard guard(view_);
    XmsgDetach(view_);
}

bool _XMessageKeepsOurs() {
    const nb::handle cls = _XMessageClass();
    return XmsgIsObjectInit(_GbindApiClassIn(xmsgIface, "IMessage")) && _PyClassTakesHookBody(cls, "__init__") &&
           _PyClassTakesHookBody(cls, "_Detach");
}

nb::object _XMessagePlainViewOf(nb::handle xm_, const _PlainMsg* plain_, nb::object spare_) {
    const bool takes = XmsgTakes(plain_ && *plain_ ? _MsgAnswers(xm_, *plain_) : _MsgAnswers(xm_));
    if (spare_.is_valid()) {  // emptied by its end: its header's slot holds None already
        _GbindSetSlot(spare_, kXmsgEnvelopeSlot, takes ? xm_ : nb::none());
        return spare_;
    }
    auto* type = reinterpret_cast<PyTypeObject*>(_XMessageClass().ptr());
    nb::object self = _PyChecked(type->tp_new(type, nb::tuple().ptr(), nullptr));
    // Each slot written once, as emptying then filling leaves them: nothing reads the new view before.
    _GbindSetSlot(self, kXmsgHeadObjSlot, nb::none());
    _GbindSetSlot(self, kXmsgEnvelopeSlot, takes ? xm_ : nb::none());
    return self;
}

bool _XMessageEndPlainView(nb::handle view_) {
    if (PyUnstable_Object_IsUniquelyReferenced(view_.ptr()) == 0 || !_GbindSlot(view_, kXmsgHeadObjSlot).is_none()) {
        _XMessageDetachView(view_);
        return false;
    }
    // A view weakly referenced goes as a release lets it go, its references told then.
    if (!_GbindEmptiedForReuse(view_)) {
        _XMessageDetachView(view_);
        return false;
    }
    _GbindSetSlot(view_, kXmsgEnvelopeSlot, nb::none());
    return PyUnstable_Object_IsUniquelyReferenced(view_.ptr()) != 0;
}

void _BindXMessageHeader(nb::module_& m_) {
    const nb::object iface = _GbindApiClass("IMessageHeader");
    (void)xmsgHeaderClass.BindOnce(_MakePyClass(
        m_, {.name = "_XMessageHeader",
             .bases = nb::make_tuple(iface),
             .attrs = {_PyHookAttr("__init__", &XmsgHeaderInit, _PyAnyArg("hh_")),
                       _GbindOverrideMethod("__str__", [](XmsgH self) -> nb::object { return XmsgTextOf(XmsgValidHeader(self)); }),
                       XmsgHeaderQuery(iface, "isInternalMessage", [](XmsgH hdr) -> nb::object { return hdr.attr("isInternalMsg"); }, true),
                       // The framework broadcast is no broadcast to the application.
                       XmsgHeaderQuery(
                           iface, "isBroadcastMessage",
                           [](XmsgH hdr) -> nb::object {
                               nb::object xtask = hdr.attr("isXTaskBroadcastMsg");
                               return _PyTruth(xtask) ? xtask : nb::object(hdr.attr("isGlobalBroadcastMsg"));
                           },
                           true),
                       XmsgHeaderId(iface, "msgLabel", "labelID"),
                       XmsgHeaderId(iface, "msgCluster", "clusterID"),
                       XmsgHeaderId(iface, "msgSender", "senderID"),
                       XmsgHeaderId(iface, "msgReceiver", "receiverID"),
                       _PyHookAttr("_Detach", &XmsgHeaderDetach)},
             .slots = nb::make_tuple(kXmsgHeaderSlot.text())}));
}

void _BindXMessage(nb::module_& m_) {
    const nb::object iface = _GbindApiClass("IMessage");
    const nb::object cls = _MakePyClass(
        m_, {.name = "_XMessage",
             .bases = nb::make_tuple(iface),
             .attrs = {_PyHookAttr("__init__", &XmsgInit, _PyAnyArg("xm_"), _PyLockSelf),
                       _GbindOverrideMethod(
                           "__str__",
                           [](XmsgH self) -> nb::object {
                               const nb::object fw = _GbindSlot(self, kXmsgEnvelopeSlot);
                               return XmsgTextOf(fw);
                           },
                           _PyLockSelf),
                       _PyHookAttr("_Detach", &XmsgDetach, _PyLockSelf)},
             .slots = nb::make_tuple(kXmsgHeadObjSlot.text(), kXmsgEnvelopeSlot.text())});
    for (PyGetSetDef& query : xmsgQueries)
        nb::setattr(cls, query.name, _PyGetter(cls, query));
    (void)xmsgClass.BindOnce(cls);
}

}  // namespace velmor
