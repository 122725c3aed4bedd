// The coordinator's Python class: a plain class whose instances carry the C++
// coordinator; its gate operations block, detached, on the calling thread.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcstopc_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcstopc.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl_py.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

std::shared_ptr<_LcStopCoordinator> StopcOf(nb::handle self_) {
    std::shared_ptr<_LcStopCoordinator> c = _CppOf<_LcStopCoordinator>(self_);
    if (!c)
        throw nb::type_error("_LcStopCoordinator: the object was never initialised");
    return c;
}

// A monitor it cannot coordinate would fail at its first gate: refused at once.
void StopcInit(nb::handle self_, nb::handle lcMon_) {
    std::shared_ptr<_LcMonitorImpl> mon = _LcMonitorImplOf(lcMon_);
    if (!mon)
        throw nb::type_error("_LcStopCoordinator: lcMon_ must be an _LcMonitorImpl");
    _AttachCpp(self_, std::make_shared<_LcStopCoordinator>(std::move(mon)));
}

template <void (_LcStopCoordinator::*Gate)()>
_PyAttr StopcGate(const char* name_) {
    return {name_, _PyMethod(name_, [](nb::handle self) { ((*StopcOf(self)).*Gate)(); })};
}

}  // namespace

void _BindLcStopCoordinator(nb::module_& m_) {
    _PyAttrs attrs = {
        {"__init__", _PyMethod("__init__", &StopcInit, nb::arg("lcMon_").none())},
        StopcGate<&_LcStopCoordinator::_ExecuteCoordinatedCeasingGate>("_ExecuteCoordinatedCeasingGate"),
        StopcGate<&_LcStopCoordinator::_ExecuteCoordinatedPreShutdownGate>("_ExecuteCoordinatedPreShutdownGate"),
        StopcGate<&_LcStopCoordinator::_ExecuteCoordinatedShutdownGate>("_ExecuteCoordinatedShutdownGate"),
    };
    (void)_MakePyClass(m_, {.name = "_LcStopCoordinator", .bases = nb::tuple(), .attrs = std::move(attrs)});
}

}  // namespace velmor
