// _XMessageHeader and _XMessage: read-only views over a framework message and its
// header, answered afresh from them until the delivery detaches the views; and the
// delivery's making and ending of them (_GbindMessageViews::Make and End).
#include "velmorrte/_zolng/_rfwg/gbindad_py.hpp"

#include "velmorrte/_zolng/_rfwg/gbind_py.hpp"
#include "velmorrte/_zolng/_rfwg/gbindfaces_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgheadimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/held_alone.hpp"
#include "velmorrte/support/pykit/hook_name.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/vector_method.hpp"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <utility>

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

// Whether the view's framework header hdr_ (None when it holds none) answers valid.
bool XmsgIsValidHeld(XmsgH hdr_) {
    return !hdr_.is_none() && _PyTruth(hdr_.attr("isValid"));
}

// The framework header while it answers valid; null otherwise.
nb::object XmsgValidHeader(XmsgH self_) {
    nb::object hdr = _GbindSlot(self_, kXmsgHeaderSlot);
    return XmsgIsValidHeld(hdr) ? hdr : nb::object();
}

// An invalid view has no text of its own: the empty text, as the message model gives.
nb::object XmsgTextOf(XmsgH fw_) {
    if (!fw_.is_valid() || fw_.is_none())
        return nb::str("");
    nb::object text = _XMsgForPython(fw_).attr("ToString")();
    return PyUnicode_Check(text.ptr()) ? text : nb::str("");
}

// The C++ header hdr_ carries when its class answers isValid and each of reads_ (null
// entries skipped) with the runtime's own bodies, judged per class version: the view then
// asks it in C++, as those bodies would, without the host's look-ups. Null otherwise, and
// for None.
std::shared_ptr<_XMsgHeaderImpl> XmsgPlainHeader(XmsgH hdr_, std::span<const _PyHookName* const> reads_) {
    static constinit const _PyHookName isValid("isValid");
    if (hdr_.is_none() || !isValid.TakesBody(hdr_))
        return nullptr;
    for (const _PyHookName* read : reads_)
        if (read != nullptr && !read->TakesBody(hdr_))
            return nullptr;
    return _XMsgHeaderImplOf(hdr_);
}

// One query of the header view: the framework header's members it reads, asked by name
// of a header of another class and in C++ of the runtime's own (XmsgPlainHeader).
struct XmsgHeaderAsk {
    const char* name;                             // the view's property
    bool neutralFalse;                            // an invalid view answers false, else None
    std::array<const _PyHookName*, 2> fwMembers;  // the second is null for a query of one
    nb::object (*plain)(const _XMsgHeaderImpl& hdr_);
    nb::object (*layered)(XmsgH hdr_);
};

constinit const _PyHookName kFwInternal("isInternalMsg");
constinit const _PyHookName kFwXTaskBroadcast("isXTaskBroadcastMsg");
constinit const _PyHookName kFwGlobalBroadcast("isGlobalBroadcastMsg");
constinit const _PyHookName kFwLabel("labelID");
constinit const _PyHookName kFwCluster("clusterID");
constinit const _PyHookName kFwSender("senderID");
constinit const _PyHookName kFwReceiver("receiverID");

template <const _PyHookName& Member, std::optional<_MsgID> (_XMsgHeaderImpl::*Read)() const>
constexpr XmsgHeaderAsk XmsgIdAsk(const char* name_) {
    return {name_, false, {&Member, nullptr}, [](const _XMsgHeaderImpl& hdr) { return _PyObjectOfMsgID((hdr.*Read)()); },
            [](XmsgH hdr) -> nb::object { return hdr.attr(Member.text()); }};
}

const XmsgHeaderAsk kXmsgHeaderAsks[] = {
    {"isInternalMessage", true, {&kFwInternal, nullptr},
     [](const _XMsgHeaderImpl& hdr) -> nb::object { return nb::bool_(hdr.isInternalMsg()); },
     [](XmsgH hdr) -> nb::object { return hdr.attr("isInternalMsg"); }},
    // The framework broadcast is no broadcast to the application.
    {"isBroadcastMessage", true, {&kFwXTaskBroadcast, &kFwGlobalBroadcast},
     [](const _XMsgHeaderImpl& hdr) -> nb::object { return nb::bool_(hdr.isXTaskBroadcastMsg() || hdr.isGlobalBroadcastMsg()); },
     [](XmsgH hdr) -> nb::object {
         nb::object xtask = hdr.attr("isXTaskBroadcastMsg");
         return _PyTruth(xtask) ? xtask : nb::object(hdr.attr("isGlobalBroadcastMsg"));
     }},
    XmsgIdAsk<kFwLabel, &_XMsgHeaderImpl::labelID>("msgLabel"),
    XmsgIdAsk<kFwCluster, &_XMsgHeaderImpl::clusterID>("msgCluster"),
    XmsgIdAsk<kFwSender, &_XMsgHeaderImpl::senderID>("msgSender"),
    XmsgIdAsk<kFwReceiver, &_XMsgHeaderImpl::receiverID>("msgReceiver"),
};

nb::object XmsgHeaderAnswer(const XmsgHeaderAsk& ask_, XmsgH self_) {
    const nb::object neutral = ask_.neutralFalse ? nb::object(nb::bool_(false)) : nb::none();
    const nb::object hdr = _GbindSlot(self_, kXmsgHeaderSlot);
    if (const std::shared_ptr<_XMsgHeaderImpl> plain = XmsgPlainHeader(hdr, ask_.fwMembers))
        return plain->isValid() ? ask_.plain(*plain) : neutral;
    return XmsgIsValidHeld(hdr) ? ask_.layered(hdr) : neutral;
}

// The header view's queries as the host's getters, as the message view's are.
template <std::size_t I>
nb::object XmsgHeaderQuery(XmsgH self_) {
    return XmsgHeaderAnswer(kXmsgHeaderAsks[I], self_);
}

template <std::size_t... I>
std::array<PyGetSetDef, sizeof...(I)> XmsgHeaderGetters(std::index_sequence<I...>) {
    return {PyGetSetDef{kXmsgHeaderAsks[I].name, &_PyGetterEntry<&XmsgHeaderQuery<I>>, nullptr, nullptr, nullptr}...};
}

std::array<PyGetSetDef, std::size(kXmsgHeaderAsks)> xmsgHeaderQueries =
    XmsgHeaderGetters(std::make_index_sequence<std::size(kXmsgHeaderAsks)>());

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
// its attribute look-up, as a method with _PyLockSelf runs it. An unset slot reads as
// None does, with no None made for it.
template <nb::object (*Read)(XmsgH self_, XmsgH fw_)>
nb::object XmsgRead(XmsgH self_) {
    const nb::ft_object_guard guard(self_);
    const nb::object fw = kXmsgEnvelopeSlot.Get(self_);
    return !fw.is_valid() || fw.is_none() ? nb::none() : Read(self_, fw);
}

nb::object XmsgUniqueID(XmsgH, XmsgH fw_) { return _MsgAnswers(fw_).uniqueID(); }
nb::object XmsgPayload(XmsgH, XmsgH fw_) {
    // The handle's message is replaced only while its maker holds it alone, not while
    // the caller holds it to read it.
    if (const std::shared_ptr<_XMsgCoreImpl>* xmsg = _BareXMsgIn(fw_)) {
        const _MsgSection section(fw_);
        return (*xmsg)->payloadObject();
    }
    return _MsgAnswers(fw_).payload();
}

PyGetSetDef xmsgQueries[] = {
    {"msgUniqueID", &_PyGetterEntry<&XmsgRead<&XmsgUniqueID>>, nullptr, nullptr, nullptr},
    {"msgHeader", &_PyGetterEntry<&XmsgRead<&XmsgHeaderView>>, nullptr, nullptr, nullptr},
    {"msgPayload", &_PyGetterEntry<&XmsgRead<&XmsgPayload>>, nullptr, nullptr, nullptr},
};

// The member word at offset_ (of _XMessageWords) of a view its caller alone holds: no
// other thread reads or writes it meanwhile, on either build, so it is reached in place.
PyObject** XmsgOwnWord(XmsgH view_, Py_ssize_t offset_) {
    return reinterpret_cast<PyObject**>(reinterpret_cast<char*>(view_.ptr()) + offset_);
}
inline void XmsgStoreOwn(XmsgH view_, Py_ssize_t offset_, XmsgH value_) {
    PyObject** const word = XmsgOwnWord(view_, offset_);
    PyObject* const old = *word;
    *word = Py_NewRef(value_.ptr());
    Py_XDECREF(old);  // last: its release may run host code, which then finds the new value
}

// For a view its caller alone holds: whether its header view, if it made one, went as the
// message's detach leaves it, with no Python code run. Held by the view alone and detaching
// as the runtime's own does, that detach changes nothing anyone can see once it is dropped
// (its framework header goes with it); anything else is left for the detach.
bool XmsgLetUnsharedHeaderGo(XmsgH view_, const _XMessageWords& words_) {
    static constinit const _PyHookName detach("_Detach");
    PyObject* const headObj = *XmsgOwnWord(view_, words_.headerView);
    if (headObj == nullptr || headObj == Py_None)
        return true;
    const XmsgH head(headObj);
    // A weak reference to it stands in the way: its end would tell the reference's holder.
    if (!_HeldAlone(headObj) || !detach.TakesBody(head) || !_GbindEmptiedForReuse(head))
        return false;
    XmsgStoreOwn(view_, words_.headerView, nb::none());
    return true;
}

// The view of xm_, whose framework message plain_ reads (null: not known), as _XMessageViewOf
// makes it while _XMessageKeepsOurs() holds, its members at words_, made in view_; the class
// is not judged again. view_: a view that XmsgEndPlainView left empty, filled in place of a
// new one (null: none). bRebuilt_: xm_ names a valid application message no one else reached
// yet, which the view takes unasked while the subsystem serves.
void XmsgPlainViewIn(nb::handle xm_, const _PlainMsg* plain_, nb::object& view_, const _XMessageWords& words_, bool bRebuilt_) {
    const bool takes = bRebuilt_ ? !_FwSSCommon::_IsSubsysMsgDisabled()
                                 : XmsgTakes(plain_ && *plain_ ? _MsgAnswers(xm_, *plain_) : _MsgAnswers(xm_));
    const XmsgH message = takes ? xm_ : XmsgH(Py_None);
    if (view_.is_valid()) {  // emptied by its end: its header's slot holds None already
        XmsgStoreOwn(view_, words_.message, message);
        return;
    }
    auto* type = reinterpret_cast<PyTypeObject*>(_XMessageClass().ptr());
    view_ = _PyChecked(type->tp_new(type, nb::tuple().ptr(), nullptr));
    // Each slot written once, as emptying then filling leaves them: nothing reads the new view before.
    XmsgStoreOwn(view_, words_.headerView, XmsgH(Py_None));
    XmsgStoreOwn(view_, words_.message, message);
}

// Ends a view XmsgPlainViewIn made: detached as _XMessageDetachView does, unless view_ is
// the only reference and its header was never asked: nothing can reach the view then, so it
// is emptied as its release would leave it (its weak references told, its attributes
// dropped, the message let go) and answered true, fit to be filled again.
bool XmsgEndPlainView(nb::handle view_, const _XMessageWords& words_) {
    // A view weakly referenced goes as a release lets it go, its references told then.
    if (!_HeldAlone(view_) || !XmsgLetUnsharedHeaderGo(view_, words_) ||
        !_GbindEmptiedForReuse(view_)) {
        _XMessageDetachView(view_);
        return false;
    }
    XmsgStoreOwn(view_, words_.message, XmsgH(Py_None));
    return _HeldAlone(view_);
}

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

std::optional<_XMessageWords> _XMessageWordsOf(nb::handle cls_) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls_.ptr());
    const Py_ssize_t message = kXmsgEnvelopeSlot.OffsetOn(type), headerView = kXmsgHeadObjSlot.OffsetOn(type);
    if (message <= 0 || headerView <= 0)
        return std::nullopt;
    return _XMessageWords{message, headerView};
}

nb::object _XMessageViewBy(nb::handle cls_, nb::handle xm_) {
    return cls_.is(_XMessageClass()) ? _XMessageViewOf(xm_) : cls_(xm_);
}

nb::handle _GbindMessageViews::Make(nb::handle msg_, const _PlainMsg* plain_, _Known known_) {
    if (std::exchange(made_, false))
        view_.reset();  // the last one's walk did not reach its end (it raised): not filled again
    if (!known_.current && !Current())
        Judge();
    // Only the runtime's own view reads a bare message in C++: any other class, and the hook
    // without a view, is given its face.
    if (cls_.is_none())
        view_ = _BareXMsgIn(msg_) != nullptr ? _XMsgForPython(msg_) : nb::none();
    else if (!this->plain_)
        view_ = _XMessageViewBy(cls_, _XMsgForPython(msg_));
    else {
        // The spare is ours alone since its end, unless a collector's walk handed it out since.
        if (view_.is_valid() && (!_HeldAlone(view_) || !view_.type().is(cls_)))
            view_.reset();
        XmsgPlainViewIn(msg_, plain_, view_, words_, known_.rebuilt);
    }
    made_ = true;
    return view_;
}

void _GbindMessageViews::End(nb::handle msg_) {
    if (!made_)
        return;
    if (view_.is_none() || view_.is(msg_)) {
        made_ = false;
        view_.reset();
        return;
    }
    // Judged anew: the hook may have changed the class meanwhile. An end that raises leaves
    // the view made: the next Make lets it go.
    if (plain_ && Current() && view_.type().is(cls_)) {
        if (XmsgEndPlainView(view_, words_)) {
            made_ = false;  // emptied: the next Make fills it
            return;
        }
    } else if (!view_.type().is(_XMsgCoreImplClass())) {  // a bare message's face, given in place of a view, stays as it is
        _XMessageDetachView(view_);
    }
    made_ = false;
    view_.reset();
}

void _BindXMessageHeader(nb::module_& m_) {
    const nb::object iface = _GbindApiClass("IMessageHeader");
    const nb::object cls = _MakePyClass(
        m_, {.name = "_XMessageHeader",
             .bases = nb::make_tuple(iface),
             .attrs = {_PyHookAttr("__init__", &XmsgHeaderInit, _PyAnyArg("hh_")),
                       _GbindOverrideMethod("__str__", [](XmsgH self) -> nb::object { return XmsgTextOf(XmsgValidHeader(self)); }),
                       _PyHookAttr("_Detach", &XmsgHeaderDetach)},
             .slots = nb::make_tuple(kXmsgHeaderSlot.text())});
    for (PyGetSetDef& query : xmsgHeaderQueries)
        nb::setattr(cls, query.name, _PyGetter(cls, query));
    (void)xmsgHeaderClass.BindOnce(cls);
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
