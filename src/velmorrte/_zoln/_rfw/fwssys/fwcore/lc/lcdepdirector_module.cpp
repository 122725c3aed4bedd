// The module lcdepdirector: the framework configuration and the dependency manager.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/fwconfig.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdepdirector_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace {

namespace nb = nanobind;
using h = nb::handle;

// Puts two host classes, _FwConfig and _LcDepManager, over their C++ objects. Each __init__ makes
// the C++ object, attaches it to the face and only then refuses a bad owner pass or runs _Setup;
// properties and hooks fetch the attached object back from self and turn its answer into a host
// value. The module body builds each class from the carrier attributes followed by its own. The
// manager's members take _PyLockSelf, its two hooks excepted, while _FwConfig has it on __init__
// alone.
constexpr velmor::_ModuleImport kDepDirectorBoundNames[] = {
    {"_ProtAbsSlotsObject", velmor::modpath::basekinds2, "_ProtAbsSlotsObject"},
};

// The shared reference returned keeps the object alive until the caller's expression ends, even if
// the face lets go of it meanwhile.
std::shared_ptr<velmor::_FwConfig> DepDirFwConfigOf(h self_) {
    return velmor::_ConfigOf<velmor::_FwConfig>(self_, "_FwConfig");
}

void DepDirFwConfigInit(h self_, h ppass_, h suPolicy_, h fwSOpt_) {
    using namespace velmor;
    const std::optional<long long> pass = _PyOwnerPass(ppass_);
    // The 0 only fills the constructor's argument when there is no pass; such an object is refused
    // below and never reaches _Setup.
    auto cfg = std::make_shared<_FwConfig>(pass.value_or(0));
    _AttachFwObject(self_, cfg);
    if (!pass) {
        _RefuseOwnerPass(*cfg);
        return;
    }
    // Both host arguments are converted before _Setup starts, so an exception from a conversion
    // leaves the object attached but not set up.
    cfg->_Setup(_FwStartupRulesOf(suPolicy_), _FwSChoicesImplOf(fwSOpt_));
}

std::shared_ptr<velmor::_LcDepManager> DepDirManagerOf(h self_) {
    return velmor::_ConfigOf<velmor::_LcDepManager>(self_, "_LcDepManager");
}

// The face is the manager's before the construction runs: a refusal's clean-up runs
// the hook of the instance's own class.
void DepDirManagerInit(h self_, h ppass_, h suPolicy_, h lcWarden_, h startOptions_) {
    using namespace velmor;
    const std::optional<long long> pass = _PyOwnerPass(ppass_);
    auto mgr = std::make_shared<_LcDepManager>(pass.value_or(0));
    _AttachFwObject(self_, mgr);
    if (!pass) {
        _RefuseOwnerPass(*mgr);
        return;
    }
    // _LcDepArgsOfPy refuses nothing itself: a wrong argument comes out as a null policy or as
    // bIsLcWarden false, for _Setup to judge. The start options are only wrapped here and are
    // built when _Setup calls for them.
    mgr->_Setup(_LcDepArgsOfPy(suPolicy_, lcWarden_, startOptions_));
}

// A plain integer equal to the current scope's value re-enters nothing, as the member
// would; with a flag it is no scope.
nb::object DepDirUpdateLcScope(h self_, h tgtScope_, h bForceReinject_, h bFinalize_) {
    using namespace velmor;
    const std::shared_ptr<_LcDepManager> mgr = DepDirManagerOf(self_);
    const std::optional<_ELcScope> tgt = _MemberOf<_ELcScope>(tgtScope_);
    const bool bReinject = _PyTruth(bForceReinject_);
    const bool bFinalize = _PyTruth(bFinalize_);
    const std::optional<_ELcScope> cur = mgr->lcScope();
    // The exact type check keeps out bool and other int subclasses. With a current scope of value
    // 2, a plain 2 without flags answers eContinueOrOK at once; 2 with bForceReinject_ goes on to
    // the manager as no scope. Without a current scope the shortcut is skipped as well.
    if (!tgt && cur && !bReinject && !bFinalize && PyLong_CheckExact(tgtScope_.ptr()) &&
        _PyEquals(tgtScope_, nb::int_(static_cast<int>(*cur))))
        return nb::cast(_EExecutionCmdID::eContinueOrOK);
    return nb::cast(mgr->UpdateLcScope(tgt, bReinject, bFinalize));
}

}  // namespace

VELMOR_MODULE(lcdepdirector, m) {
    using namespace velmor;
    // Must come first: both classes below read their base from the module as _ProtAbsSlotsObject.
    _BindModuleImports(m, kDepDirectorBoundNames);
    // Lets None through to the C++ functions, which judge it themselves, instead of having the
    // argument matching turn it away.
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    _PyAttrs attrs = _ProtCarrierAttrs();
    // The two faces' classes are imported when a property is read, not while this module loads.
    // The clean-up hook names _FwConfig in its call, which bypasses virtual dispatch and runs
    // exactly that class's step.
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

    // The first list was moved into _FwConfig, so the manager starts from a fresh one.
    _PyAttrs mgrAttrs = _ProtCarrierAttrs();
    // fwConfig captures the module as a bare handle, so class and module do not keep each other
    // alive through the closure. _ToString passes the name of the face's own class, so a host
    // subclass appears under its own name.
    const _PyAttrs mgrOwn = {
        {"__init__", _PyMethod("__init__", &DepDirManagerInit, any("ppass_"), any("suPolicy_"), any("lcWarden_"),
                               any("startOptions_"), _PyLockSelf)},
        {"lcScope", _PyProperty([](h self) { return DepDirManagerOf(self)->lcScope(); }, _PyLockSelf)},
        {"fwConfig", _PyProperty([m = nb::handle(m)](h self) -> nb::object {
             return _FaceOf(DepDirManagerOf(self)->fwConfig(), m.attr("_FwConfig"));
         }, _PyLockSelf)},
        {"subsystemConfigSupervisor", _PyProperty([](h self) -> nb::object {
             return _FaceOf(DepDirManagerOf(self)->subsystemConfigSupervisor(),
                            nb::module_::import_(kFwSSysSetupModule).attr("_SSConfigSupervisor"));
         }, _PyLockSelf)},
        {"UpdateLcScope", _PyMethod("UpdateLcScope", &DepDirUpdateLcScope, any("tgtScope_"),
                                    nb::arg("bForceReinject_").none() = false, nb::arg("bFinalize_").none() = false,
                                    _PyLockSelf)},
        _PyHookAttr("_ToString", [](h self) { return DepDirManagerOf(self)->_ToStringAs(_FaceClassName(self)); }),
        _PyHookAttr("_CleanUpByOwnerRequest",
                    [](h self) { DepDirManagerOf(self)->_LcDepManager::_CleanUpByOwnerRequest(); })};
    mgrAttrs.insert(mgrAttrs.end(), mgrOwn.begin(), mgrOwn.end());
    (void)_MakePyClass(m, {.name = "_LcDepManager", .bases = nb::make_tuple(m.attr("_ProtAbsSlotsObject")),
                           .attrs = std::move(mgrAttrs)});
}
