// The back-log item of a runnable's external queue and its Python class.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_msg.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcdisp.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgpayload.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgwire.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <typeinfo>
#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

_PyProcessRef itemBackLogClass;
_PyProcessRef itemXPayloadClass;

std::optional<unsigned long long> ItemFastKeyOf(h uid_) {
    if (!PyLong_Check(uid_.ptr()))
        return std::nullopt;
    // A unique number mostly fits in one digit: read in place, without the host's conversion.
    const auto* num = reinterpret_cast<PyLongObject*>(uid_.ptr());
    long long v = 0;
    if (PyUnstable_Long_IsCompact(num)) {
        v = static_cast<long long>(PyUnstable_Long_CompactValue(num));
    } else {
        int overflow = 0;
        v = PyLong_AsLongLongAndOverflow(uid_.ptr(), &overflow);
        if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
            PyErr_Clear();
            return std::nullopt;
        }
    }
    return v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
}

// The dispatcher hands a Boolean: its truth without the binding's conversion, which
// every rebuilt message would otherwise go through.
bool ItemTruth(h flag_) {
    if (flag_.is(Py_True) || flag_.is(Py_False))
        return flag_.is(Py_True);
    return _PyTruth(flag_);
}

bool ItemIsXPayload(h payload_) {
    const h cls = itemXPayloadClass.GetOrBind([] { return nb::module_::import_("velmorrte.api").attr("IXPayload"); });
    return _PyIsInstance(payload_, cls);
}

// In the critical section on the message that its face's methods run in.
nb::object ItemTakePayload(h msg_, _XMsgCoreImpl& xmsg_) {
    const _MsgSection section(msg_);
    return xmsg_._TakePayloadObject();
}

std::shared_ptr<_ARBackLogItem> ItemCarried(h self_) {
    return _FwObjectOrRaise<_ARBackLogItem>(self_, "_ARBackLogItem");
}

void ItemInit(h self_, h bXMsg_, h msgUID_, h msgDump_, h pldDump_, h bCustomPL_, h customDesCB_, h callback_) {
    _AttachFwObject(self_, std::make_shared<_ARBackLogItem>(bXMsg_, msgUID_,
                                                            _ARBackLogItem::_Delivery{.msgDump = msgDump_,
                                                                                      .pldDump = pldDump_,
                                                                                      .bCustomPL = bCustomPL_,
                                                                                      .customDesCB = customDesCB_,
                                                                                      .callback = callback_}));
}

// A delivery's object as the item keeps it: null for None.
nb::object ItemKept(h given_) {
    return given_.is_valid() && !given_.is_none() ? nb::borrow(given_) : nb::object();
}

}  // namespace

_ARBackLogItem::_ARBackLogItem(h bXMsg_, h msgUID_, const _Delivery& delivery_, const _XMsgWireRef& wire_)
    : uid_(ItemKept(msgUID_)), bXTruth_(bXMsg_.is(Py_True)), wire_(wire_), key_(ItemFastKeyOf(msgUID_)) {
    const auto absent = [](h given_) { return !given_.is_valid() || given_.is_none(); };
    const bool flagPlain = bXMsg_.is(Py_True) || bXMsg_.is(Py_False);
    if (flagPlain && absent(delivery_.msgDump) && absent(delivery_.pldDump) && absent(delivery_.bCustomPL) &&
        absent(delivery_.customDesCB) && absent(delivery_.callback))
        return;
    KeepLayered(flagPlain ? h() : bXMsg_, delivery_);
}

// Apart from the making: a plain message's item never comes here.
[[gnu::cold]] void _ARBackLogItem::KeepLayered(h bXMsg_, const _Delivery& delivery_) {
    layered_.emplace(_Layered{.cb = ItemKept(delivery_.callback),
                              .bC = ItemKept(delivery_.bCustomPL),
                              .dm = ItemKept(delivery_.msgDump),
                              .dp = ItemKept(delivery_.pldDump),
                              .cdcb = ItemKept(delivery_.customDesCB),
                              .bX = bXMsg_.is_valid() ? nb::borrow(bXMsg_) : nb::object()});
}

_ARBackLogItem::_Rebuilder _ARBackLogItem::_RebuilderNow() {
    nb::object disp = _PyClassAttr(_BackLogItemClass(), _PyName("_FwDispInst"));
    if (!disp.is_valid() || disp.is_none())
        return {nb::none(), false};
    const bool plain = _PyTakesHookBody(disp, "_DeserializeMsg");
    return {std::move(disp), plain};
}

const _ARBackLogItem::_Rebuilder& _ARBackLogItem::_RebuilderMemo::Now() {
    const auto tagOf = [](PyTypeObject* type_) { return __atomic_load_n(&type_->tp_version_tag, __ATOMIC_ACQUIRE); };
    // A tag was kept only once the class was made: it is read without making it.
    const h disp = found_.disp;  // read once: the tags' loads would have it read again
    const bool none = disp.is_none();
    const bool current = itemTag_ != 0 && tagOf(reinterpret_cast<PyTypeObject*>(itemBackLogClass.Get().ptr())) == itemTag_ &&
                         (none || tagOf(Py_TYPE(disp.ptr())) == dispTag_);
    if (!current)
        return Refind();
    found_.bPlain = !none && keeps_.Keeps(disp, 0);
    return found_;
}

const _ARBackLogItem::_Rebuilder& _ARBackLogItem::_RebuilderMemo::Refind() {
    // The tags first: a change while reading leaves a tag that no longer matches. The class
    // attribute stands with the class's tag only while the look-up binds nothing: the item
    // class of the plain metaclass, and a runnable whose class has no __get__ (a class that
    // gains one has a new tag).
    const h itemClass = _BackLogItemClass();
    const unsigned int itemTag = _PyClassVersionTag(reinterpret_cast<PyTypeObject*>(itemClass.ptr()));
    found_ = _RebuilderNow();
    const bool dispBinds = !found_.disp.is_none() && Py_TYPE(found_.disp.ptr())->tp_descr_get != nullptr;
    dispTag_ = found_.disp.is_none() ? 0 : _PyClassVersionTag(Py_TYPE(found_.disp.ptr()));
    itemTag_ = PyType_CheckExact(itemClass.ptr()) && !dispBinds && (found_.disp.is_none() || dispTag_ != 0) ? itemTag : 0;
    return found_;
}

// In line in both readers: the plain delivery's rebuild is its first test and one take.
[[gnu::always_inline]] inline _ARBackLogItem::_ERebuilt _ARBackLogItem::Rebuild(const _Rebuilder& by_) {
    if (by_.disp.is_none() || !uid_.is_valid())
        return _ERebuilt::eNone;
    if (!m_.is_none() || xm_.xmsg())
        return _ERebuilt::eStood;
    const auto bXMsg = [this] { return layered_ && layered_->bX.is_valid() ? ItemTruth(layered_->bX) : bXTruth_; };
    // The runtime's rebuild of a record without a payload dump of its own is the record's
    // message and nothing else: taken here without its face.
    if (by_.bPlain && !(layered_ && layered_->dp.is_valid()) && bXMsg()) {
        std::shared_ptr<_XMsgCoreImpl> xmsg =
            wire_ ? _XMsgCoreTakingRecord(wire_) : _XMsgCoreTakingWire(_OrNone(HeldDump()));
        if (xmsg && xmsg->isValid()) {
            xm_.HoldXMsg(std::move(xmsg));
            return _ERebuilt::eTaken;
        }
    }
    const h dump = Dump();  // the block stands from here on
    const h pldDump = _OrNone(layered_->dp), bCustomPL = _OrNone(layered_->bC), customDesCB = _OrNone(layered_->cdcb);
    if (by_.bPlain) {
        std::shared_ptr<_XMsgCoreImpl> made;
        m_ = _SvcDispatcher::_DeserializeMsg(bXMsg(), uid_, dump, pldDump, bCustomPL, customDesCB, nullptr, &made);
        xm_.HoldXMsg(std::move(made));
    }
    else
        m_ = by_.disp.attr("_DeserializeMsg")(XMsgFlag(), uid_, dump, nb::arg("pldDump_") = pldDump,
                                              nb::arg("bCustomPL_") = bCustomPL, nb::arg("customDesCB_") = customDesCB);
    return _ERebuilt::eStood;
}

h _ARBackLogItem::Dump() {
    if (!layered_)
        layered_.emplace();
    if (wire_)
        layered_->dm = _XMsgWireFace(std::move(wire_));
    return _OrNone(layered_->dm);
}

_ARBackLogItem::_ForView _ARBackLogItem::_messageForView(const _Rebuilder& by_) {
    const _ERebuilt rebuilt = Rebuild(by_);
    if (rebuilt == _ERebuilt::eNone)
        return {nb::none()};
    if (!m_.is_none() || !xm_.xmsg())
        return {m_};
    // One taken just now was found valid by its take; one that stood is asked.
    const bool valid = rebuilt == _ERebuilt::eTaken || xm_.xmsg()->isValid();
    return {_BareXMsgOf(xm_.xmsg()), &xm_, valid};
}

nb::object _ARBackLogItem::_message(const _Rebuilder& by_) {
    // Python is given the face, which the item keeps from now on: every later reader,
    // the clean-up included, finds the message in the one critical section of its face.
    if (Rebuild(by_) == _ERebuilt::eNone)
        return nb::none();
    if (m_.is_none() && xm_.xmsg())
        m_ = _PyXMsgCoreImplOf(xm_.xmsg());
    return m_;
}

nb::object _ARBackLogItem::_sortKey() const {
    if (!uid_.is_valid())
        return nb::none();
    return _PyChecked(PyNumber_Absolute(uid_.ptr()));
}

bool _ARBackLogItem::_SortsBefore(const _ARBackLogItem& a_, const _ARBackLogItem& b_) {
    if (a_.key_ && b_.key_)
        return *a_.key_ < *b_.key_;
    if (!a_.uid_.is_valid() || !b_.uid_.is_valid())
        return !a_.uid_.is_valid() && b_.uid_.is_valid();
    const int less = PyObject_RichCompareBool(a_._sortKey().ptr(), b_._sortKey().ptr(), Py_LT);
    if (less < 0)
        throw nb::python_error();
    return less == 1;
}

// In line in both clean-ups.
inline _XMsgWireRef _ARBackLogItem::EmptyRest() noexcept {
    // Each let go after it is emptied: a release that runs Python code finds it gone.
    if (layered_)
        (void)std::exchange(layered_, std::nullopt);
    if (uid_.is_valid()) {
        const nb::object gone = std::move(uid_);  // let go here, its field null already
    }
    bXTruth_ = false;
    key_.reset();
    return std::move(wire_);
}

void _ARBackLogItem::_CleanUp() {
    if (!wire_ && !HeldDump().is_valid())
        return;
    // Emptied first: a message whose release raises leaves no field behind. The face, made
    // only where Python asked for the message, holds None mostly: no face to hold here then.
    if (!m_.is_none()) {
        CleanUpFaced();
        return;
    }
    std::shared_ptr<_XMsgCoreImpl> xmsg = xm_.TakeXMsg();
    const _XMsgWireRef wire = EmptyRest();
    ReleaseTaken(nb::handle(Py_None), xmsg);
}

[[gnu::cold]] void _ARBackLogItem::CleanUpFaced() {
    const nb::object msg = std::exchange(m_, nb::none());
    std::shared_ptr<_XMsgCoreImpl> xmsg = xm_.TakeXMsg();
    const _XMsgWireRef wire = EmptyRest();
    ReleaseTaken(msg, xmsg);
}

void _ARBackLogItem::ReleaseTaken(nb::handle msg_, std::shared_ptr<_XMsgCoreImpl>& xmsg_) {
    // A message that only a bare handle named, held here alone once the handle lets it go,
    // is released in one step while none of its parts was kept: no Python object can see it.
    // A faced one is not, but its handle is let go there all the same.
    if (xmsg_ && _XMsgCoreImpl::_ReleaseDelivered(xmsg_))
        return;
    if (!msg_.is_none() || xmsg_)
        ReleaseMessage(msg_, xmsg_);
}

void _ARBackLogItem::ReleaseMessage(h msg_, const std::shared_ptr<_XMsgCoreImpl>& xmsg_) {
    const _PlainMsg plain = msg_.is_none() ? _PlainMsg::Of(xmsg_) : _PlainMsg::Of(msg_, xmsg_);
    const _MsgAnswers answers(msg_, plain);
    bool unread = false;
    if (xmsg_) {
        // A payload the hook never read goes unrestored: nobody holds it to detach.
        const _MsgSection section(msg_);
        unread = xmsg_->_DropUnreadPayload();
    }
    if (unread) {
        answers.CleanUp();
        return;
    }
    // Taken off a plain message, whose clean-up then has no payload to ask again; the
    // interface's way leaves it attached (the message goes).
    const nb::object payload = plain.xmsg() ? ItemTakePayload(msg_, *plain.xmsg()) : answers.AttachPayload(nb::none());
    // A payload of the plain class is an API payload: its container answers, read once in
    // the critical section that takes it, without the interface's isinstance (the
    // abstract-class machinery) on every message.
    const _XMsgPayloadCodec* codec = _XMsgPayloadCodecOf();
    const bool bPlainTaken = codec != nullptr && codec->detachMarshaled != nullptr && !payload.is_none() &&
                             codec->detachMarshaled(payload).has_value();
    if (!bPlainTaken && !payload.is_none() && _XMsgPayloadIsMarshaled(payload) && ItemIsXPayload(payload))
        (void)_XMsgPayloadDetachContainer(payload);
    answers.CleanUp();
}

std::shared_ptr<_ARBackLogItem> _NewBackLogItem(h bXMsg_, h msgUID_, const _ARBackLogItem::_Delivery& delivery_,
                                                const _XMsgWireRef& wire_) {
    // The item takes its own hold on the record, the one copy made.
    return std::allocate_shared<_ARBackLogItem>(_SpareBlockAlloc<_ARBackLogItem>(), bXMsg_, msgUID_, delivery_, wire_);
}

nb::object _BackLogItemFace(const std::shared_ptr<_ARBackLogItem>& item_) {
    // Allocated directly: a new item has no face yet, and the intake makes one per message.
    auto* type = reinterpret_cast<PyTypeObject*>(_BackLogItemClass().ptr());
    nb::object face = _PyChecked(type->tp_alloc(type, 0));
    _AttachFwObject(face, item_);
    return face;
}

namespace {

nb::object BackLogItemFaceOf(const std::shared_ptr<_AbsSlotsObject>& item_) {
    return _BackLogItemFace(std::static_pointer_cast<_ARBackLogItem>(item_));
}

bool IsBackLogItem(const std::shared_ptr<_AbsSlotsObject>& obj_) noexcept {
    return obj_ && typeid(*obj_) == typeid(_ARBackLogItem);
}

}  // namespace

_FwFifoEntry _BackLogItemEntry(std::shared_ptr<_ARBackLogItem> item_) noexcept {
    return {std::move(item_), &BackLogItemFaceOf};
}

std::shared_ptr<_ARBackLogItem> _BackLogItemOf(const _FwFifoEntry& entry_) noexcept {
    if (IsBackLogItem(entry_.fw()))
        return std::static_pointer_cast<_ARBackLogItem>(entry_.fw());
    return entry_.fw() ? nullptr : _BackLogItemOf(entry_.py());
}

std::shared_ptr<_ARBackLogItem> _BackLogItemTaken(_FwFifoEntry& entry_) noexcept {
    if (IsBackLogItem(entry_.fw()))
        return std::static_pointer_cast<_ARBackLogItem>(entry_.TakeFw());
    return _BackLogItemOf(entry_);
}

std::shared_ptr<_ARBackLogItem> _BackLogItemOf(h entry_) noexcept {
    if (!entry_.is_valid())
        return nullptr;
    // The class is final: the carried object's exact type answers what the general cast
    // would, and the carrier's count passes on without a copy.
    std::shared_ptr<_AbsSlotsObject> carried = _CppOf<_AbsSlotsObject>(entry_);
    if (!IsBackLogItem(carried))
        return nullptr;
    return std::static_pointer_cast<_ARBackLogItem>(std::move(carried));
}

nb::handle _BackLogItemClass() {
    (void)_AbsRunnableClass();
    return itemBackLogClass.Get();
}

nb::object _MakeBackLogItemClass(nb::module_& m_) {
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    const auto required = [](const char* name_) { return nb::arg(name_).none(); };
    nb::object cls = _MakePyClass(
        m_, {.name = "_ARBackLogItem",
             .bases = nb::make_tuple(_AbsSlotsObjectClass()),
             .attrs = {_CarriedCleanedUpFlag(),
                       {"_FwDispInst", nb::none()},
                       {"__init__", _PyMethod("__init__", &ItemInit, required("bXMsg_"), required("msgUID_"), required("msgDump_"),
                                              optional("pldDump_"), optional("bCustomPL_"), optional("customDesCB_"),
                                              optional("callback_"))},
                       {"_message", _PyProperty([](h self) { return ItemCarried(self)->_message(); }, _PyLockSelf)},
                       {"_msgUID", _PyProperty([](h self) { return ItemCarried(self)->_msgUID(); }, _PyLockSelf)},
                       {"_sortKey", _PyProperty([](h self) { return ItemCarried(self)->_sortKey(); }, _PyLockSelf)},
                       {"_callback", _PyProperty([](h self) { return ItemCarried(self)->_callback(); }, _PyLockSelf)},
                       _PyHookAttr("_ToString", [](h) { return nb::none(); }),
                       _PyHookAttr("_CleanUp", [](h self) { ItemCarried(self)->_CleanUp(); }, _PyLockSelf)},
             .qualname = "_AbsRunnable._ARBackLogItem"});
    (void)itemBackLogClass.BindOnce(cls);
    return cls;
}

}  // namespace velmor
