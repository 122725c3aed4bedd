#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

_PyProcessRef setupClass;

constexpr _ModuleImport kFwstartupsetupBoundNames[] = {
    {"vlogapi", modpath::vlogapi},
    {"_ELogLevel", modpath::logconsts, "_ELogLevel"},
    {"_FwSChoicesImpl", modpath::fwschoicesimpl, "_FwSChoicesImpl"},
    {"_FwStartupRules", modpath::fwstartuprules, "_FwStartupRules"},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_ProtAbsSlotsObject", modpath::basekinds2, "_ProtAbsSlotsObject"},
};

std::shared_ptr<_FwStartupSetup> SetupOf(nb::handle self_) { return _ConfigOf<_FwStartupSetup>(self_, "_FwStartupSetup"); }

void FwstartupsetupInit(nb::handle self_, nb::handle ppass_, nb::handle fwStartupRules_, nb::handle fwSOpt_) {
    const std::optional<long long> pass = _PyOwnerPass(ppass_);
    auto setup = std::make_shared<_FwStartupSetup>(pass.value_or(0));
    _AttachFwObject(self_, setup);  // first: a rejected set-up releases through the face's own hooks
    if (!pass) {
        _RefuseOwnerPass(*setup);
        return;
    }
    (void)setup->_Setup(_FwStartupRulesOf(fwStartupRules_), _FwSChoicesImplOf(fwSOpt_));
}

template <class F>
_PyAttr SetupProperty(const char* name_, F&& f_) {
    return {name_, _PyProperty([f = std::forward<F>(f_)](nb::handle self) { return f(*SetupOf(self)); })};
}

}  // namespace

nb::handle _FwStartupSetupClass() {
    return setupClass.GetOrImport(kFwStartupSetupModule);
}

std::shared_ptr<_FwStartupSetup> _FwStartupSetupOf(nb::handle setup_) noexcept {
    return std::dynamic_pointer_cast<_FwStartupSetup>(_CppOf<_AbsSlotsObject>(setup_));
}

void _BindFwStartupSetup(nb::module_& m_) {
    using h = nb::handle;
    using S = _FwStartupSetup;
    _BindModuleImports(m_, kFwstartupsetupBoundNames);
    _PyAttrs attrs = _ProtCarrierAttrs();
    const _PyAttrs own = {
        {"__init__", _PyMethod("__init__", &FwstartupsetupInit, nb::arg("ppass_").none(), nb::arg("fwStartupRules_").none(),
                               nb::arg("fwSOpt_").none(), _PyLockSelf)},
        SetupProperty("_isValid", [](const S& s) { return s._isValid(); }),
        SetupProperty("_isReleaseModeEnabled", [](const S& s) { return s._isReleaseModeEnabled(); }),
        SetupProperty("_isSilentFwLogLevel", [](const S& s) { return s._isSilentFwLogLevel(); }),
        SetupProperty("_isLogTimestampEnabled", [](const S& s) { return s._isLogTimestampEnabled(); }),
        SetupProperty("_isLogHighlightingEnabled", [](const S& s) { return s._isLogHighlightingEnabled(); }),
        SetupProperty("_isLogCallstackEnabled", [](const S& s) { return s._isLogCallstackEnabled(); }),
        SetupProperty("_isUserSuppressFwWarningsEnabled", [](const S& s) { return s._isUserSuppressFwWarningsEnabled(); }),
        SetupProperty("_userLogLevel", [](const S& s) { return s._userLogLevel(); }),
        SetupProperty("_fwLogLevel", [](const S& s) { return s._fwLogLevel(); }),
        _PyHookAttr("_ToString", [](h self) -> nb::object { return SetupOf(self)->_isValid() ? nb::object(nb::str("")) : nb::none(); }),
        _PyHookAttr("_CleanUpByOwnerRequest", [](h self) { SetupOf(self)->_CleanUpByOwnerRequest(); }),
    };
    attrs.insert(attrs.end(), own.begin(), own.end());
    (void)setupClass.BindOnce(_MakePyClass(m_, {.name = "_FwStartupSetup",
                                                .bases = nb::make_tuple(m_.attr("_ProtAbsSlotsObject")),
                                                .attrs = std::move(attrs)}));
}

}  // namespace velmor
