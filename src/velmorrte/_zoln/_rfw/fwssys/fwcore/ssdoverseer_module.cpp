// The module ssdoverseer: the deputy supervisor with its scope-transition ids.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcssysenvoy_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ssdoverseer.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace {

namespace nb = nanobind;
using h = nb::handle;

std::shared_ptr<velmor::_SSDeputySupervisor> OverseerOf(h self_) {
    return velmor::_ConfigOf<velmor::_SSDeputySupervisor>(self_, "_SSDeputySupervisor");
}

// A scope that is no _ELcScope member steps nowhere: the call answers False.
nb::object OverseerSwitch(h self_, h tgtScope_, h srcScope_, h bForceReinject_, h bFinalize_) {
    using namespace velmor;
    const auto tgt = _MemberOf<_ELcScope>(tgtScope_);
    const auto src = _MemberOf<_ELcScope>(srcScope_);
    if (!tgt || !src)
        return nb::bool_(false);
    return nb::bool_(OverseerOf(self_)->SwitchLcScope(*tgt, *src, _PyTruth(bForceReinject_), _PyTruth(bFinalize_)));
}

}  // namespace

VELMOR_MODULE(ssdoverseer, m) {
    using namespace velmor;
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    const h cls = _MakePyClass(
        m, {.name = "_SSDeputySupervisor",
            .bases = nb::make_tuple(_LcSSysEnvoyClass()),
            .attrs = {{"__init__", _PyMethod(
                                       "__init__",
                                       [](h self, h ppass, h ssysCfgSupv) {
                                           const std::optional<long long> pass = _PyOwnerPass(ppass);
                                           auto supv = std::make_shared<_SSDeputySupervisor>(pass.value_or(0));
                                           _AttachFwObject(self, supv);
                                           if (!pass) {
                                               _RefuseOwnerPass(*supv);
                                               return;
                                           }
                                           supv->_Setup(_FwObjectOf<_SSConfigSupervisor>(ssysCfgSupv), {});
                                       },
                                       any("ppass_"), any("ssysCfgSupv_"), _PyLockSelf)},
                      {"numSubsystems", _PyProperty([](h self) { return OverseerOf(self)->numSubsystems(); })},
                      {"SwitchLcScope", _PyMethod("SwitchLcScope", &OverseerSwitch, any("tgtScope_"), any("srcScope_"),
                                                  nb::arg("bForceReinject_").none() = false,
                                                  nb::arg("bFinalize_").none() = false, _PyLockSelf)},
                      _PyHookAttr("_CleanUpByOwnerRequest",
                                  [](h self) { OverseerOf(self)->_SSDeputySupervisor::_CleanUpByOwnerRequest(); })},
            .slots = nb::tuple()});
    nb::setattr(cls, "_ESingleScopeTransID",
                _BindPyEnum<_ESingleScopeTransID>(m, {.name = "_ESingleScopeTransID",
                                                      .base = _FwIntEnumClass(),
                                                      .members = _EnumTable<_ESingleScopeTransID>::entries,
                                                      .unique = true,
                                                      .qualname = "_SSDeputySupervisor._ESingleScopeTransID"}));
}
