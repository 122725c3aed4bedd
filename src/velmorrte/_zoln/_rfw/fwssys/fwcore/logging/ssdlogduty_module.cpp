// The module ssdlogduty: the deputy of the logging subsystem.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcssysenvoy_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/ssdlogduty.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/face_py.hpp"

namespace {

namespace nb = nanobind;
using h = nb::handle;

// Gives the bindings below the C++ deputy behind a Python self; the shared pointer keeps it alive
// for the length of the call.
std::shared_ptr<velmor::_SSDeputyLogging> DeputyOf(h self_) {
    return velmor::_ConfigOf<velmor::_SSDeputyLogging>(self_, "_SSDeputyLogging");
}

}  // namespace

// The module holds one Python class, derived from the envoy's class. Its attributes only convert
// arguments and forward to the C++ deputy, so the behaviour stays in _SSDeputyLogging.
VELMOR_MODULE(ssdlogduty, m) {
    using namespace velmor;
    // Lets a caller pass None for the argument, so that a missing scope, command or configuration
    // reaches the C++ side, whose parameters can be empty.
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    (void)_MakePyClass(
        m, {.name = "_SSDeputyLogging",
            .bases = nb::make_tuple(_LcSSysEnvoyClass()),
            .attrs = {{"__init__", _PyMethod(
                                       "__init__",
                                       [](h self, h ppass) {
                                           // An absent pass stays empty for the face, while the
                                           // C++ constructor, which needs a number, gets 0 in its
                                           // place.
                                           const std::optional<long long> pass = _PyOwnerPass(ppass);
                                           _InitLcSSysEnvoyFace(self, pass, std::make_shared<_SSDeputyLogging>(pass.value_or(0)),
                                                                _ESubSysID::eLogging, _ELcScope::ePreIPC);
                                       },
                                       any("ppass_"), _PyLockSelf)},
                      _PyHookAttr("_CleanUpByOwnerRequest", [](h self) { DeputyOf(self)->_SSDeputyLogging::_CleanUpByOwnerRequest(); }),
                      _PyHookAttr(
                          "_ProcDeputyCmd",
                          [](h self, h tgtScope, h dinjCmd, h subsysCfg) {
                              // The qualified name binds the call to this class's own version
                              // instead of going through virtual dispatch.
                              return DeputyOf(self)->_SSDeputyLogging::_ProcDeputyCmd(
                                  _MemberOf<_ELcScope>(tgtScope), _MemberOf<_EDepInjCmd>(dinjCmd),
                                  _FwObjectOf<_FwSSysConfigBase>(subsysCfg));
                          },
                          any("tgtScope_"), any("dinjCmd_"), any("subsysCfg_"), _PyLockSelf)},
            .slots = nb::tuple()});
}
