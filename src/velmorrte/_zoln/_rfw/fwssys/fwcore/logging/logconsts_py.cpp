// The Python classes of logconsts: its enumerations, the configuration, the unique ids,
// the log utilities and the error-code tests.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

// In the order of binding; each import loads its module if it is not loaded yet.
constexpr _ModuleImport kBoundNames[] = {
    {"os", "os"},
    {"sys", "sys"},
    {"traceback", "traceback"},
    {"_Datetime", "datetime", "datetime"},
    {"auto", "enum", "auto"},
    {"unique", "enum", "unique"},
    {"IntEnum", "enum", "IntEnum"},
    {"maxsize", "sys", "maxsize"},
    {"_GetCurThread", "threading", "current_thread"},
    {"_PyRLock", "threading", "RLock"},
    {"_ELRType", modpath::logpacket, "_ELRType"},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_EDepInjCmd", modpath::basekinds, "_EDepInjCmd"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
};

// Built from pointer and length, so a text with an embedded NUL crosses whole; the bytes must be
// valid UTF-8.
nb::str Str(const std::string& text_) {
    return nb::str(text_.data(), text_.size());
}

// ---- Enumerations.

_PyAttr LogTypeTest(const char* name_, bool (*test_)(_ELogType)) {
    return {name_, _PyProperty([test_](_ELogType self) { return test_(self); })};
}

// Both functions added here answer an argument of the wrong kind instead of raising: False from
// IsEnclosing, None from Decode. The .none() on their arguments is part of that, as it lets None
// reach the lambda.
void BindLogLevel(nb::module_& m_) {
    (void)_BindPyEnum<_ELogLevel>(
        m_, {.name = "_ELogLevel",
             .base = _HostEnumBase("IntEnum"),
             .members = _EnumTable<_ELogLevel>::entries,
             .attrs = {{"compactName", _PyProperty([](_ELogLevel self) { return Str(CompactName(self)); })},
                       {"IsEnclosing", _PyMethod(
                                           "IsEnclosing",
                                           [](_ELogLevel self, nb::handle loglevel) {
                                               // _MemberOf converts without implicit casts: the
                                               // plain integer 1 is not taken for a member of value
                                               // 1, so level stays empty and the answer is False.
                                               const std::optional<_ELogLevel> level = _MemberOf<_ELogLevel>(loglevel);
                                               return level.has_value() && IsEnclosing(self, *level);
                                           },
                                           nb::arg("loglevel_").none())},
                       _PyStaticAttr(
                           "Decode",
                           [](nb::handle code) -> std::optional<_ELogLevel> {
                               if (!PyUnicode_Check(code.ptr()))
                                   return std::nullopt;
                               // Lower-cased by the host, so the case rules are the host's own.
                               const nb::object lowerCase = code.attr("lower")();  // the view below reads its buffer
                               const std::optional<std::string_view> lowered = _PyUtf8Of(lowerCase);
                               // None comes out in two cases: the text has no UTF-8 view, or
                               // DecodeLogLevel finds no level for it.
                               return lowered ? DecodeLogLevel(*lowered) : std::nullopt;
                           },
                           nb::arg("code_").none())},
             .unique = true});
}

void BindLogType(nb::module_& m_) {
    (void)_BindPyEnum<_ELogType>(
        m_, {.name = "_ELogType",
             .base = _HostEnumBase("IntEnum"),
             .members = _EnumTable<_ELogType>::entries,
             .attrs = {{"compactName", _PyProperty([](_ELogType self) { return Str(CompactName(self)); })},
                       {"_absValue", _PyProperty([](_ELogType self) { return AbsValue(self); })},
                       LogTypeTest("isFwApiLogType", &IsFwApiLogType),
                       LogTypeTest("isFree", &IsFree),
                       LogTypeTest("isKPI", &IsKPI),
                       LogTypeTest("isWarning", &IsWarning),
                       LogTypeTest("isUrgentWarning", &IsUrgentWarning),
                       LogTypeTest("isNonError", &IsNonError),
                       LogTypeTest("isError", &IsError),
                       LogTypeTest("isFatal", &IsFatal),
                       {"_toLRLogType", _PyProperty([](_ELogType self) { return ToLRLogType(self); })}},
             .unique = true});
}

void BindErrorImpact(nb::module_& m_) {
    (void)_BindPyEnum<_EErrorImpact>(
        m_, {.name = "_EErrorImpact",
             .base = _HostEnumBase("IntEnum"),
             .members = _EnumTable<_EErrorImpact>::entries,
             .attrs = {{"compactName", _PyProperty([](_EErrorImpact self) { return std::string(_CompactName(self)); })}},
             .unique = true});
}

// ---- The configuration.

std::shared_ptr<_LogConfig> ConfigOf(nb::handle self_) {
    // A shared_ptr and not a reference goes back, so the configuration stays alive while the
    // caller works on it, even if the Python object lets go of it meanwhile.
    std::shared_ptr<_LogConfig> config = _CppOf<_LogConfig>(self_);
    // Empty when no _LogConfig was attached, for example after _LogConfig.__new__(_LogConfig) or
    // in a subclass whose __init__ leaves out the base's. The Python caller then gets a TypeError
    // in place of a read through a null pointer.
    if (!config)
        throw nb::type_error("_LogConfig: the object was never initialised");
    return config;
}

template <class F>
_PyAttr ConfigProperty(const char* name_, F&& f_) {
    // The temporary from ConfigOf lives to the end of the full expression and so outlasts the call
    // of f. The lambda's deduced return type is a value, so no reference into the configuration
    // leaves it.
    return {name_, _PyProperty([f = std::forward<F>(f_)](nb::handle self) { return f(*ConfigOf(self)); })};
}

// The empty slots tuple leaves instances without a __dict__. _DepInjection requires an argument
// but does not read it: None, a member or another object leads to the same eDontCare call.
void BindUniqueID(nb::module_& m_) {
    (void)_MakePyClass(m_, {.name = "_LogUniqueID",
                            .bases = nb::tuple(),
                            .attrs = {_PyStaticAttr("_GetNextUniqueID", &_LogUniqueID::_GetNextUniqueID),
                                      _PyStaticAttr(
                                          "_DepInjection",
                                          [](nb::handle) { _LogUniqueID::_DepInjection(_EDepInjCmd::eDontCare); },
                                          nb::arg("dinjCmd_").none())},
                            .slots = nb::tuple()});
}

// The state lives in the C++ object attached by __init__; CleanUp, _RestoreDefault and the
// properties reach it through ConfigOf and raise TypeError without it. ToString calls a static
// function and needs no attached object. __str__ looks ToString up on self, so a Python subclass
// that overrides ToString changes str() too.
void BindConfig(nb::module_& m_) {
    // Despite its name this is the whole bRelMode_ argument, name and None default together.
    // __init__ and _DepInjection share it, so a change here alters both signatures.
    const auto none = nb::arg("bRelMode_").none() = nb::none();
    (void)_MakePyClass(
        m_,
        {.name = "_LogConfig",
         .bases = nb::tuple(),
         .attrs = {{"__init__", _PyMethod(
                                    "__init__",
                                    [](nb::handle self, nb::handle bRelMode, std::optional<_ELogLevel> eLogLevel,
                                       std::optional<_ELogLevel> eUserLogLevel, nb::handle bVSEMode) {
                                        // _PyTruthOrNone lets None through as a case of its own,
                                        // apart from true and false, so an omitted mode differs
                                        // from one given as False.
                                        _AttachCpp(self, std::make_shared<_LogConfig>(_PyTruthOrNone(bRelMode), eLogLevel,
                                                                                      eUserLogLevel, _PyTruthOrNone(bVSEMode)));
                                    },
                                    none, nb::arg("eLogLevel_").none() = nb::none(),
                                    nb::arg("eUserLogLevel_").none() = nb::none(), nb::arg("bVSEMode_").none() = nb::none())},
                   ConfigProperty("isReleaseModeEnabled", [](const _LogConfig& c) { return c.isReleaseModeEnabled(); }),
                   ConfigProperty("isDieModeEnabled", [](const _LogConfig& c) { return c.isDieModeEnabled(); }),
                   ConfigProperty("isExceptionModeEnabled", [](const _LogConfig& c) { return c.isExceptionModeEnabled(); }),
                   ConfigProperty("isVSystemExistEnabled", [](const _LogConfig& c) { return c.isVSystemExistEnabled(); }),
                   ConfigProperty("logLevel", [](const _LogConfig& c) { return c.logLevel(); }),
                   ConfigProperty("userLogLevel", [](const _LogConfig& c) { return c.userLogLevel(); }),
                   {"ToString", _PyMethod("ToString", [](nb::handle) { return _LogConfig::ToString(); })},
                   {"__str__", _PyMethod("__str__", [](nb::handle self) { return self.attr("ToString")(); })},
                   {"CleanUp", _PyMethod("CleanUp", [](nb::handle self) { ConfigOf(self)->CleanUp(); })},
                   _PyStaticAttr(
                       "_DepInjection",
                       [](nb::handle, nb::handle bRelMode, std::optional<_ELogLevel> eLogLevel,
                          std::optional<_ELogLevel> eUserLogLevel, nb::handle bVSEMode) {
                           // The command given from Python is dropped and eDontCare goes on in its
                           // place, yet dinjCmd_ has no default and must be passed.
                           _LogConfig::_DepInjection(_EDepInjCmd::eDontCare, _PyTruthOrNone(bRelMode), eLogLevel,
                                                     eUserLogLevel, _PyTruthOrNone(bVSEMode));
                       },
                       nb::arg("dinjCmd_").none(), none, nb::arg("eLogLevel_").none() = nb::none(),
                       nb::arg("eUserLogLevel_").none() = nb::none(), nb::arg("bVSEMode_").none() = nb::none()),
                   {"_RestoreDefault", _PyMethod("_RestoreDefault", [](nb::handle self) { ConfigOf(self)->_RestoreDefault(); })}}});
}

// ---- Utilities.

// The stamp as the host renders it in ISO form to milliseconds, behind the "T".
std::string HostStampText(nb::handle tstamp_) {
    const auto field = [&](const char* name_) { return nb::cast<int>(tstamp_.attr(name_)); };
    // Integer division cuts the microseconds and never rounds up: 123987 gives 123 and 999999
    // gives 999, so no carry into the seconds can arise.
    const _TimeOfDay fields{field("hour"), field("minute"), field("second"), field("microsecond") / 1000};
    // A naive stamp answers None from utcoffset() and gets an empty suffix. An aware one in UTC
    // answers a zero offset, not None, and so still shows its offset.
    if (tstamp_.attr("utcoffset")().is_none())
        return _LogUtil::GetLogTimestamp(fields, {});
    // With the colon, %:z gives +02:00 where %z would give +0200; isoformat() uses the colon form.
    return _LogUtil::GetLogTimestamp(fields, nb::cast<std::string>(tstamp_.attr("strftime")("%:z")));
}

// An error code of the host as the tests see it: an integer within 64 bits as it is;
// one beyond them as the nearest code of the same kind (never the anonymous one).
std::optional<long long> ErrorCodeOf(nb::handle errCode_) {
    // bool is a subclass of int in Python, so True passes as 1. None, floats and strings become an
    // empty optional, which the tests take as input.
    if (!PyLong_Check(errCode_.ptr()))
        return std::nullopt;
    // The sign of overflow tells on which side the integer left the 64-bit range, and value counts
    // only when overflow is zero. Both signs are therefore handled before value is returned.
    int overflow = 0;
    const long long value = _PyLongAsLongLongAndOverflow(errCode_, overflow);
    // An integer such as -2**70 takes the code one above the anonymous one, so the test for the
    // anonymous code cannot mistake it for that code.
    if (overflow < 0)
        return _LogErrorCode::_GetAnonymousErrorCode() + 1;
    // The smallest integer that ends here is 2**63; 2**63 - 1 still fits and is returned
    // unchanged.
    if (overflow > 0)
        return _Limits::MAX_INT;
    return value;
}

// The pointer type includes noexcept, so a predicate without it does not compile here. ErrorCodeOf
// runs first and turns the argument into an optional, which makes None or a string an input for
// the predicate and not a TypeError.
_PyAttr ErrorCodeTest(const char* name_, bool (*test_)(std::optional<long long>) noexcept) {
    return _PyStaticAttr(name_, [test_](nb::handle errCode) { return test_(ErrorCodeOf(errCode)); },
                         nb::arg("errCode_").none());
}

// Raises xx_ as the host's raise statement does; None passes.
void RaiseException(nb::handle xx_) {
    if (xx_.is_none())
        return;
    // An instance is raised as it is. Both calls of _PyRaise are taken to leave by a C++
    // exception: were one to return, control would run on to the TypeError at the end.
    if (PyExceptionInstance_Check(xx_.ptr())) {
        _PyRaise(xx_);
    }
    if (PyExceptionClass_Check(xx_.ptr())) {
        // As with "raise ValueError", the class is called without arguments. A constructor that
        // needs some fails here, and _PyChecked passes that error on.
        const nb::object xcp = _PyChecked(PyObject_CallNoArgs(xx_.ptr()));
        // A class can return any object from __new__, so the result is tested before it is raised.
        if (!PyExceptionInstance_Check(xcp.ptr()))
            throw nb::type_error("calling the exception class did not return an exception");
        _PyRaise(xcp);
    }
    throw nb::type_error("exceptions must derive from BaseException");
}

// GetLogTypeGroup and GetEnabledLogTypeGroup differ on a missing log type: the first answers None,
// the second False. The second therefore returns nb::object, since its results have more than one
// Python type. Its eCurLL_ has neither a default nor .none(), so a current level must be given.
void BindUtil(nb::module_& m_) {
    (void)_MakePyClass(
        m_, {.name = "_LogUtil",
             .bases = nb::tuple(),
             .attrs = {_PyStaticAttr("GetInvalidUniqueID", [] { return _LogUtil::GetInvalidUniqueID(); }),
                       _PyStaticAttr(
                           "GetLogTimestamp",
                           [](nb::handle tstamp, nb::handle) {
                               // The second argument, bUS_, is accepted and has no effect. None
                               // leaves the choice of time to the C++ function; a given stamp is
                               // read field by field.
                               return tstamp.is_none() ? _LogUtil::GetLogTimestamp() : HostStampText(tstamp);
                           },
                           nb::arg("tstamp_").none() = nb::none(), nb::arg("bUS_").none() = false),
                       _PyStaticAttr(
                           "GetLogTypeGroup",
                           [](std::optional<_ELogType> logType) -> std::optional<_ELogType> {
                               return logType ? std::optional(_LogUtil::GetLogTypeGroup(*logType)) : std::nullopt;
                           },
                           nb::arg("logType_").none()),
                       _PyStaticAttr(
                           "GetEnabledLogTypeGroup",
                           [](std::optional<_ELogType> logType, _ELogLevel eCurLL) -> nb::object {
                               if (!logType)
                                   return nb::bool_(false);
                               return nb::cast(_LogUtil::GetEnabledLogTypeGroup(*logType, eCurLL));
                           },
                           nb::arg("logType_").none(), nb::arg("eCurLL_")),
                       _PyStaticAttr("_GetFormattedTraceback", &_LogUtil::_GetFormattedTraceback),
                       _PyStaticAttr("_RaiseException", &RaiseException, nb::arg("xx_").none())},
             .slots = nb::tuple()});
    (void)_MakePyClass(
        m_, {.name = "_LogErrorCode",
             .bases = nb::tuple(),
             .attrs = {{"_RESERVED_FW_FATAL_ERR_CODE_MAX", nb::int_(_LogErrorCode::_RESERVED_FW_FATAL_ERR_CODE_MAX)},
                       {"_RESERVED_FW_FATAL_ERR_CODE_MIN", nb::int_(_LogErrorCode::_RESERVED_FW_FATAL_ERR_CODE_MIN)},
                       {"_RESERVED_FW_USER_ERR_CODE_MAX", nb::int_(_LogErrorCode::_RESERVED_FW_USER_ERR_CODE_MAX)},
                       {"_RESERVED_FW_USER_ERR_CODE_MIN", nb::int_(_LogErrorCode::_RESERVED_FW_USER_ERR_CODE_MIN)},
                       {"_REGULAR_FW_ERR_CODE_MAX", nb::int_(_LogErrorCode::_REGULAR_FW_ERR_CODE_MAX)},
                       ErrorCodeTest("_IsInvalidErrorCode", &_LogErrorCode::_IsInvalidErrorCode),
                       ErrorCodeTest("_IsValidFwErrorCode", &_LogErrorCode::_IsValidFwErrorCode),
                       ErrorCodeTest("_IsValidApiErrorCode", &_LogErrorCode::_IsValidApiErrorCode),
                       ErrorCodeTest("_IsAnonymousErrorCode", &_LogErrorCode::_IsAnonymousErrorCode),
                       _PyStaticAttr("_GetInvalidErrorCode", [] { return _LogErrorCode::_GetInvalidErrorCode(); }),
                       _PyStaticAttr("_GetAnonymousErrorCode", [] { return _LogErrorCode::_GetAnonymousErrorCode(); })},
             .slots = nb::tuple()});
}

}  // namespace

void _BindLogConstsNames(nb::module_& m_) {
    _BindModuleImports(m_, kBoundNames);
}

// Comes before the configuration and the utilities, whose functions take and return members of
// these classes. The last enumeration has no extra attributes and is bound in place.
void _BindLogEnums(nb::module_& m_) {
    BindLogLevel(m_);
    BindLogType(m_);
    BindErrorImpact(m_);
    (void)_BindPyEnum<_ELogApiOperationOption>(m_, {.name = "_ELogApiOperationOption",
                                                    .base = _HostEnumBase("IntEnum"),
                                                    .members = _EnumTable<_ELogApiOperationOption>::entries,
                                                    .unique = true});
}

void _BindLogConfig(nb::module_& m_) {
    BindUniqueID(m_);
    BindConfig(m_);
}

void _BindLogUtil(nb::module_& m_) {
    BindUtil(m_);
}

}  // namespace velmor
