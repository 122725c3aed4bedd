/*
 * Builds the Python classes over the C++ subsystem configurations and the log header format. A
 * constructor makes the C++ object, attaches it to the Python self and then sets it up, and later
 * property reads and hooks reach that same object through _ConfigOf. Where a property hands out
 * another framework object, _FaceOf wraps it with a Python class. The bind functions share their
 * finished classes through the class references below, so the base has to be bound before the
 * three configuration classes that derive from it.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

VELMOR_PY_ENUM_CASTER(velmor::_ELoggingConfigEntityID)
VELMOR_PY_ENUM_CASTER(velmor::_EIpcConfigEntityID)

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

// BindBase and BindFormat read _ProtAbsSlotsObject back from the module as their Python base, so
// its entry here has to stay and the imports have to run before them.
constexpr _ModuleImport kFwssyssetupBoundNames[] = {
    {"auto", "enum", "auto"},
    {"unique", "enum", "unique"},
    {"vlogapi", modpath::vlogapi},
    {"_FwStartupSetup", modpath::fwstartupsetup, "_FwStartupSetup"},
    {"_FwStartupRules", modpath::fwstartuprules, "_FwStartupRules"},
    {"_FwIntEnum", modpath::basekinds, "_FwIntEnum"},
    {"_ESubSysID", modpath::basekinds, "_ESubSysID"},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_ProtAbsSlotsObject", modpath::basekinds2, "_ProtAbsSlotsObject"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
};

// Each reference is filled by BindOnce in its own bind function. Only baseClass is needed while
// other classes are being bound; the other four are read when a property, method or creator runs,
// which is why their binding order does not matter to the lookups.
_PyProcessRef baseClass;
_PyProcessRef formatClass;
_PyProcessRef loggingClass;
_PyProcessRef supervisorClass;
_PyProcessRef ipcClass;

// A configuration's face built over the carried object, which fill_ sets up after it
// is attached: a rejected set-up then releases through the face's own hooks.
template <class T, class Fill>
void InitConfig(h self_, h ppass_, Fill&& fill_) {
    // Without a usable pass the object is still made, with 0 in its place, because the refusal
    // below needs an attached object to act on.
    const std::optional<long long> pass = _PyOwnerPass(ppass_);
    auto config = std::make_shared<T>(pass.value_or(0));
    _AttachFwObject(self_, config);
    // On a refused pass fill_ does not run, so the configuration never receives a subsystem id and
    // isValid stays false.
    if (!pass) {
        _RefuseOwnerPass(*config);
        return;
    }
    fill_(*config);
}

// Picks the Python class by the dynamic type of the configuration. The three tested classes are
// siblings, so their order is free, but the base has to come last because it fits all of them. A
// null pointer fails each cast and reaches _FaceOf with the base class.
nb::object FaceOfConfig(const std::shared_ptr<_FwSSysConfigBase>& config_) {
    if (std::dynamic_pointer_cast<_SSConfigLogging>(config_))
        return _FaceOf(config_, loggingClass.Get());
    if (std::dynamic_pointer_cast<_SSConfigIPC>(config_))
        return _FaceOf(config_, ipcClass.Get());
    if (std::dynamic_pointer_cast<_SSConfigSupervisor>(config_))
        return _FaceOf(config_, supervisorClass.Get());
    return _FaceOf(config_, baseClass.Get());
}

// Makes a read-only property that calls f_ on the C++ object behind self. The getter keeps
// className_ as a bare pointer, so the text has to outlive the class; the callers here pass the
// constexpr names. The pointer returned by _ConfigOf lives until f has returned, which keeps the
// object alive during the read.
template <class T, class F>
_PyAttr ConfigProperty(const char* name_, const char* className_, F&& f_) {
    return {name_, _PyProperty([className_, f = std::forward<F>(f_)](h self) { return f(*_ConfigOf<T>(self, className_)); })};
}

// Puts the carrier attributes ahead of the class's own. Only the two classes directly under
// _ProtAbsSlotsObject go through here; the logging, supervisor and IPC classes have the bound base
// as their Python base instead.
_PyAttrs WithCarrier(_PyAttrs own_) {
    _PyAttrs attrs = _ProtCarrierAttrs();
    attrs.insert(attrs.end(), std::make_move_iterator(own_.begin()), std::make_move_iterator(own_.end()));
    return attrs;
}

// ---- _FwSSysConfigBase

constexpr const char* kBaseName = "_FwSSysConfigBase";

// Serves both the base and the logging class. Python gets None for an invalid configuration, where
// the C++ text form gives an empty string, so validity is tested here. The class name is taken
// from the Python object and not from _ClassName().
nb::object BaseToString(h self_) {
    const auto config = _ConfigOf<_FwSSysConfigBase>(self_, kBaseName);
    if (!config->isValid())
        return nb::none();
    return nb::str(_FwSSysConfigBase::_BaseText(_FaceClassName(self_)).c_str());
}

void BindBase(nb::module_& m_) {
    using B = _FwSSysConfigBase;
    (void)baseClass.BindOnce(_MakePyClass(
        m_, {.name = kBaseName,
             .bases = nb::make_tuple(m_.attr("_ProtAbsSlotsObject")),
             .attrs = WithCarrier({
                 {"__init__", _PyMethod(
                                  "__init__",
                                  [](h self, h ppass, h eSSysID, h suPolicy, h startupCfg) {
                                      // The result of the set-up is dropped, so a rejection is not
                                      // turned into a constructor error here; the caller sees it
                                      // as isValid being false.
                                      InitConfig<B>(self, ppass, [&](B& config) {
                                          (void)config._SetupBase(_MemberOf<_ESubSysID>(eSSysID), _FwStartupRulesOf(suPolicy),
                                                                  _FwStartupSetupOf(startupCfg));
                                      });
                                  },
                                  nb::arg("ppass_").none(), nb::arg("eSSysID_").none(), nb::arg("suPolicy_").none(),
                                  nb::arg("startupCfg_").none(), _PyLockSelf)},
                 ConfigProperty<B>("isValid", kBaseName, [](const B& c) { return c.isValid(); }),
                 ConfigProperty<B>("subsystemID", kBaseName, [](const B& c) { return c.subsystemID(); }),
                 ConfigProperty<B>("fwStartupRules", kBaseName,
                                   [](const B& c) { return _FaceOf(c.fwStartupRules(), _FwStartupRulesClass()); }),
                 ConfigProperty<B>("fwStartupSetup", kBaseName,
                                   [](const B& c) { return _FaceOf(c.fwStartupSetup(), _FwStartupSetupClass()); }),
                 _PyHookAttr("_ToString", &BaseToString),
                 _PyHookAttr("_CleanUpByOwnerRequest", [](h self) { _ConfigOf<B>(self, kBaseName)->_CleanUpByOwnerRequest(); }),
             })}));
}

// ---- _LogHeaderFormat

constexpr const char* kFormatName = "_LogHeaderFormat";

// Ties one header part to the property that reads it and the _Update keyword that sets it. The
// array index is the part's enum value: index 8 is eRaisedByInfo, read as isRaisedByInfoEnabled
// and set with rbyinfo_. A new part needs its row at the matching index.
struct _PartNames {
    const char* property;
    const char* keyword;
};

// By part, in the order of _ELogHeaderPart.
constexpr _PartNames kPartNames[kLogHeaderPartCount] = {
    {"isUniqueIDEnabled", "uniqueID_"},   {"isTimestampEnabled", "timestamp_"},
    {"isTaskNameEnabled", "taskName_"},   {"isTaskIDEnabled", "taskID_"},
    {"isFuncNameEnabled", "funcName_"},   {"isFileNameEnabled", "fileName_"},
    {"isLineNoEnabled", "lineNo_"},       {"isCallstackEnabled", "callstack_"},
    {"isRaisedByInfoEnabled", "rbyinfo_"}, {"isExecUnitNumEnabled", "xrn_"},
    {"isErrorImpactEnabled", "errImp_"},  {"isTaskExecutionPhaseEnabled", "xphaseID_"},
};

std::shared_ptr<_LogHeaderFormat> FormatOf(h self_) { return _ConfigOf<_LogHeaderFormat>(self_, kFormatName); }

void InitFormat(h self_, h ppass_, h bFW_, h bRelMode_) {
    // Both flags are read before anything is built, so a truth test that throws leaves self
    // without an attached format.
    const bool bFW = _PyTruth(bFW_);
    const bool bRelMode = _PyTruth(bRelMode_);
    const std::optional<long long> pass = _PyOwnerPass(ppass_);
    auto format = std::make_shared<_LogHeaderFormat>(pass.value_or(0), bFW, bRelMode);
    _AttachFwObject(self_, format);
    if (!pass)
        _RefuseOwnerPass(*format);
}

// Keeps "not given" apart from "false": None becomes an empty optional and leaves the flag as it
// is, while 0 or False becomes false and switches it off.
std::optional<bool> UpdateValue(h value_) {
    return value_.is_none() ? std::nullopt : std::optional<bool>(_PyTruth(value_));
}

// The parameters have to stand in part order, since their position in the array below decides
// which flag they change. With callstack_=True alone, only entry 7 is filled; _Update then sets
// the call-stack flag and lets the raised-by flag, entry 8, follow it. Passing rbyinfo_=False as
// well keeps that one off.
void Update(h self_, h uniqueID_, h timestamp_, h taskName_, h taskID_, h funcName_, h fileName_, h lineNo_, h callstack_,
            h rbyinfo_, h xrn_, h errImp_, h xphaseID_) {
    const h values[kLogHeaderPartCount] = {uniqueID_, timestamp_, taskName_, taskID_, funcName_, fileName_,
                                           lineNo_,   callstack_, rbyinfo_,  xrn_,    errImp_,   xphaseID_};
    _LogHeaderFormat::Flags update{};
    // Truth tests can run Python code, so all twelve are done before _Update takes the format's
    // lock. If one throws, no flag has changed yet.
    for (std::size_t i = 0; i < kLogHeaderPartCount; ++i)
        update[i] = UpdateValue(values[i]);
    FormatOf(self_)->_Update(update);
}

// Binds the twelve flags as keyword-only arguments that default to None, so a caller names just
// the flags to change. Names are matched to the parameters of Update by position, so the kw calls
// have to run from 0 to 11 without a gap.
_PyAttr UpdateAttr() {
    const auto kw = [](std::size_t i_) { return nb::arg(kPartNames[i_].keyword).none() = nb::none(); };
    return {"_Update", _PyMethod("_Update", &Update, nb::kw_only(), kw(0), kw(1), kw(2), kw(3), kw(4), kw(5), kw(6), kw(7),
                                 kw(8), kw(9), kw(10), kw(11))};
}

void BindFormat(nb::module_& m_) {
    // The static creator calls the Python class, not the C++ creator, so its result passes through
    // __init__ and has its format attached like any other. It looks the class up at call time,
    // because the class does not exist yet while this list is built.
    _PyAttrs own = {
        {"__init__", _PyMethod("__init__", &InitFormat, nb::arg("ppass_").none(), nb::arg("bFW_").none(),
                               nb::arg("bRelMode_").none(), _PyLockSelf)},
        _PyStaticAttr(
            "CreateLogHeaderFormat", [](h ppass, h bFW, h bRelMode) { return formatClass.Get()(ppass, bFW, bRelMode); },
            nb::arg("ppass_").none(), nb::arg("bFW_").none(), nb::arg("bRelMode_").none()),
    };
    for (std::size_t i = 0; i < kLogHeaderPartCount; ++i) {
        // Captured by value below, since the getter outlives the loop. The cast holds because the
        // part values run from 0 without gaps.
        const auto part = static_cast<_ELogHeaderPart>(i);
        own.push_back({kPartNames[i].property, _PyProperty([part](h self) { return FormatOf(self)->flag(part); })});
    }
    own.push_back({"_isValid", _PyProperty([](h self) { return FormatOf(self)->_isValid(); })});
    own.push_back(UpdateAttr());
    // Tells a live format from a released one, which the C++ text form does not: empty text while
    // valid, None afterwards.
    own.push_back(_PyHookAttr("_ToString", [](h self) -> nb::object {
        return FormatOf(self)->_isValid() ? nb::object(nb::str("")) : nb::none();
    }));
    own.push_back(_PyHookAttr("_CleanUpByOwnerRequest", [](h self) { FormatOf(self)->_CleanUpByOwnerRequest(); }));
    (void)formatClass.BindOnce(_MakePyClass(m_, {.name = kFormatName,
                                                 .bases = nb::make_tuple(m_.attr("_ProtAbsSlotsObject")),
                                                 .attrs = WithCarrier(std::move(own))}));
}

// ---- _SSConfigLogging, _SSConfigSupervisor, _SSConfigIPC

constexpr const char* kLoggingName = "_SSConfigLogging";
constexpr const char* kSupervisorName = "_SSConfigSupervisor";
constexpr const char* kIPCName = "_SSConfigIPC";

// The shared constructor of the three derived configurations. Unlike the base constructor it takes
// no subsystem id. InitConfig holds the object in a shared_ptr before _Setup runs, which the
// supervisor's set-up requires.
template <class T>
_PyAttr ConfigInit() {
    return {"__init__", _PyMethod(
                            "__init__",
                            [](h self, h ppass, h suPolicy, h startupCfg) {
                                InitConfig<T>(self, ppass, [&](T& config) {
                                    (void)config._Setup(_FwStartupRulesOf(suPolicy), _FwStartupSetupOf(startupCfg));
                                });
                            },
                            nb::arg("ppass_").none(), nb::arg("suPolicy_").none(), nb::arg("startupCfg_").none(), _PyLockSelf)};
}

void BindLogging(nb::module_& m_) {
    using L = _SSConfigLogging;
    // Made ahead of the class because the attribute list takes the finished enum. The qualname
    // makes it appear nested in _SSConfigLogging, and unique demands that no two entity ids share
    // a value.
    nb::object entities = _BindPyEnum<_ELoggingConfigEntityID>(m_, {.name = "_ELoggingConfigEntityID",
                                                                     .base = _FwIntEnumClass(),
                                                                     .members = _EnumTable<_ELoggingConfigEntityID>::entries,
                                                                     .unique = true,
                                                                     .qualname = "_SSConfigLogging._ELoggingConfigEntityID"});
    (void)loggingClass.BindOnce(_MakePyClass(
        m_, {.name = kLoggingName,
             .bases = nb::make_tuple(baseClass.Get()),
             .attrs = {{"_ELoggingConfigEntityID", entities},
                       ConfigInit<L>(),
                       ConfigProperty<L>("isVmoExceptionReleaseModeEnabled", kLoggingName,
                                         [](const L& c) { return c.isVmoExceptionReleaseModeEnabled(); }),
                       ConfigProperty<L>("isLogHighlightingEnabled", kLoggingName,
                                         [](const L& c) { return c.isLogHighlightingEnabled(); }),
                       ConfigProperty<L>("fwLogLevel", kLoggingName, [](const L& c) { return c.fwLogLevel(); }),
                       ConfigProperty<L>("userLogLevel", kLoggingName, [](const L& c) { return c.userLogLevel(); }),
                       ConfigProperty<L>("fwLogHeaderFormat", kLoggingName,
                                         [](const L& c) { return _FaceOf(c.fwLogHeaderFormat(), formatClass.Get()); }),
                       ConfigProperty<L>("userLogHeaderFormat", kLoggingName,
                                         [](const L& c) { return _FaceOf(c.userLogHeaderFormat(), formatClass.Get()); }),
                       _PyHookAttr("_ToString", &BaseToString),
                       _PyHookAttr("_CleanUpByOwnerRequest",
                                   [](h self) { _ConfigOf<L>(self, kLoggingName)->_CleanUpByOwnerRequest(); })}}));
}

std::shared_ptr<_SSConfigSupervisor> SupervisorOf(h self_) { return _ConfigOf<_SSConfigSupervisor>(self_, kSupervisorName); }

// Looks the configuration up in C++ and returns its Python face. An argument that is no subsystem
// id arrives as an empty optional, which the C++ side reports and answers with null.
nb::object GetSubSystemConfig(h self_, h eSSysID_) {
    const auto supervisor = SupervisorOf(self_);
    const auto config = supervisor->GetSubSystemConfig(_MemberOf<_ESubSysID>(eSSysID_));
    // For eSupervisor the lookup gives back the supervisor itself. Returning self keeps the
    // caller's own Python object, including its identity and any subclass, where FaceOfConfig
    // would go by the C++ type. Both sides are compared as base pointers.
    if (config.get() == static_cast<_FwSSysConfigBase*>(supervisor.get()))
        return nb::borrow(self_);
    return FaceOfConfig(config);
}

void BindSupervisor(nb::module_& m_) {
    using S = _SSConfigSupervisor;
    // The three properties take the same path as the method, so subsystemConfigIPC gives what
    // GetSubSystemConfig gives for eIPC. The id is captured by value because the getter outlives
    // this function.
    const auto configOf = [](_ESubSysID id_) {
        return [id_](h self) { return GetSubSystemConfig(self, nb::cast(id_)); };
    };
    (void)supervisorClass.BindOnce(_MakePyClass(
        m_, {.name = kSupervisorName,
             .bases = nb::make_tuple(baseClass.Get()),
             .attrs = {ConfigInit<S>(),
                       ConfigProperty<S>("numSubsystems", kSupervisorName, [](const S& c) { return c.numSubsystems(); }),
                       {"subsystemConfigLogging", _PyProperty(configOf(_ESubSysID::eLogging))},
                       {"subsystemConfigIPC", _PyProperty(configOf(_ESubSysID::eIPC))},
                       {"subsystemConfigSupervisor", _PyProperty(configOf(_ESubSysID::eSupervisor))},
                       {"GetSubSystemConfig", _PyMethod("GetSubSystemConfig", &GetSubSystemConfig, nb::arg("eSSysID_").none())},
                       _PyHookAttr("_ToString",
                                   [](h self) -> nb::object {
                                       const auto supervisor = SupervisorOf(self);
                                       // The id is missing after a release and after a rejected
                                       // set-up; both give None in place of a text.
                                       if (!supervisor->subsystemID())
                                           return nb::none();
                                       return nb::str(supervisor->_ToStringAs(_FaceClassName(self)).c_str());
                                   }),
                       _PyHookAttr("_CleanUpByOwnerRequest", [](h self) { SupervisorOf(self)->_CleanUpByOwnerRequest(); })}}));
}

void BindIPC(nb::module_& m_) {
    using I = _SSConfigIPC;
    // As with logging, the enum has to exist before the class that carries it as an attribute.
    nb::object entities = _BindPyEnum<_EIpcConfigEntityID>(m_, {.name = "_EIpcConfigEntityID",
                                                                .base = _FwIntEnumClass(),
                                                                .members = _EnumTable<_EIpcConfigEntityID>::entries,
                                                                .unique = true,
                                                                .qualname = "_SSConfigIPC._EIpcConfigEntityID"});
    (void)ipcClass.BindOnce(_MakePyClass(
        m_, {.name = kIPCName,
             .bases = nb::make_tuple(baseClass.Get()),
             .attrs = {{"_EIpcConfigEntityID", entities},
                       ConfigInit<I>(),
                       ConfigProperty<I>("isSilentFwLogLevel", kIPCName, [](const I& c) { return c.isSilentFwLogLevel(); }),
                       ConfigProperty<I>("isLockResourceGuardEnabled", kIPCName,
                                         [](const I& c) { return c.isLockResourceGuardEnabled(); }),
                       ConfigProperty<I>("lcMonCyclicRunPauseTimespanMS", kIPCName,
                                         [](const I& c) { return c.lcMonCyclicRunPauseTimespanMS(); }),
                       ConfigProperty<I>("lcWardenRunCycleLoopTimespanMS", kIPCName,
                                         [](const I& c) { return c.lcWardenRunCycleLoopTimespanMS(); }),
                       ConfigProperty<I>("fwApiDirectorOnDisconnectTimespanMS", kIPCName,
                                         [](const I& c) { return c.fwApiDirectorOnDisconnectTimespanMS(); }),
                       _PyHookAttr("_ToString",
                                   [](h self) -> nb::object {
                                       // A live IPC configuration shows as empty text and one
                                       // without a subsystem id as None, so Python code can tell
                                       // the two apart.
                                       return _ConfigOf<I>(self, kIPCName)->subsystemID() ? nb::object(nb::str("")) : nb::none();
                                   }),
                       _PyHookAttr("_CleanUpByOwnerRequest", [](h self) { _ConfigOf<I>(self, kIPCName)->_CleanUpByOwnerRequest(); })}}));
}

}  // namespace

void _BindFwSSysSetup(nb::module_& m_) {
    // Has to come first: the next two calls read their Python base class from the names placed
    // here.
    _BindModuleImports(m_, kFwssyssetupBoundNames);
    // Fills baseClass, which the last three calls read at once as their Python base.
    BindBase(m_);
    BindFormat(m_);
    BindLogging(m_);
    BindSupervisor(m_);
    BindIPC(m_);
}

}  // namespace velmor
