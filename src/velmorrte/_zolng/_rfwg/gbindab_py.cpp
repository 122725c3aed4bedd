// _RteConfig: each answer is the configuration's own at the moment it is read, so older
// views follow later configuration requests.
#include "velmorrte/_zolng/_rfwg/gbindab_py.hpp"

#include "velmorrte/_zolng/_rfwg/gbindfaces_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using RtecfgH = nb::handle;

// The private attribute __i of _RteConfig, spelled as Python mangles it inside the class. It is
// the view's one declared slot: RtecfgInit writes it, and __str__ and the getters made from the
// table read it.
constexpr const char* kRtecfgSlot = "_RteConfig__i";

// One property of the view: name is what the caller reads, setupName the attribute then asked of
// the held instance. Reading isAutoStopEnabled, for example, returns the instance's
// _isAutoStopEnabled unchanged.
struct RtecfgQuery {
    const char* name;
    const char* setupName;
};

constexpr RtecfgQuery kRtecfgQueries[] = {
    {"isValid", "_isValid"},
    {"isAutoStopEnabled", "_isAutoStopEnabled"},
    {"isForcedAutoStopEnabled", "_isForcedAutoStopEnabled"},
    {"isTerminalModeEnabled", "_isTerminalModeEnabled"},
    {"isSubSystemMessagingDisabled", "_isSubSystemMessagingDisabled"},
    {"isSubSystemMultiProcessingDisabled", "_isSubSystemMultiProcessingDisabled"},
    {"isExceptionTrackingOfChildProcessesDisabled", "_isExceptionTrackingOfChildProcessesDisabled"},
    {"isLogRDConsoleSinkDisabled", "_isLogRDConsoleSinkDisabled"},
    {"isLogRDFileSinkEnabled", "_isLogRDFileSinkEnabled"},
    {"isLogRDTcpSinkEnabled", "_isLogRDTcpSinkEnabled"},
};

// Bound by the first construction of a view, not by _BindRteConfig, which itself never asks for
// fwrtesetup.
_PyProcessRef rtecfgSetupClass;
_PyProcessRef rtecfgIface;

// Never frozen by a view: the instance is asked for without the freeze flag.
void RtecfgInit(RtecfgH self_) {
    (void)_GbindApiClassIn(rtecfgIface, "IRteConfig").attr("__init__")(self_);
    const RtecfgH setup = rtecfgSetupClass.GetOrBind([] { return nb::module_::import_(modpath::fwrtesetup).attr("_FwRteSetup"); });
    // Only the instance is kept, none of its answers; a failure here or above raises out of the
    // constructor with the slot unwritten.
    _GbindSetSlot(self_, kRtecfgSlot, setup.attr("_GetInstance")());
}

}  // namespace

void _BindRteConfig(nb::module_& m_) {
    const nb::object iface = _GbindApiClass("IRteConfig");
    _PyAttrs attrs = {{"__init__", _PyMethod("__init__", &RtecfgInit)},
                      {"__str__", _PyMethod("__str__", [](RtecfgH self) -> nb::object { return nb::str(_GbindSlot(self, kRtecfgSlot)); })}};
    for (const RtecfgQuery& q : kRtecfgQueries) {
        // The getter outlives this loop, so it captures the pointer by value; the text is a
        // literal and stays valid.
        const char* setupName = q.setupName;
        attrs.push_back(_GbindProp(iface, q.name, [setupName](RtecfgH self) -> nb::object {
            return _GbindSlot(self, kRtecfgSlot).attr(setupName);
        }));
    }
    (void)_MakePyClass(m_, {.name = "_RteConfig", .bases = nb::make_tuple(iface), .attrs = attrs, .slots = nb::make_tuple(kRtecfgSlot)});
}

}  // namespace velmor
