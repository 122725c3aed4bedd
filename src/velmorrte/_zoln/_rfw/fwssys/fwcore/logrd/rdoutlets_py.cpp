/*
 * Exposes the C++ sinks to Python as a base class and three subclasses. Each __init__ creates the
 * C++ sink and attaches it to the Python object; the methods then fetch it back through
 * OutletOrRaise, or through OutletOfKind where one particular kind is needed. Sinks are attached
 * under the base type, so inherited methods work on every kind. Records coming from Python pass
 * through _RecordArg, which accepts packets as well as objects that merely have the same
 * attributes.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/rdoutlets_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/tcpendpoint.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <limits>

namespace nb = nanobind;
using namespace nb::literals;

namespace velmor {
namespace {

using h = nb::handle;

_PyProcessRef sinkBaseClass;

// A subclass whose __init__ does not call the base one has no sink attached; its first use raises
// TypeError here instead of dereferencing null.
std::shared_ptr<_LogSinkBase> OutletOrRaise(h self_) {
    std::shared_ptr<_LogSinkBase> sink = _CppOf<_LogSinkBase>(self_);
    if (!sink)
        throw nb::type_error("the sink was never initialised");
    return sink;
}

// Python lets a method of one class be called with an instance of another, such as
// _TCPSink._SetSocket with a file sink. The dynamic cast yields null for that, which becomes a
// TypeError.
template <class S>
std::shared_ptr<S> OutletOfKind(h self_) {
    std::shared_ptr<S> sink = std::dynamic_pointer_cast<S>(OutletOrRaise(self_));
    if (!sink)
        throw nb::type_error("the sink is of another kind");
    return sink;
}

// The host's TypeError or OverflowError for what is no integer of 64 bits.
std::size_t OutletCapacityArg(h capacity_) {
    const long long capacity = _PyLongAsLongLong(capacity_);
    // 0 and negative values raise ValueError and 1 is the smallest accepted, so the cast to the
    // unsigned type below cannot wrap.
    if (capacity < 1)
        throw nb::value_error("capacity_: a sink holds at least one record");
    return static_cast<std::size_t>(capacity);
}

// Picks one of the three C++ flushes: None writes the sink's own buffer, a list writes the
// caller's records, and anything else is taken as a single record. They differ on failure: the
// first two keep what was not written, the last does not.
nb::object OutletFlush(h self_, h backlog_) {
    const std::shared_ptr<_LogSinkBase> sink = OutletOrRaise(self_);
    if (backlog_.is_none())
        return nb::cast(sink->Flush());
    // Only lists and their subclasses count as a backlog. A tuple falls through to the
    // single-record case and fails there for want of the record attributes.
    if (PyList_Check(backlog_.ptr())) {
        _LogPacketList records;
        // All elements are converted before the flush begins, so a bad one raises with nothing
        // written.
        for (h rec : nb::list(nb::borrow(backlog_)))
            records.push_back(_RecordArg(rec));
        return nb::cast(sink->Flush(records));
    }
    return nb::cast(sink->Flush(*_RecordArg(backlog_)));
}

std::string OutletColorText(h txt_, _EColorCode color_, h bAddEnd_) {
    // Takes any object through str(), so None is coloured as the word "None".
    const nb::str text(txt_);
    return _LogSinkBase::_ColorText(_PyText(text), color_, _PyTruth(bAddEnd_));
}

// Builds a read-only query from a function on the sink. The pointer from OutletOrRaise lives until
// get returns, which keeps the reference passed to it valid.
template <class F>
_PyAttr OutletQuery(const char* name_, F&& get_) {
    return {name_, _PyProperty([get = std::forward<F>(get_)](h self) { return get(*OutletOrRaise(self)); }, _PyLockSelf)};
}

_PyAttrs SinkBaseAttrs() {
    using S = _LogSinkBase;
    // The _FlushLR entry calls the C++ virtual directly and not _DispatchFlushLR: an override that
    // calls the base method would otherwise be dispatched to itself without end. Every entry that
    // takes an instance passes _PyLockSelf, as a sink has no lock of its own.
    return {
        {"__init__", _PyMethod(
                         "__init__",
                         [](h self, h capacity) { _AttachCpp(self, std::make_shared<S>(OutletCapacityArg(capacity))); },
                         "capacity_"_a = S::kDefaultCapacity, _PyLockSelf)},
        OutletQuery("isValidSink", [](const S& s) { return s.isValidSink(); }),
        OutletQuery("isActiveSink", [](const S& s) { return s.isActiveSink(); }),
        OutletQuery("isHighLightingEnabled", [](const S& s) { return s.isHighLightingEnabled(); }),
        OutletQuery("capacity", [](const S& s) { return s.capacity(); }),
        {"AddLR", _PyMethod("AddLR", [](h self, h logRec) { OutletOrRaise(self)->AddLR(*_RecordArg(logRec)); },
                            "logRec_"_a.none(), _PyLockSelf)},
        {"Flush", _PyMethod("Flush", &OutletFlush, "backlog_"_a.none() = nb::none(), _PyLockSelf)},
        _PyStaticAttr("_ColorText", &OutletColorText, "txt_"_a.none(), "color_"_a, "bAddEnd_"_a.none() = true),
        {"_IsValidSink", _PyMethod("_IsValidSink", [](h self) { return OutletOrRaise(self)->_IsValidSink(); }, _PyLockSelf)},
        _PyHookAttr("_FlushLR", [](h self, h logRec) { return OutletOrRaise(self)->_FlushLR(*_RecordArg(logRec)); },
                    "logRec_"_a.none(), _PyLockSelf),
        _PyHookAttr("_CleanUp", [](h self) { OutletOrRaise(self)->_CleanUp(); }, _PyLockSelf),
    };
}

_PyAttrs ConsoleSinkAttrs() {
    // Replaces the base query of the same name: Python sees None once the sink is cleaned up,
    // where the base version would give a plain bool.
    return {{"__init__", _PyMethod(
                             "__init__",
                             [](h self, h bHLEnabled) {
                                 // The explicit base type matters: OutletOrRaise asks for a
                                 // _LogSinkBase, so the sink has to be attached as one.
                                 _AttachCpp<_LogSinkBase>(self, std::make_shared<_ConsoleSink>(_PyTruth(bHLEnabled)));
                             },
                             "bHLEnabled_"_a.none() = true, _PyLockSelf)},
            {"isHighLightingEnabled",
             _PyProperty([](h self) { return OutletOfKind<_ConsoleSink>(self)->highLighting(); }, _PyLockSelf)}};
}

_PyAttrs FileSinkAttrs() {
    // None is accepted as the logger. Such a sink answers false to isValidSink but true to
    // _IsValidSink, which looks at the capacity alone.
    return {{"__init__", _PyMethod(
                             "__init__",
                             [](h self, h pyLogger) {
                                 _AttachCpp<_LogSinkBase>(self, std::make_shared<_FileSink>(nb::borrow(pyLogger)));
                             },
                             "pyLogger_"_a.none(), _PyLockSelf)}};
}

// The getter is a template argument, so the lambda needs no capture and each property is fixed to
// its member at compile time.
template <nb::object (_TCPSink::*Get)() const>
_PyAttr TcpOutletQuery(const char* name_) {
    return {name_, _PyProperty([](h self) { return (*OutletOfKind<_TCPSink>(self).*Get)(); }, _PyLockSelf)};
}

_PyAttrs TcpSinkAttrs() {
    // _SetSocket turns an argument that carries no _TCPEndpoint into null, which ends the
    // connection held and leaves the sink without one.
    return {{"__init__", _PyMethod(
                             "__init__",
                             [](h self, h terminator) {
                                 _AttachCpp<_LogSinkBase>(self, std::make_shared<_TCPSink>(nb::borrow(terminator)));
                             },
                             "terminator_"_a.none() = nb::none(), _PyLockSelf)},
            TcpOutletQuery<&_TCPSink::_ip>("_ip"),
            TcpOutletQuery<&_TCPSink::_port>("_port"),
            TcpOutletQuery<&_TCPSink::_peerIP>("_peerIP"),
            TcpOutletQuery<&_TCPSink::_peerPort>("_peerPort"),
            {"_SetSocket", _PyMethod(
                               "_SetSocket",
                               [](h self, h socket) { OutletOfKind<_TCPSink>(self)->_SetSocket(_CppOf<_TCPEndpoint>(socket)); },
                               "socket_"_a.none(), _PyLockSelf)}};
}

}  // namespace

// A real packet is returned itself, not as a copy; AddLR makes its own copy when it buffers the
// record.
std::shared_ptr<_LogPacket> _RecordArg(h logRec_) {
    if (std::shared_ptr<_LogPacket> packet = _LogPacketOf(logRec_))
        return packet;
    // The three attributes are read, not called, so on a foreign object they must be properties or
    // plain values. A text that is no string goes through str().
    const nb::str text(logRec_.attr("_recToStr"));
    return std::make_shared<_LogPacket>(_PyText(text),
                                        _MemberOf<_EColorCode>(logRec_.attr("_recColor")),
                                        _MemberOf<_ELRType>(logRec_.attr("_recType")));
}

std::shared_ptr<_LogSinkBase> _LogSinkOf(h obj_) noexcept {
    return _CppOf<_LogSinkBase>(obj_);
}

void _BindRDOutlets(nb::module_& m_) {
    (void)nb::module_::import_(kLogPacketModule);  // the record enumerations cross as its members
    // The base comes first because the other three name it in their bases. They inherit its
    // attributes and add or replace only those in their own lists.
    const nb::object base = _MakePyClass(m_, {.name = "_LogSinkBase", .bases = nb::tuple(), .attrs = SinkBaseAttrs()});
    (void)sinkBaseClass.BindOnce(base);
    const nb::tuple sinkBases = nb::make_tuple(base);
    (void)_MakePyClass(m_, {.name = "_ConsoleSink", .bases = sinkBases, .attrs = ConsoleSinkAttrs()});
    (void)_MakePyClass(m_, {.name = "_FileSink", .bases = sinkBases, .attrs = FileSinkAttrs()});
    (void)_MakePyClass(m_, {.name = "_TCPSink", .bases = sinkBases, .attrs = TcpSinkAttrs()});
}

}  // namespace velmor
