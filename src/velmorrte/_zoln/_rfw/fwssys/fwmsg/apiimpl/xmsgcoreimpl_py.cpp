// The Python class _XMsgCoreImpl over the C++ message.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgheadimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/vector_method.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using XM = _XMsgCoreImpl;

// Handed to _BindModuleImports as the first step of _BindXMsgCoreImpl, before the class is made.
constexpr _ModuleImport kXmsgcoreimplBoundNames[] = {
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_IFwEnvelope", modpath::iffwenvelope, "_IFwEnvelope"},
    {"_XMsgHeaderImpl", modpath::xmsgheadimpl, "_XMsgHeaderImpl"},
    {"IPayload", "velmorrte.api", "IPayload"},
    {"IXPayload", "velmorrte.api", "IXPayload"},
};

// Bound once, at the end of _BindXMsgCoreImpl, and read through _XMsgCoreImplClass, which names
// the module to import.
_PyProcessRef xcoreClass;

// Gives a hold of the caller's own, so the message outlives any Python code that its methods run
// during the call.
std::shared_ptr<XM> XcoreOf(h self_) {
    return _FwObjectOrRaise<XM>(self_, "_XMsgCoreImpl");
}

// The message is attached before _Construct judges the arguments, and the verdict is not raised: a
// refused header or payload leaves self_ over a cleaned-up message whose isValid is False.
void XcoreInit(h self_, h uid_, h header_, h payld_) {
    auto msg = std::make_shared<XM>();
    _AttachFwObject(self_, msg);
    msg->_Construct(uid_, _XMsgHeaderImplOf(header_), payld_);
}

// (header record, unique id, payload), or False for an invalid message: pickle restores
// no state of None.
nb::object XcoreGetState(h self_) {
    // Pickling ends the message's laziness: xheader makes header objects not made yet and
    // payloadObject restores an unread payload, which may raise. The message then holds a header
    // object, so _ReleaseDelivered leaves it to the ordinary clean-up.
    const std::shared_ptr<XM> msg = XcoreOf(self_);
    if (!msg->isValid())
        return nb::bool_(false);
    return nb::make_tuple(_XMsgHeaderRecord(*msg->xheader()), msg->uid(), msg->payloadObject());
}

// Takes what XcoreGetState gives. A tuple of three is restored without checking the payload again;
// anything else, such as the False of an invalid message, ends in an invalid message, not an
// error.
void XcoreSetState(h self_, h state_) {
    if (!state_.is_none() && nb::isinstance<nb::tuple>(state_) && nb::len(state_) == 3) {
        _AttachFwObject(self_, XM::_Restore(state_[1], _XMsgHeaderOfRecord(state_[0]), state_[2]));
        return;
    }
    _AttachFwObject(self_, XM::_Restore(nb::none(), nullptr, nb::none()));
}

_PyProcessRef xcoreRestoreFn;

// Made from its whole state by one call whose argument the host restores first: a
// state it cannot restore (a payload that fails to unpickle) leaves no half-made
// message behind, which its destruction would report as never constructed.
nb::object XcoreReduce(h self_) {
    const nb::tuple classAndState = nb::make_tuple(self_.type(), XcoreGetState(self_));
    // The outer tuple is the argument list and holds one item, as XcoreRestore takes a single
    // object: (restore, ((class, state),)).
    return nb::make_tuple(nb::borrow(xcoreRestoreFn.Get()), nb::make_tuple(classAndState));
}

// A builtin of the module, so that a dump names it by reference: (class, state) -> message.
PyObject* XcoreRestore(PyObject*, PyObject* classAndState_) noexcept {
    // Python calls this through a C function pointer, so no C++ exception may leave it: the
    // handler turns one into a Python error and returns null.
    try {
        if (!PyTuple_Check(classAndState_) || PyTuple_GET_SIZE(classAndState_) != 2) {
            PyErr_SetString(PyExc_TypeError, "_RestoreXMsgCoreImpl takes a (class, state) pair");
            return nullptr;
        }
        const h cls = PyTuple_GET_ITEM(classAndState_, 0);
        // __new__ alone attaches no C++ message; __setstate__ does, so __init__ is not run. Using
        // the pickled class keeps a subclass's type.
        nb::object msg = cls.attr("__new__")(cls);
        (void)msg.attr("__setstate__")(nb::handle(PyTuple_GET_ITEM(classAndState_, 1)));
        return msg.release().ptr();
    } catch (...) {
        _PyRaiseCaught();
        return nullptr;
    }
}

// Static because the function object made from it keeps a pointer to this definition and does not
// copy it.
PyMethodDef xcoreRestoreDef = {"_RestoreXMsgCoreImpl", &XcoreRestore, METH_O, nullptr};

// A read-only property whose getter runs under the instance's lock. The nb::object return type
// takes its own reference before the lock ends, so a payload replaced afterwards stays alive for
// the reader.
template <class Read>
_PyAttr XcoreQuery(const char* name_, Read read_) {
    return {name_, _PyProperty([read_](h self) -> nb::object { return read_(*XcoreOf(self)); }, _PyLockSelf)};
}

}  // namespace

nb::handle _XMsgCoreImplClass() {
    return xcoreClass.GetOrImport(modpath::xmsgcoreimpl);
}

// Null for a null handle as well as for None, so optional arguments need no check first.
std::shared_ptr<_XMsgCoreImpl> _XMsgCoreImplOf(nb::handle obj_) {
    if (!obj_.is_valid() || obj_.is_none())
        return nullptr;
    return _FwObjectOf<_XMsgCoreImpl>(obj_);
}

nb::object _PyXMsgCoreImplOf(const std::shared_ptr<_XMsgCoreImpl>& msg_) {
    return _FaceOf(msg_, _XMsgCoreImplClass());
}

void _BindXMsgCoreImpl(nb::module_& m_) {
    _BindModuleImports(m_, kXmsgcoreimplBoundNames);
    const nb::object restore = _PyChecked(PyCFunction_NewEx(&xcoreRestoreDef, m_.ptr(), m_.attr("__name__").ptr()));
    // Must be the very object that XcoreReduce hands out: pickle looks the name up in the module
    // and refuses a different object.
    m_.attr("_RestoreXMsgCoreImpl") = restore;
    (void)xcoreRestoreFn.BindOnce(restore);
    // uniqueID here gives the id as it was passed, so a string id comes back, where the C++
    // uniqueID answers only for 64-bit integers. AttachPayload returns the payload held before:
    // with A held, attaching a valid B returns A, and attaching None returns A and keeps it.
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", &XcoreInit, nb::arg("uid_").none(), nb::arg("header_").none(),
                               nb::arg("payld_").none() = nb::none())},
        XcoreQuery("isValid", [](const XM& x) { return nb::bool_(x.isValid()); }),
        XcoreQuery("uniqueID", [](const XM& x) { return x.uid(); }),
        XcoreQuery("header", [](const XM& x) { return _PyXMsgHeaderImplOf(x.xheader()); }),
        XcoreQuery("payload", [](const XM& x) { return x.payloadObject(); }),
        {"AttachPayload", _PyMethod(
                              "AttachPayload", [](h self, h payld) { return XcoreOf(self)->AttachPayloadObject(payld); },
                              nb::arg("payld_").none() = nb::none(), _PyLockSelf)},
        {"__getstate__", _PyMethod("__getstate__", &XcoreGetState, _PyLockSelf)},
        {"__setstate__", _PyMethod("__setstate__", &XcoreSetState, nb::arg("state").none(), _PyLockSelf)},
        {"__reduce__", _PyMethod("__reduce__", &XcoreReduce)},
        _PyHookAttr("_ToString", [](h self) { return XcoreOf(self)->_ToText(); }, _PyLockSelf),
        _PyHookAttr("_CleanUp", [](h self) { XcoreOf(self)->_CleanUp(); }, _PyLockSelf)};
    (void)xcoreClass.BindOnce(
        _MakePyClass(m_, {.name = "_XMsgCoreImpl", .bases = nb::make_tuple(_IFwEnvelopeClass()), .attrs = std::move(attrs)}));
}

}  // namespace velmor
