#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace nb = nanobind;

namespace velmor {

namespace {

_PyProcessRef rulesClass;

std::shared_ptr<_FwStartupRules> RulesOf(nb::handle self_) { return _ConfigOf<_FwStartupRules>(self_, "_FwStartupRules"); }

// The package root: this module's directory, one level up for every package between it
// and the root.
std::optional<std::string> FwstartuprulesPackageRoot() {
    const nb::object file = nb::module_::import_(kFwStartupRulesModule).attr("__file__");
    std::filesystem::path dir = std::filesystem::path(_PyStrText(file)).parent_path();
    const std::string_view modPath = kFwStartupRulesModule;
    for (auto levels = std::count(modPath.begin(), modPath.end(), '.'); levels > 1; --levels)
        dir = dir.parent_path();
    return dir.string();
}

void FwstartuprulesInit(nb::handle self_, nb::handle ppass_, nb::handle bReleaseMode_) {
    const std::optional<long long> pass = _PyOwnerPass(ppass_);
    auto rules = std::make_shared<_FwStartupRules>(pass.value_or(0), _PyTruth(bReleaseMode_), FwstartuprulesPackageRoot());
    _AttachFwObject(self_, rules);
    if (!pass)
        _RefuseOwnerPass(*rules);
}

}  // namespace

nb::handle _FwStartupRulesClass() {
    return rulesClass.GetOrImport(kFwStartupRulesModule);
}

std::shared_ptr<_FwStartupRules> _FwStartupRulesOf(nb::handle rules_) noexcept {
    return std::dynamic_pointer_cast<_FwStartupRules>(_CppOf<_AbsSlotsObject>(rules_));
}

void _BindFwStartupRules(nb::module_& m_) {
    using h = nb::handle;
    _PyAttrs attrs = _ProtCarrierAttrs();
    attrs.push_back({"__init__", _PyMethod("__init__", &FwstartuprulesInit, nb::arg("ppass_").none(),
                                           nb::arg("bReleaseMode_").none() = true, _PyLockSelf)});
    attrs.push_back({"isValid", _PyProperty([](h self) { return RulesOf(self)->isValid(); })});
    attrs.push_back({"_isReleaseModeEnabled", _PyProperty([](h self) { return RulesOf(self)->_isReleaseModeEnabled(); })});
    attrs.push_back({"_velmorRootDir", _PyProperty([](h self) { return RulesOf(self)->_velmorRootDir(); })});
    attrs.push_back(_PyHookAttr("_ToString", [](h self) -> nb::object {
        return RulesOf(self)->isValid() ? nb::object(nb::str("")) : nb::none();
    }));
    (void)rulesClass.BindOnce(_MakePyClass(m_, {.name = "_FwStartupRules",
                                                .bases = nb::make_tuple(m_.attr("_ProtAbsSlotsObject")),
                                                .attrs = std::move(attrs)}));
}

}  // namespace velmor
