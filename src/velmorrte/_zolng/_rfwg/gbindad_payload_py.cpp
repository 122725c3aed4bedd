// _XPayload: the API payload over one payload container, which it hands out at most once.
#include "velmorrte/_zolng/_rfwg/gbindad_py.hpp"

#include "velmorrte/_zolng/_rfwg/gbind_py.hpp"
#include "velmorrte/_zolng/_rfwg/gbindfaces_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgpayload.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/record_capsule.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/held_alone.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/slots.hpp"
#include "velmorrte/support/pykit/vector_method.hpp"

#include <memory>
#include <optional>

namespace nb = nanobind;

namespace velmor {
namespace {

using XpldH = nb::handle;

constexpr const char* kXPayloadSlot = "_XPayload__p";
// Read and written at its member: a message's hand-over asks a payload for its container often.
constinit const _PySlotName xpayloadSlot(kXPayloadSlot);

nb::object XPayloadSlotValue(XpldH self_) {
    nb::object value = xpayloadSlot.Get(self_);
    if (value.is_valid())
        return value;  // moved, not copied as the conditional's form would
    return nb::none();
}

_PyProcessRef xpayloadClass;
_PyProcessRef xpayloadIface;

// The slot holds the container in a bare capsule: its Python face (an instance with its
// own carrier and finaliser) is made only where Python asks for it, and every payload of
// a received message would make one otherwise. Immutable once made.
constexpr const char* kXPayloadCargoName = "velmorrte.xpayloadcargo";

// Every question a payload answers reads the held container.
struct XPayloadHeld {
    std::shared_ptr<_FwCargo> cargo;
};

nb::object XPayloadCargoCapsule(const std::shared_ptr<_FwCargo>& cargo_) {
    return _PyRoomRecordCapsule<&XPayloadHeld::cargo>(XPayloadHeld{cargo_}, kXPayloadCargoName);
}

// The container a capsule of ours holds; null for any other value.
const XPayloadHeld* XPayloadHeldIn(XpldH value_) noexcept {
    return _PyRecordIn<XPayloadHeld>(value_, kXPayloadCargoName);
}

// A face still read as the container (a slot set from Python keeps its answer).
std::shared_ptr<_FwCargo> XPayloadCargoOf(XpldH self_) {
    const nb::object value = XPayloadSlotValue(self_);
    if (const XPayloadHeld* held = XPayloadHeldIn(value))
        return held->cargo;
    return _FwCargoOf(value);
}

// Keeps the container only while it reports itself valid, else None in one setting of
// the slot; a refused container is cleaned up.
void XPayloadKeep(XpldH self_, const std::shared_ptr<_FwCargo>& cargo_) {
    if (!cargo_->isValidPayload()) {
        xpayloadSlot.Set(self_, nb::none());
        cargo_->CleanUp();
        return;
    }
    xpayloadSlot.Set(self_, XPayloadCargoCapsule(cargo_));
}

// Whether the interface keeps object's own __init__, looked up once per version of it.
_GbindTagKeptYes xpayloadIfaceObjectInit;

bool XPayloadIfaceKeepsObjectInit(XpldH iface_) {
    auto* type = reinterpret_cast<PyTypeObject*>(iface_.ptr());
    return xpayloadIfaceObjectInit.Holds(type, [type] {
        const nb::handle name = _PyName("__init__");
        const nb::object init = nb::steal(_PyType_LookupRef(type, name.ptr()));
        const nb::object objectInit = nb::steal(_PyType_LookupRef(&PyBaseObject_Type, name.ptr()));
        return init.is_valid() && init.is(objectInit);
    });
}

// The interface's __init__ on self_, unless the interface keeps object's own, which
// does nothing: each send makes a payload.
void XPayloadBaseInit(XpldH self_) {
    const nb::handle iface = _GbindApiClassIn(xpayloadIface, "IXPayload");
    if (!XPayloadIfaceKeepsObjectInit(iface))
        (void)iface.attr("__init__")(self_);
}

void XPayloadInit(XpldH self_, XpldH cont_, XpldH bSkipSerDes_) {
    XPayloadBaseInit(self_);
    xpayloadSlot.Set(self_, nb::none());
    if (_FwSSCommon::_IsSubsysMsgDisabled())
        return;
    XPayloadKeep(self_, std::make_shared<_FwCargo>(cont_, _PyTruth(bSkipSerDes_)));
}

// The contents of cargo_, the container self_'s slot held, with the slot emptied.
nb::object XPayloadTake(XpldH self_, const std::shared_ptr<_FwCargo>& cargo_) {
    xpayloadSlot.Set(self_, nb::none());
    return cargo_ ? _XMsgTakePlainContents(*cargo_) : nb::none();
}

// Taken from the slot in one step, so only one caller ever gets the contents.
nb::object XPayloadDetach(XpldH self_) {
    return XPayloadTake(self_, XPayloadCargoOf(self_));
}

// The container's compact form, so a copied message carries its payload.
nb::object XPayloadGetState(XpldH self_) {
    const std::shared_ptr<_FwCargo> cargo = XPayloadCargoOf(self_);
    return cargo ? _FwCargoStateOf(*cargo) : nb::none();
}

void XPayloadSetState(XpldH self_, XpldH state_) {
    xpayloadSlot.Set(self_, nb::none());
    XPayloadKeep(self_, _FwCargoOfStateOrInvalid(state_));
}

// A query answered by the container, or the neutral answer without one: the host calls it
// straight from its attribute look-up (a hook reads the container of every message). The
// capsule read keeps its container for the answer, so no count of it is taken. An unset
// slot reads as no container, as None does, with no None made for it.
template <nb::object (*Ask)(_FwCargo&), nb::object (*Neutral)()>
nb::object XPayloadRead(XpldH self_) {
    const nb::object value = xpayloadSlot.Get(self_);
    if (const XPayloadHeld* held = XPayloadHeldIn(value))
        return held->cargo ? Ask(*held->cargo) : Neutral();
    const std::shared_ptr<_FwCargo> cargo = _FwCargoOf(value);
    return cargo ? Ask(*cargo) : Neutral();
}

// The message layer's hand-over copies a payload of exactly this class through its
// container; a subclass may keep state of its own and travels pickled.
bool XPayloadIsPlain(XpldH payload_) {
    const nb::handle cls = xpayloadClass.Get();
    return cls.is_valid() && payload_.type().is(cls);
}

std::shared_ptr<_FwCargo> XPayloadPlainCargo(XpldH payload_) {
    return XPayloadIsPlain(payload_) ? XPayloadCargoOf(payload_) : nullptr;
}

// The container in value_, a slot's value, while its capsule and the container are held
// by the slot alone; else null. In line: the release and the restore of every delivered
// payload ask it.
inline _FwCargo* XPayloadUnsharedCargoIn(PyObject* value_) noexcept {
    const XPayloadHeld* held = value_ != nullptr ? XPayloadHeldIn(value_) : nullptr;
    if (held == nullptr || !_HeldAlone(value_) || !_HeldAlone(held->cargo))
        return nullptr;
    return held->cargo.get();
}

// A payload of the plain class (whose instances the collector tracks) held by its caller
// alone, hidden from the collector's walks, the one way any code could reach it: from then
// on nothing its release runs, and no other thread, can. Shown again unless kept so, as the
// thread's spare is until a restore takes it.
class XPayloadHidden {
public:
    explicit XPayloadHidden(PyObject* payload_) noexcept : payload_(payload_) { PyObject_GC_UnTrack(payload_); }
    XPayloadHidden(const XPayloadHidden&) = delete;
    XPayloadHidden& operator=(const XPayloadHidden&) = delete;
    ~XPayloadHidden() {
        if (payload_ != nullptr)
            PyObject_GC_Track(payload_);
    }
    void Keep() noexcept { payload_ = nullptr; }

private:
    PyObject* payload_;
};

// A payload let go by its message alone and hidden, its container released: emptied as its
// release would leave it and kept in spare_ (the thread's holder, or null) for the thread's
// next restore, while the holder stands empty. cargo_: the container that stays in its slot
// for the next restore to fill, marshaled and cleaned up; null: the slot's value goes as the
// payload's release would let it go.
void XPayloadKeepSpare(nb::object& payload_, _FwCargo* cargo_, XPayloadHidden& hidden_, _XMsgSpares* spare_) {
    if (spare_ == nullptr || spare_->payload.is_valid() || !_GbindEmptiedForReuse(payload_))
        return;
    if (cargo_ == nullptr)
        xpayloadSlot.Set(payload_, nb::none());
    hidden_.Keep();
    (void)spare_->payload.release();  // null, as asked above: the write has nothing to let go
    spare_->payload = std::move(payload_);
    spare_->payloadCargo = cargo_;
}

// The spare for a restore, shown to the collector again, and into cargo_ the container its
// slot holds (null: None); an invalid object without one. In line in the restores.
inline nb::object XPayloadSpareTaken(_FwCargo*& cargo_) {
    _XMsgSpare* const spare = _XMsgSpare::Current();
    if (spare == nullptr || !spare->held.payload.is_valid()) {
        cargo_ = nullptr;
        return {};
    }
    cargo_ = std::exchange(spare->held.payloadCargo, nullptr);
    nb::object payload = std::move(spare->held.payload);
    PyObject_GC_Track(payload.ptr());
    return payload;
}

// As unpickling makes it: no __init__, then the state's container, the slot set once. A
// spare, emptied as a release leaves an instance, stands for the new one.
nb::object XPayloadRestoreIn(nb::object spare_, const std::shared_ptr<_FwCargo>& cargo_) {
    nb::object payload = std::move(spare_);
    if (!payload.is_valid()) {
        auto* type = reinterpret_cast<PyTypeObject*>(_XPayloadClass().ptr());
        const nb::object noArgs = _PyChecked(PyTuple_New(0));
        payload = _PyChecked(type->tp_new(type, noArgs.ptr(), nullptr));
    }
    XPayloadKeep(payload, cargo_);
    return payload;
}

nb::object XPayloadRestore(std::shared_ptr<_FwCargo> cargo_) {
    _FwCargo* held = nullptr;
    return XPayloadRestoreIn(XPayloadSpareTaken(held), cargo_);
}

// The same over a container adopting dict_: a spare's marshaled container, cleaned up and
// still in its slot, takes dict_ as a new container would, so the payload stands as
// restored without a container or capsule made.
nb::object XPayloadRestoreDict(nb::dict dict_, bool bSkipSerDes_) {
    _FwCargo* cargo = nullptr;
    nb::object spare = XPayloadSpareTaken(cargo);
    if (cargo != nullptr && !bSkipSerDes_) {
        cargo->_Readopt(std::move(dict_));
        return spare;
    }
    return XPayloadRestoreIn(std::move(spare), _FwCargo::_Adopt(std::move(dict_), bSkipSerDes_));
}

// As the class's DetachContainer runs it: in a critical section on the payload.
nb::object XPayloadDetachLocked(XpldH payload_) {
    nb::ft_object_guard guard(payload_);
    return XPayloadDetach(payload_);
}

// Whether the class's __init__ is the runtime's, asked once per version of the class.
_GbindTagKeptYes xpayloadOwnInit;

bool XPayloadTakesOwnInit(XpldH cls_) {
    return xpayloadOwnInit.Holds(reinterpret_cast<PyTypeObject*>(cls_.ptr()),
                                 [cls_] { return _PyClassTakesHookBody(cls_, "__init__"); });
}

// Whether its metaclass (the interface's ABCMeta) keeps the host's call, the class the
// host's creation.
bool XPayloadHostCreates(XpldH cls_) {
    return Py_TYPE(cls_.ptr())->tp_call == PyType_Type.tp_call &&
           reinterpret_cast<PyTypeObject*>(cls_.ptr())->tp_new == PyBaseObject_Type.tp_new;
}

// As the class's call makes it, without the call's argument parsing: the host's call and
// creation, then the runtime's __init__.
bool XPayloadMadeByUs(XpldH cls_) {
    return XPayloadHostCreates(cls_) && XPayloadTakesOwnInit(cls_);
}

// Whether a payload of the class may be made at its first read: made as XPayloadMake makes
// it, with an interface whose __init__ is object's, so that the making runs no Python code.
// Judged once per version of the class: a change to the interface, one of its bases, gives
// the class a new tag too.
_GbindTagKeptYes xpayloadMadeLater;

bool XPayloadMayBeMadeLater(XpldH cls_) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls_.ptr());
    return XPayloadHostCreates(cls_) && xpayloadMadeLater.Holds(type, [type, cls_] {
        const nb::handle iface = _GbindApiClassIn(xpayloadIface, "IXPayload");
        return PyType_Check(iface.ptr()) && PyType_IsSubtype(type, reinterpret_cast<PyTypeObject*>(iface.ptr())) != 0 &&
               _PyClassTakesHookBody(cls_, "__init__") && XPayloadIfaceKeepsObjectInit(iface);
    });
}

nb::object XPayloadMake(XpldH cont_) {
    const nb::handle cls = _XPayloadClass();
    if (!XPayloadMadeByUs(cls))
        return {};
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    const nb::object noArgs = _PyChecked(PyTuple_New(0));
    nb::object payload = _PyChecked(type->tp_new(type, noArgs.ptr(), nullptr));
    XPayloadInit(payload, cont_, Py_False);
    return payload;
}

// A container reading cont_ in place, as _FwCargo::_Borrow makes it: the thread's spare
// from its last send when one stands, made active again.
std::shared_ptr<_FwCargo> XPayloadBorrowing(nb::dict cont_) {
    if (_XMsgSpare* const spare = _XMsgSpare::Current(); spare != nullptr && spare->held.cargo) {
        std::shared_ptr<_FwCargo> cargo = std::move(spare->held.cargo);
        cargo->_Readopt(std::move(cont_), true);
        return cargo;
    }
    return _FwCargo::_Borrow(std::move(cont_));
}

// The message's clean-up of a plain payload: the container read and, while marshaled,
// taken in one critical section on the payload, as the class's DetachContainer runs.
std::optional<nb::object> XPayloadDetachMarshaled(XpldH payload_) {
    if (!XPayloadIsPlain(payload_))
        return std::nullopt;
    nb::ft_object_guard guard(payload_);
    const std::shared_ptr<_FwCargo> cargo = XPayloadCargoOf(payload_);
    if (!cargo || !cargo->isMarshalingRequired())
        return nb::object(nb::none());
    return XPayloadTake(payload_, cargo);
}

// The clean-up of a plain payload that its message alone holds, one rule checked once: the
// payload, its slot's capsule and the container each held by their one holder alone
// (_HeldAlone), and the container's dictionary by nobody else (_ReleaseUnseen), so that
// no one can read what detaching the container changes; the container then released as the
// detach leaves it, its dictionary let go (emptying it first would change nothing anyone can
// read). The payload itself is let go by its message, or kept in spare_ for the next restore
// (taken from payload_ then). The payload is hidden before anything of it is released.
bool XPayloadReleaseUnheld(nb::object& payload_, _XMsgSpares* spare_) {
    if (!XPayloadIsPlain(payload_) || !_HeldAlone(payload_))
        return false;
    const std::optional<PyObject*> value = xpayloadSlot.PeekUnshared(payload_);
    if (!value)
        return false;
    _FwCargo* cargo = nullptr;
    if (*value != nullptr && *value != Py_None) {  // else detached already: nothing left to take
        cargo = XPayloadUnsharedCargoIn(*value);
        if (cargo == nullptr)
            return false;
    }
    // One travelling by reference is not detached: it goes with the slot's value.
    _FwCargo* const stays = cargo != nullptr && cargo->isMarshalingRequired() ? cargo : nullptr;
    XPayloadHidden hidden(payload_.ptr());
    if (cargo != nullptr && !cargo->_ReleaseUnseen(stays != nullptr))
        return false;
    XPayloadKeepSpare(payload_, stays, hidden, spare_);
    return true;
}

constexpr _XMsgPayloadCodec kXPayloadCodec{
    .plainCargoOf = &XPayloadPlainCargo, .restore = &XPayloadRestore, .restoreDict = &XPayloadRestoreDict, .detach = &XPayloadDetachLocked, .make = &XPayloadMake,
    .isPlain = &XPayloadIsPlain, .detachMarshaled = &XPayloadDetachMarshaled, .releaseUnheld = &XPayloadReleaseUnheld};

nb::object XPayloadFalse() { return nb::bool_(false); }
nb::object XPayloadNone() { return nb::none(); }
nb::object XPayloadZero() { return nb::int_(0); }
nb::object XPayloadTrue(_FwCargo&) { return nb::bool_(true); }
nb::object XPayloadMarshaled(_FwCargo& c_) { return nb::bool_(c_.isMarshalingRequired()); }
nb::object XPayloadCount(_FwCargo& c_) { return nb::int_(c_.numParameters()); }
nb::object XPayloadContainer(_FwCargo& c_) { return c_.container(); }

PyGetSetDef xpayloadQueries[] = {
    {"isValidPayload", &_PyGetterEntry<&XPayloadRead<&XPayloadTrue, &XPayloadFalse>>, nullptr, nullptr, nullptr},
    {"isMarshalingRequired", &_PyGetterEntry<&XPayloadRead<&XPayloadMarshaled, &XPayloadFalse>>, nullptr, nullptr, nullptr},
    {"numParameters", &_PyGetterEntry<&XPayloadRead<&XPayloadCount, &XPayloadZero>>, nullptr, nullptr, nullptr},
    {"payloadContainer", &_PyGetterEntry<&XPayloadRead<&XPayloadContainer, &XPayloadNone>>, nullptr, nullptr, nullptr},
};

}  // namespace

nb::handle _XPayloadClass() {
    return xpayloadClass.GetOrImport(modpath::gbindad);
}

// A send's payload is read by C++ alone unless a Python layer asks its message for it:
// the payload object (an instance and its capsule) waits for that ask, but only while
// making it runs no Python code, so that XPayloadRestore then makes what XPayloadMake would.
std::shared_ptr<_FwCargo> _XPayloadMakeUnfaced(XpldH cont_) {
    // The slot's test binds the class where it holds it.
    if (!_GbindSlotHoldsPlainPayload() || !XPayloadMayBeMadeLater(xpayloadClass.Get()) || _FwSSCommon::_IsSubsysMsgDisabled())
        return nullptr;
    // A dictionary of exactly that class is read in place until a Python layer asks for it
    // (the container then copies it, as the payload's construction copies it).
    auto cargo = PyDict_CheckExact(cont_.ptr()) ? XPayloadBorrowing(nb::borrow<nb::dict>(cont_))
                                                : std::make_shared<_FwCargo>(cont_, false);
    if (cargo->isValidPayload())
        return cargo;
    cargo->CleanUp();
    return nullptr;
}

void _BindXPayload(nb::module_& m_) {
    const nb::object ipayload = _GbindApiClass("IPayload");
    const nb::object ixpayload = _GbindApiClass("IXPayload");
    using XpldCargo = _FwCargo;
    const nb::object cls = _MakePyClass(
        m_, {.name = "_XPayload",
             .bases = nb::make_tuple(ixpayload),
             .attrs = {_PyHookAttr("__init__", &XPayloadInit, _PyAnyArg("cont_") = nb::none(), _PyAnyArg("bSkipSerDes_") = false),
                       _GbindProp(ipayload, "isCustomMarshalingRequired", [](XpldH) -> nb::object { return nb::bool_(false); }),
                       _GbindOverrideMethod(
                           "IsIncludingParameter",
                           [](XpldH self, XpldH key) {
                               const std::shared_ptr<XpldCargo> cargo = XPayloadCargoOf(self);
                               return cargo && cargo->IsIncludingParameter(key);
                           },
                           _PyAnyArg("paramKey_")),
                       _GbindOverrideMethod(
                           "GetParameter",
                           [](XpldH self, XpldH key) -> nb::object {
                               const std::shared_ptr<XpldCargo> cargo = XPayloadCargoOf(self);
                               return cargo ? cargo->GetParameter(key) : nb::none();
                           },
                           _PyAnyArg("paramKey_")),
                       _GbindOverrideMethod("DetachContainer", &XPayloadDetach, _PyLockSelf),
                       _GbindOverrideMethod(
                           "SetParameter",
                           [](XpldH self, XpldH key, XpldH value) {
                               const std::shared_ptr<XpldCargo> cargo = XPayloadCargoOf(self);
                               return cargo && cargo->AddParameter(key, value);
                           },
                           _PyAnyArg("paramKey_"), _PyAnyArg("paramValue_")),
                       _GbindOverrideMethod(
                           "UpdatePayloadContainer",
                           [](XpldH self, XpldH params, XpldH bShallow) {
                               const std::shared_ptr<XpldCargo> cargo = XPayloadCargoOf(self);
                               return cargo && cargo->UpdateContainer(params, _PyTruth(bShallow));
                           },
                           _PyAnyArg("dictParams_"), _PyAnyArg("bShallowCopy_") = true),
                       {"__getstate__", _PyMethod("__getstate__", &XPayloadGetState)},
                       {"__setstate__", _PyMethod("__setstate__", &XPayloadSetState, _PyAnyArg("state"), _PyLockSelf)}},
             .slots = nb::make_tuple(kXPayloadSlot)});
    for (PyGetSetDef& query : xpayloadQueries)
        nb::setattr(cls, query.name, _PyGetter(cls, query));
    (void)xpayloadClass.BindOnce(cls);
    _SetXMsgPayloadCodec(&kXPayloadCodec);
}

}  // namespace velmor
