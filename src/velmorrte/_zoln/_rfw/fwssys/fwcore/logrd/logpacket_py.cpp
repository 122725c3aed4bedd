/*
 * Builds the Python enumerations, the provider interface and the packet class, and converts
 * packets and their items between C++ and Python. On the way in, a Python value becomes a packet
 * item, and a provider written in Python is wrapped in an adapter that calls back into it. On the
 * way out, the wrapper gives back its original object, a C++ provider is shown by its living face
 * or by one from the registered makers, and a packet keeps one face while that face lives. The
 * class references are set during binding, or by importing the module on first use.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <shared_mutex>
#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

// Both are set by the bind functions below; a caller that comes before them gets the class through
// an import of the logpacket module.
_PyProcessRef providerClass;
_PyProcessRef packetClass;

std::shared_mutex faceMakersMutex;  // bookkeeping only: makers run outside it
std::vector<_RDLogRPFaceMaker>& FaceMakers() {
    static auto* makers = new std::vector<_RDLogRPFaceMaker>();  // read until the process ends
    return *makers;
}

// A provider written in Python: the packet reaches it through its Python operations.
// It may be released on any thread, so the reference is given back attached.
class _PyRDLogRP final : public _IRDLogRP {
public:
    // Taking the reference needs an attached thread, which the caller provides; the other
    // operations attach for themselves.
    explicit _PyRDLogRP(nb::handle obj_) : obj_(obj_.ptr()) { obj_.inc_ref(); }
    ~_PyRDLogRP() override {
        _AttachScope attached;
        // Once Python can no longer run, the reference is left untaken back, because a decref
        // needs a live interpreter.
        if (attached.canRun())
            Py_DECREF(obj_);
    }
    _PyRDLogRP(const _PyRDLogRP&) = delete;
    _PyRDLogRP& operator=(const _PyRDLogRP&) = delete;

    [[nodiscard]] nb::handle object() const noexcept { return obj_; }

    [[nodiscard]] std::optional<std::string> _recStr() override {
        _AttachScope attached;
        if (!attached.canRun())
            return std::nullopt;
        // Read as an attribute and not called, since _recStr is a property on the Python class; a
        // value that is no text gives nothing.
        const nb::object text = nb::handle(obj_).attr("_recStr");
        return _PyTextOf(text);
    }

    // Unlike _recStr this is a real method call. A Python exception propagates, so
    // _LogPacket::_CleanUp stops before it clears the packet.
    void _CleanUpLE() override {
        _AttachScope attached;
        if (attached.canRun())
            (void)nb::handle(obj_).attr("_CleanUpLE")();
    }

private:
    PyObject* obj_;  // owned
};

nb::handle ProviderClass() {
    return providerClass.GetOrImport(kLogPacketModule);
}

nb::handle PacketClass() {
    return packetClass.GetOrImport(kLogPacketModule);
}

// An instance made through __new__ alone carries no packet; it gets a TypeError here instead of a
// null dereference in the caller.
std::shared_ptr<_LogPacket> PacketOrRaise(nb::handle self_) {
    std::shared_ptr<_LogPacket> packet = _CppOf<_LogPacket>(self_);
    if (!packet)
        throw nb::type_error("_LogPacket: the object was never initialised");
    return packet;
}

// The order matters: the wrapped Python object and a face that is still alive come before the
// makers, so the host sees the same object again and not a second face.
nb::object FaceOfProvider(const std::shared_ptr<_IRDLogRP>& provider_) {
    if (const auto* python = dynamic_cast<const _PyRDLogRP*>(provider_.get()))
        return nb::borrow(python->object());
    if (const auto* faced = dynamic_cast<const _PyFaced*>(provider_.get())) {
        if (nb::object face = nb::steal(faced->_PyFaceLink().AcquireRef()); face.is_valid())
            return face;
    }
    // The makers are copied out because one may run Python code or register another maker, which
    // would block on the exclusive lock while this thread held the shared one.
    std::vector<_RDLogRPFaceMaker> makers;
    {
        std::shared_lock lock(faceMakersMutex);
        makers = FaceMakers();
    }
    // With a base maker registered first and a derived one second, the derived maker is asked
    // first; in the other direction the base maker could claim the derived provider.
    for (auto maker = makers.rbegin(); maker != makers.rend(); ++maker) {
        if (nb::object face = (*maker)(provider_); face.is_valid())
            return face;
    }
    return nb::none();
}

// The temporary shared pointer lives until f has returned, so the packet stays alive during the
// read even if its last other owner lets go.
template <class F>
_PyAttr PacketProperty(const char* name_, F&& f_) {
    return {name_, _PyProperty([f = std::forward<F>(f_)](nb::handle self) { return f(*PacketOrRaise(self)); })};
}

void BindEnums(nb::module_& m_) {
    (void)_BindPyEnum<_ELRType>(m_, {.name = "_ELRType",
                                     .base = _HostEnumBase("IntEnum"),
                                     .members = _EnumTable<_ELRType>::entries,
                                     .attrs = {{"isFree", _PyProperty([](_ELRType t) { return IsFree(t); })},
                                               {"isInfo", _PyProperty([](_ELRType t) { return IsInfo(t); })},
                                               {"isWarning", _PyProperty([](_ELRType t) { return IsWarning(t); })},
                                               {"isError", _PyProperty([](_ELRType t) { return IsError(t); })},
                                               {"isFatal", _PyProperty([](_ELRType t) { return IsFatal(t); })}},
                                     .unique = true});
    (void)_BindPyEnum<_EColorCode>(
        m_, {.name = "_EColorCode",
             .base = _HostEnumBase("IntEnum"),
             .members = _EnumTable<_EColorCode>::entries,
             .attrs = {{"isColor", _PyProperty([](_EColorCode c) { return IsColor(c); })},
                       {"isEnd", _PyProperty([](_EColorCode c) { return IsEnd(c); })},
                       {"isGreen", _PyProperty([](_EColorCode c) { return IsGreen(c); })},
                       {"isBlue", _PyProperty([](_EColorCode c) { return IsBlue(c); })},
                       {"isRed", _PyProperty([](_EColorCode c) { return IsRed(c); })},
                       {"isYellow", _PyProperty([](_EColorCode c) { return IsYellow(c); })},
                       // NONE has no sequence: it answers itself, as its users test isColor or isEnd first.
                       {"code", _PyProperty([](_EColorCode c) -> nb::object {
                            // RED, for example, gives the five characters of its escape sequence
                            // as a Python string, while NONE gives the enumeration member itself.
                            // Callers must therefore not assume a string.
                            const std::optional<std::string_view> code = ColorCode(c);
                            return code ? nb::object(nb::str(code->data(), code->size())) : nb::cast(_EColorCode::NONE);
                        })}},
             .unique = true});
}

void BindProvider(nb::module_& m_) {
    // One function serves as property getter and as method body: whatever a Python subclass does
    // not override answers None, which the wrapper turns into no text.
    const auto nothing = [](nb::handle) { return nb::none(); };
    (void)providerClass.BindOnce(
        _MakePyClass(m_, {.name = "_IRDLogRP",
                          .bases = nb::tuple(),
                          .attrs = {{"__init__", _PyMethod("__init__", [](nb::handle) {})},
                                    {"_recStr", _PyProperty(nothing)},
                                    {"_logPacket", _PyProperty(nothing)},
                                    {"_CleanUpLE", _PyMethod("_CleanUpLE", nothing)}},
                          .slots = nb::tuple()}));
}

void BindPacket(nb::module_& m_) {
    using P = _LogPacket;
    (void)packetClass.BindOnce(_MakePyClass(
        m_, {.name = "_LogPacket",
             .bases = nb::tuple(),
             .attrs = {{"__init__", _PyMethod(
                                        "__init__",
                                        [](nb::handle self, nb::handle rec, std::optional<_EColorCode> color,
                                           std::optional<_ELRType> logType) {
                                            // The item is converted before the packet exists, so a
                                            // failing conversion attaches nothing. Passing None
                                            // for colour or type stores an empty optional, which
                                            // differs from leaving the argument out: that stores
                                            // NONE and LR_FREE.
                                            _AttachCpp(self, std::make_shared<P>(_PacketItemOf(rec), color, logType));
                                        },
                                        nb::arg("rec_").none(), nb::arg("color_").none() = _EColorCode::NONE,
                                        nb::arg("logType_").none() = _ELRType::LR_FREE)},
                       PacketProperty("_recType", [](const P& p) { return p._recType(); }),
                       PacketProperty("_recColor", [](const P& p) { return p._recColor(); }),
                       PacketProperty("_recItem", [](const P& p) { return _PyItemOf(p._recItem()); }),
                       PacketProperty("_recToStr", [](const P& p) { return p._recToStr(); }),
                       {"_CleanUp", _PyMethod("_CleanUp", [](nb::handle self) { PacketOrRaise(self)->_CleanUp(); })}}}));
}

}  // namespace

nb::object _PyLogPacketOf(const std::shared_ptr<_LogPacket>& packet_) {
    if (!packet_)
        return nb::none();
    // AcquireRef hands over a reference of its own, hence the steal; an invalid object means that
    // no face is alive and a new one is needed.
    if (nb::object face = nb::steal(packet_->_PyFaceLink().AcquireRef()); face.is_valid())
        return face;
    nb::handle cls = PacketClass();
    // Calling __new__ directly skips __init__, which would create a second packet; the existing
    // one is attached instead. __new__ is a static method, so the class is passed again as its
    // argument.
    nb::object face = _PyChecked(PyObject_CallMethod(cls.ptr(), "__new__", "O", cls.ptr()));
    _AttachCpp(face, packet_);
    return face;
}

std::shared_ptr<_LogPacket> _LogPacketOf(nb::handle obj_) {
    return _CppOf<_LogPacket>(obj_);
}

// A lookup that has already copied the list does not see a maker added meanwhile; the next lookup
// does.
void _RegisterRDLogRPFace(_RDLogRPFaceMaker maker_) {
    std::unique_lock lock(faceMakersMutex);
    FaceMakers().push_back(maker_);
}

_LogPacket::_Item _PacketItemOf(nb::handle rec_) {
    if (rec_.is_none())
        return std::monostate();
    if (std::optional<std::string> text = _PyTextOf(rec_))
        return std::move(*text);
    // Tested before the isinstance check: a face of a C++ provider may also be an _IRDLogRP
    // instance, and wrapping it would send each call through Python instead of straight to the C++
    // object.
    if (std::shared_ptr<_IRDLogRP> provider = _FwObjectOf<_IRDLogRP>(rec_))
        return provider;
    // The instance check can itself run Python code and fail; the checked status raises that error
    // instead of taking it for a no.
    if (_PyCheckedStatus(PyObject_IsInstance(rec_.ptr(), ProviderClass().ptr())) == 1)
        return std::shared_ptr<_IRDLogRP>(std::make_shared<_PyRDLogRP>(rec_));
    return _ForeignLogValueOf(rec_);
}

// The reverse of _PacketItemOf: a wrapped Python provider comes back as the very object that went
// in, and an empty item, as after a clean-up, becomes None.
nb::object _PyItemOf(const _LogPacket::_Item& item_) {
    if (const auto* text = std::get_if<std::string>(&item_))
        return _PyObjectOf(_LogValue(*text));
    if (const auto* provider = std::get_if<std::shared_ptr<_IRDLogRP>>(&item_))
        return FaceOfProvider(*provider);
    if (const auto* foreign = std::get_if<std::shared_ptr<const _ForeignLogValue>>(&item_))
        return _PyObjectOf(_LogValue(*foreign));
    return nb::none();
}

void _BindLogPacket(nb::module_& m_) {
    // The enumerations go first because the packet's __init__ has members of both as default
    // arguments, and these are converted to Python while the class is being built.
    BindEnums(m_);
    BindProvider(m_);
    BindPacket(m_);
}

}  // namespace velmor
