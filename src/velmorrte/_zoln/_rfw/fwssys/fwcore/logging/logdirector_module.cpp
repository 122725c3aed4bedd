// The module logdirector: the one log manager, as _LogDirector(_FwFaultRp,
// _AbsLogDirector). Instances carry the C++ log director, whose state is its own
// (atomic, or behind its own locks), so no operation here locks the face.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/alogdirector_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_code_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace {

namespace nb = nanobind;
using h = nb::handle;
using namespace velmor;

// The Python class _LogDirector, bound once at module load. GetInstance() and MakeFace() both
// build their faces from it.
_PyProcessRef directorClass;

// Hands out shared ownership, so the director outlives the call even if its Python face is dropped
// meanwhile.
std::shared_ptr<_LogDirector> DirectorOf(h self_) {
    return _FwObjectOrRaise<_LogDirector>(self_, "_LogDirector");
}

// None, or anything that is no start-up configuration, fails the construction's check.
std::optional<_LogDirectorStartup> StartupOf(h startupCfg_) {
    const std::shared_ptr<_FwStartupSetup> setup = _FwStartupSetupOf(startupCfg_);
    return setup ? std::optional(_LogDirectorStartupOf(*setup)) : std::nullopt;
}

// The parameters arrive in the order in which the "_AddLog" hook below declares its arguments;
// change both together, or values land in the wrong field of the request.
nb::object AddLog(h self_, h logType_, h msg_, h errCode_, h sysOpXcp_, h xcpTraceback_, h unhVmoBaseXcp_,
                  h logApiOpOption_) {
    // Python values are turned into C++ ones before the director is looked up, so the request
    // holds no borrowed handles.
    const _AddLogRequest request{.msg = _LogValueOf(msg_),
                                 .errCode = _LogCodeOf(errCode_),
                                 .sysOpXcp = _LogValueOf(sysOpXcp_),
                                 .xcpTraceback = _LogValueOf(xcpTraceback_),
                                 .unhVmoBaseXcp = _LogValueOf(unhVmoBaseXcp_),
                                 .logApiOpOption = _MemberOf<_ELogApiOperationOption>(logApiOpOption_)};
    // The log type travels beside the request, as the optional that _MemberOf() yields, so judging
    // a missing type is left to _AddLogOf().
    return _PyObjectOf(DirectorOf(self_)->_AddLogOf(_MemberOf<_ELogType>(logType_), request));
}

// Both arguments default to None in Python, so a plain _GetInstance() reaches the director with an
// empty start-up configuration.
nb::object GetInstance(h lcpxy_, h startupCfg_) {
    return _FaceOf(_LogDirector::_GetInstance(_LcDelegateOfPy(lcpxy_), StartupOf(startupCfg_)), directorClass.Get());
}

// Registered with _SetLogDirectorFaceMaker() so that C++ code holding only the abstract director
// can get a Python object for it. A director of another kind, or a call before the class is bound,
// gives None.
nb::object MakeFace(const std::shared_ptr<_AbsLogDirector>& director_) {
    const nb::handle cls = directorClass.Get();
    const auto director = std::dynamic_pointer_cast<_LogDirector>(director_);
    return director && cls.is_valid() ? _FaceOf(director, cls) : nb::none();
}

// Builds a read-only property from a function on the C++ director. The shared pointer from
// DirectorOf() lives until f has returned, so f may use its reference freely but must return a
// value and not a reference into the director.
template <class F>
_PyAttr DirectorProperty(const char* name_, F&& f_) {
    return {name_, _PyProperty([f = std::forward<F>(f_)](h self) { return f(*DirectorOf(self)); })};
}

}  // namespace

VELMOR_MODULE(logdirector, m) {
    // Marks an argument that must be passed but may be None; the next helper marks one that may
    // also be left out and then is None.
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    // Both base classes are fetched before the new class is made, as they go into its bases tuple.
    // If either import fails, this module fails to load.
    const nb::object faultRp = nb::module_::import_(modpath::fwfaultrp).attr("_FwFaultRp");
    const nb::object absDirector = nb::module_::import_(modpath::alogdirector).attr("_AbsLogDirector");
    (void)directorClass.BindOnce(_MakePyClass(
        m, {.name = "_LogDirector",
            .bases = nb::make_tuple(faultRp, absDirector),
            .attrs = {{"__init__", _PyMethod(
                                       "__init__",
                                       [](h self, h lcpxy, h startupCfg) {
                                           // The director is created first and attached after, so
                                           // a construction that throws leaves self without one.
                                           // _PyLockSelf applies to __init__ alone here; the other
                                           // methods rely on the director's own synchronisation.
                                           _AttachFwObject(self, _LogDirector::_Create(_LcDelegateOfPy(lcpxy), StartupOf(startupCfg)));
                                       },
                                       any("lcpxy_"), any("startupCfg_"), _PyLockSelf)},
                      _PyHookAttr("_AddLog", &AddLog, any("logType_"), optional("msg_"), optional("errCode_"),
                                  optional("sysOpXcp_"), optional("xcpTraceback_"), optional("unhVmoBaseXcp_"),
                                  optional("logApiOpOption_")),
                      {"_GetCurrentXTaskError", _PyMethod("_GetCurrentXTaskError", [](h self) {
                           return _PyObjectOf(DirectorOf(self)->_GetCurrentXTaskError());
                       })},
                      {"_GetCurrentXTaskErrorEntry", _PyMethod(
                                                         "_GetCurrentXTaskErrorEntry",
                                                         [](h self, h uid) {
                                                             // The id is passed on as a general log value, with
                                                             // no check of its type here.
                                                             return _PyObjectOf(DirectorOf(self)->_GetCurrentXTaskErrorEntry(_LogValueOf(uid)));
                                                         },
                                                         any("xuErrUniqueID_"))},
                      {"_ClearCurrentXTaskError",
                       _PyMethod("_ClearCurrentXTaskError", [](h self) { return DirectorOf(self)->_ClearCurrentXTaskError(); })},
                      DirectorProperty("isValid", [](const _LogDirector& d) { return d.isValid(); }),
                      DirectorProperty("_isReleaseModeEnabled", [](const _LogDirector& d) { return d._isReleaseModeEnabled(); }),
                      {"_PrintSummary", _PyMethod(
                                            "_PrintSummary", [](h self, h lcCall) { DirectorOf(self)->_PrintSummary(_PyTruth(lcCall)); },
                                            nb::arg("bLcCall_").none() = false)},
                      _PyStaticAttr("_GetInstance", &GetInstance, optional("lcpxy_"), optional("startupCfg_")),
                      _PyStaticAttr(
                          "_ClsDepInjection",
                          [](h dinjCmd) {
                              // A value that is no member of the enum counts as eDontCare instead
                              // of raising. The _ToString and _CleanUp hooks that follow name
                              // _LogDirector:: explicitly, which bypasses virtual dispatch: a
                              // Python call runs this class's own body and cannot be sent back to
                              // an override.
                              _LogDirector::_ClsDepInjection(_MemberOf<_EDepInjCmd>(dinjCmd).value_or(_EDepInjCmd::eDontCare));
                          },
                          any("dinjCmd_")),
                      _PyHookAttr("_ToString", [](h self) { return DirectorOf(self)->_LogDirector::_ToString(); }),
                      _PyHookAttr("_CleanUp", [](h self) { DirectorOf(self)->_LogDirector::_CleanUp(); }),
                      {"_ClearLogHistory", _PyMethod("_ClearLogHistory", [](h self) { DirectorOf(self)->_ClearLogHistory(); })}},
            .slots = nb::tuple()}));
    // Comes after the class is bound, so that MakeFace() finds a valid class from its first call
    // on.
    _SetLogDirectorFaceMaker(&MakeFace);
}
