// The module lcdepdirector: the framework configuration.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/fwconfig.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/face_py.hpp"

namespace {

namespace nb = nanobind;
using h = nb::handle;

constexpr velmor::_ModuleImport kDepDirectorBoundNames[] = {
    {"_ProtAbsSlotsObject", velmor::modpath::basekinds2, "_ProtAbsSlotsObject"},
};

std::shared_ptr<velmor::_FwConfig> DepDirFwConfigOf(h self_) {
    return velmor::_ConfigOf<velmor::_FwConfig>(self_, "_FwConfig");
}

void DepDirFwConfigInit(h self_, h ppass_, h suPolicy_, h fwSOpt_) {
    using namespace velmor;
    const std::optional<long long> pass = _PyOwnerPass(ppass_);
    auto cfg = std::make_shared<_FwConfig>(pass.value_or(0));
    _AttachFwObject(self_, cfg);
    if (!pass) {
        _RefuseOwnerPass(*cfg);
        return;
    }
    cfg->_Setup(_FwStartupRulesOf(suPolicy_), _FwSChoicesImplOf(fwSOpt_));
}

}  // namespace

VELMOR_MODULE(lcdepdirector, m) {
    using namespace velmor;
    _BindModuleImports(m, kDepDirectorBoundNames);
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    _PyAttrs attrs = _ProtCarrierAttrs();
    const _PyAttrs own = {
        {"__init__", _PyMethod("__init__", &DepDirFwConfigInit, any("ppass_"), any("suPolicy_"), any("fwSOpt_"), _PyLockSelf)},
        {"isValid", _PyProperty([](h self) { return DepDirFwConfigOf(self)->isValid(); })},
        {"fwCoreDirPath", _PyProperty([](h self) { return DepDirFwConfigOf(self)->fwCoreDirPath(); })},
        {"fwStartOptions", _PyProperty([](h self) -> nb::object {
             return _FaceOf(DepDirFwConfigOf(self)->fwStartOptions(),
                            nb::module_::import_(kFwSChoicesImplModule).attr("_FwSChoicesImpl"));
         })},
        {"fwStartupSetup", _PyProperty([](h self) -> nb::object {
             return _FaceOf(DepDirFwConfigOf(self)->fwStartupSetup(), _FwStartupSetupClass());
         })},
        _PyHookAttr("_ToString", [](h self) { return DepDirFwConfigOf(self)->_ToStringOpt(); }),
        _PyHookAttr("_CleanUpByOwnerRequest", [](h self) { DepDirFwConfigOf(self)->_FwConfig::_CleanUpByOwnerRequest(); })};
    attrs.insert(attrs.end(), own.begin(), own.end());
    (void)_MakePyClass(m, {.name = "_FwConfig", .bases = nb::make_tuple(m.attr("_ProtAbsSlotsObject")), .attrs = std::move(attrs)});
}
