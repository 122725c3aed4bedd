// _XTaskError over a task's error value and _XTskXcp, the raisable task exception,
// over the exceptions subsystem's task-exception wrapper.
#include "velmorrte/_zolng/_rfwg/gbindac_py.hpp"

#include "velmorrte/_zolng/_rfwg/gbindfaces_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception_py.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/exceptions.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using XterrH = nb::handle;

// Mangled private names again: the first holds the task error as it was passed in, the second the
// wrapper built around the task exception.
constexpr const char* kXterrSlot = "_XTaskError__te";
constexpr const char* kXtxcpAttr = "_XTskXcp__bxcp";

// Needed by XterrInit, whose super call starts from this class; _XTskXcp calls its interface's
// initialiser directly and so keeps no reference to its own class.
_PyProcessRef xterrClass;
_PyProcessRef xtxcpIface;

// A property of iface_ forwarding to the attribute fwName_ of what slot_ holds.
_PyAttr XterrForward(XterrH iface_, const char* name_, const char* slot_, const char* fwName_) {
    // The getter holds the two pointers by value and reads the attribute anew at each access, so a
    // change in the held object shows at once.
    return _GbindProp(iface_, name_,
                      [slot_, fwName_](XterrH self) -> nb::object { return _GbindSlot(self, slot_).attr(fwName_); });
}

void XterrInit(XterrH self_, XterrH te_) {
    (void)_PySuper(xterrClass.Get(), self_).attr("__init__")();
    // Written after the base initialiser: if that raises, the slot stays unset.
    _GbindSetSlot(self_, kXterrSlot, te_);
}

// The exception base is given nothing: the text comes from the wrapped task exception.
void XtxcpInit(XterrH self_, XterrH xcp_) {
    (void)_GbindApiClassIn(xtxcpIface, "ITaskException").attr("__init__")(self_);
    // The argument is not stored itself but handed to the wrapper class, and the new wrapper is
    // kept. The getters below therefore ask the wrapper, and an error from its constructor leaves
    // this one too.
    _GbindSetSlot(self_, kXtxcpAttr, _XTaskXcpBaseClass()(xcp_));
}

}  // namespace

void _BindXTaskObjects(nb::module_& m_) {
    // The public names map to underscored ones on the task error: errorCode, for example, reads
    // _errorCode. The exception's properties further down use the same name on both sides, because
    // the wrapper answers to it.
    const nb::object terrIface = _GbindApiClass("ITaskError");
    (void)xterrClass.BindOnce(_MakePyClass(
        m_, {.name = "_XTaskError",
             .bases = nb::make_tuple(terrIface),
             .attrs = {{"__init__", _PyMethod("__init__", &XterrInit, _PyAnyArg("te_"))},
                       {"__str__", _PyMethod("__str__", [](XterrH self) -> nb::object { return nb::str(_GbindSlot(self, kXterrSlot)); })},
                       XterrForward(terrIface, "isFatalError", kXterrSlot, "_isFatalError"),
                       XterrForward(terrIface, "uniqueID", kXterrSlot, "_uniqueID"),
                       XterrForward(terrIface, "message", kXterrSlot, "_message"),
                       XterrForward(terrIface, "errorCode", kXterrSlot, "_errorCode")},
             .slots = nb::make_tuple(kXterrSlot)}));

    // isDieException is registered as a method override, like CleanUp, and not through
    // XterrForward; it reads _isDieXcp of the wrapper. As CleanUp leaves the attribute alone, the
    // queries and the text still answer after it was called.
    const nb::object xcpIface = _GbindApiClass("ITaskException");
    (void)_MakePyException(
        m_, {.name = "_XTskXcp",
             .bases = nb::make_tuple(xcpIface),
             .attrs = {{"__init__", _PyMethod("__init__", &XtxcpInit, _PyAnyArg("xcp_"))},
                       {"__str__", _PyMethod("__str__", [](XterrH self) -> nb::object { return nb::str(_GbindSlot(self, kXtxcpAttr)); })},
                       _GbindOverrideMethod("isDieException",
                                            [](XterrH self) -> nb::object { return _GbindSlot(self, kXtxcpAttr).attr("_isDieXcp"); }),
                       XterrForward(xcpIface, "uniqueID", kXtxcpAttr, "uniqueID"),
                       XterrForward(xcpIface, "message", kXtxcpAttr, "message"),
                       XterrForward(xcpIface, "errorCode", kXtxcpAttr, "errorCode"),
                       XterrForward(xcpIface, "callstack", kXtxcpAttr, "callstack"),
                       XterrForward(xcpIface, "traceback", kXtxcpAttr, "traceback"),
                       // Releases nothing: the wrapped objects live as long as the exception.
                       _GbindOverrideMethod("CleanUp", [](XterrH) {})}});
}

}  // namespace velmor
