/*
 * Builds the Python face of the start options: an enum of option ids, a record class whose values
 * live in Python slots, and a class whose instances carry a C++ _FwSChoicesImpl. Constructing the
 * last one attaches a new C++ object to the Python instance and then runs its set-up; after that
 * the properties, methods and hooks defined here look that object up from self and ask it. The
 * option record has no C++ object behind it and works on its slots alone. The module's imported
 * names must be bound before the classes, since one of them serves as a base class.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

constexpr _ModuleImport kBoundNames[] = {
    {"vlogapi", modpath::vlogapi},
    {"_FwIntEnum", modpath::basekinds, "_FwIntEnum"},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_ProtAbsSlotsObject", modpath::basekinds2, "_ProtAbsSlotsObject"},
    {"_FwArgReader", modpath::fwargreader, "_FwArgReader"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_ELogLevel", modpath::logconsts, "_ELogLevel"},
    {"_FwStartupRules", modpath::fwstartuprules, "_FwStartupRules"},
};

// ---- _FwStartOptionSpec: a plain record of host values, stored as given.

constexpr const char* kSpecFields[] = {"_FwStartOptionSpec__n", "_FwStartOptionSpec__h", "_FwStartOptionSpec__d",
                                       "_FwStartOptionSpec__bS", "_FwStartOptionSpec__c"};
// Each enumerator is the index of its name in kSpecFields, so the two must keep the same order:
// eHelp is 1 and selects "_FwStartOptionSpec__h". Those strings are what Python's private-name
// mangling makes of the slots "__n" to "__c" declared with the class, so renaming the class or a
// slot means changing them too.
enum _ESpecField { eName, eHelp, eDefault, eSupported, eChoices };

// A read-only property over one slot. The getter captures field_ by value because it outlives this
// call.
_PyAttr SpecField(const char* name_, _ESpecField field_) {
    return {name_, _PyProperty([field_](nb::handle self) -> nb::object { return self.attr(kSpecFields[field_]); })};
}

_PyAttr SpecSettableField(const char* name_, _ESpecField field_) {
    return {name_, _PySettableProperty([field_](nb::handle self) -> nb::object { return self.attr(kSpecFields[field_]); },
                                       [field_](nb::handle self, nb::handle value) {
                                           // The object is stored as it comes, with no conversion
                                           // or check of its kind.
                                           nb::setattr(self, kSpecFields[field_], value);
                                       })};
}

void BindOptionSpec(nb::module_& m_) {
    using h = nb::handle;
    (void)_MakePyClass(
        m_, {.name = "_FwStartOptionSpec",
             .bases = nb::tuple(),
             .attrs = {{"__init__", _PyMethod(
                                        "__init__",
                                        [](h self, h name, h defaultValue, h help, h bSupported) {
                                            // The constructor takes the default before the help
                                            // text, while the slots are ordered name, help,
                                            // default; the enumerators keep each value with its
                                            // own slot.
                                            nb::setattr(self, kSpecFields[eName], name);
                                            nb::setattr(self, kSpecFields[eHelp], help);
                                            nb::setattr(self, kSpecFields[eDefault], defaultValue);
                                            nb::setattr(self, kSpecFields[eSupported], bSupported);
                                            // No constructor argument sets the choices. Storing
                                            // None lets optionChoices be read before it is set,
                                            // where an unfilled slot would raise AttributeError.
                                            nb::setattr(self, kSpecFields[eChoices], nb::none());
                                        },
                                        nb::arg("name_").none(), nb::arg("default_").none(), nb::arg("help_").none(),
                                        nb::arg("bSupported_").none() = true, _PyLockSelf)},
                       SpecSettableField("isSupported", eSupported),
                       SpecField("optionName", eName),
                       SpecField("optionHelp", eHelp),
                       SpecField("optionDefault", eDefault),
                       SpecSettableField("optionChoices", eChoices)},
             .slots = nb::make_tuple("__n", "__h", "__d", "__bS", "__c")});
}

// ---- _FwSChoicesImpl.

std::shared_ptr<_FwSChoicesImpl> OptionsOf(nb::handle self_) { return _ConfigOf<_FwSChoicesImpl>(self_, "_FwSChoicesImpl"); }

// The result of _Setup is dropped: after a failed set-up the instance still exists with its
// released C++ object attached, and _isValid tells the caller.
void Init(nb::handle self_, nb::handle ppass_, nb::handle startupPolicy_, nb::handle startOptions_) {
    const std::optional<long long> pass = _PyOwnerPass(ppass_);
    // Without a usable pass the object is still made, with 0 in its place, so that there is
    // something to attach and to hand to _RefuseOwnerPass; the set-up is then not run.
    auto options = std::make_shared<_FwSChoicesImpl>(pass.value_or(0));
    _AttachFwObject(self_, options);  // first: a failed set-up releases through the face's own hooks
    if (!pass) {
        _RefuseOwnerPass(*options);
        return;
    }
    // Kept in a local because _Setup takes a plain pointer: this reference holds the rules until
    // the set-up returns.
    const std::shared_ptr<_FwStartupRules> rules = _FwStartupRulesOf(startupPolicy_);
    (void)options->_Setup(rules.get(), startOptions_);
}

// The shared_ptr from OptionsOf is a temporary that lasts until f has returned, so the object
// stays alive during the query. For the same reason f must return a value of its own, not a
// reference into the object.
template <class F>
_PyAttr OptionsProperty(const char* name_, F&& f_) {
    return {name_, _PyProperty([f = std::forward<F>(f_)](nb::handle self) { return f(*OptionsOf(self)); })};
}

// Two entries differ from the C++ queries of the same name. The list property goes through
// _fwStartOptionsListObject, so Python gets the stored list and not a fresh copy, and the
// _ToString hook gives an empty string while the object is valid but None afterwards, where the
// C++ hook returns an empty string in both cases.
void BindStartOptions(nb::module_& m_) {
    using h = nb::handle;
    using S = _FwSChoicesImpl;
    _PyAttrs attrs = _ProtCarrierAttrs();
    const _PyAttrs own = {
        {"__init__", _PyMethod("__init__", &Init, nb::arg("ppass_").none(), nb::arg("startupPolicy_").none(),
                               nb::arg("startOptions_").none(), _PyLockSelf)},
        _PyStaticAttr("_GetUsage", &S::_GetUsage),
        _PyStaticAttr("_GetUnsupportedOptionsNameList", &S::_GetUnsupportedOptionsNameList),
        OptionsProperty("_isValid", [](const S& s) { return s._isValid(); }),
        OptionsProperty("_isLogTimestampDisabled", [](const S& s) { return s._isLogTimestampDisabled(); }),
        OptionsProperty("_isLogHighlightingDisabled", [](const S& s) { return s._isLogHighlightingDisabled(); }),
        OptionsProperty("_isLogCallstackDisabled", [](const S& s) { return s._isLogCallstackDisabled(); }),
        OptionsProperty("_isSuppressStartPreambleEnabled", [](const S& s) { return s._isSuppressStartPreambleEnabled(); }),
        OptionsProperty("_isUserSuppressFwWarningsEnabled", [](const S&) { return S::_isUserSuppressFwWarningsEnabled(); }),
        OptionsProperty("_userLogLevel", [](const S& s) { return s._userLogLevel(); }),
        OptionsProperty("_fwLogLevel", [](const S& s) { return s._fwLogLevel(); }),
        OptionsProperty("_isReleaseModeEnabled", [](const S&) { return S::_isReleaseModeEnabled(); }),
        OptionsProperty("_fwStartOptionsList", [](const S& s) { return s._fwStartOptionsListObject(); }),
        {"_IsFwLogLevelEnabled", _PyMethod(
                                     "_IsFwLogLevelEnabled",
                                     [](h self, h loglevl) { return OptionsOf(self)->_IsFwLogLevelEnabled(_MemberOf<_ELogLevel>(loglevl)); },
                                     nb::arg("loglevl_").none())},
        {"_IsSilentFwLogLevel", _PyMethod("_IsSilentFwLogLevel", [](h self) { return OptionsOf(self)->_IsSilentFwLogLevel(); })},
        _PyHookAttr("_ToString", [](h self) -> nb::object { return OptionsOf(self)->_isValid() ? nb::object(nb::str("")) : nb::none(); }),
        _PyHookAttr("_CleanUpByOwnerRequest", [](h self) { OptionsOf(self)->_CleanUpByOwnerRequest(); }),
    };
    attrs.insert(attrs.end(), own.begin(), own.end());
    (void)_MakePyClass(m_, {.name = "_FwSChoicesImpl",
                            .bases = nb::make_tuple(m_.attr("_ProtAbsSlotsObject")),
                            .attrs = std::move(attrs)});
}

}  // namespace

// The lookup goes through the common base _AbsSlotsObject and then a dynamic cast, so an object of
// another framework class ends as null here as well.
std::shared_ptr<_FwSChoicesImpl> _FwSChoicesImplOf(nb::handle options_) noexcept {
    return std::dynamic_pointer_cast<_FwSChoicesImpl>(_CppOf<_AbsSlotsObject>(options_));
}

void _BindFwSChoicesImpl(nb::module_& m_) {
    // Must come first: BindStartOptions reads _ProtAbsSlotsObject back from the module as its base
    // class.
    _BindModuleImports(m_, kBoundNames);
    (void)_BindPyEnum<_EFwStartOptionID>(m_, {.name = "_EFwStartOptionID",
                                              .base = _FwIntEnumClass(),
                                              .members = _EnumTable<_EFwStartOptionID>::entries,
                                              .unique = true});
    BindOptionSpec(m_);
    BindStartOptions(m_);
}

}  // namespace velmor
