// The Python classes of mplaunchpolicy: the start methods, valued as the API's public
// enumeration, and the policy's static face over the process's record.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/api/mplaunchpolicy_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <string>
#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using E = _EProcessStartMethodID;

// The public enumeration must be importable from this module while mplaunchpolicy loads, because
// both the bound names and the member values are taken from it; a change to the API's import order
// can therefore break the load.
constexpr const char* kMPPolicyApiModule = "velmorrte.api";
constexpr const char* kMPPublicClassName = "EProcessStartMethodID";

constexpr _ModuleImport kMPPolicyBoundNames[] = {
    {"_FwIntEnum", modpath::basekinds, "_FwIntEnum"},
    {"_SystemInfo", modpath::basekinds, "_SystemInfo"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"logapi", modpath::logapi},
    {kMPPublicClassName, kMPPolicyApiModule, kMPPublicClassName},
};

_PyProcessRef startMethodClass;
_PyProcessRef publicStartMethodClass;

// The integer value of a member of the public enumeration; values beyond 64 bits fail
// the load as the host's OverflowError.
long long MPIntValue(h member_) {
    // PyNumber_Index takes integers and objects with __index__ but raises TypeError for others
    // such as floats, so a wrong public value fails the load instead of being truncated.
    const nb::object index = _PyChecked(PyNumber_Index(member_.ptr()));
    const long long value = _PyLongAsLongLong(index);
    return value;
}

nb::str MPText(const std::string& text_) {
    return nb::str(text_.data(), text_.size());
}

// The member is captured by value, as the property outlives this call. An object that maps to no
// member compares as an empty optional and gives False; for eSpawn, isSpawn is True and the other
// three are False.
_PyAttr IsMember(const char* name_, E member_) {
    return {name_, _PyProperty([member_](h self) { return _MPStartMethodOf(self) == member_; })};
}

}  // namespace

nb::handle _MPStartMethodClass() {
    return startMethodClass.GetOrImport(modpath::mplaunchpolicy);
}

nb::handle _MPPublicStartMethodClass() {
    return publicStartMethodClass.GetOrBind(
        []() -> nb::object { return nb::module_::import_(kMPPolicyApiModule).attr(kMPPublicClassName); });
}

// Goes by name, not by number: the Python values come from the public enumeration and need not
// equal the C++ values 0 to 3.
nb::object _MPStartMethodToPy(E smID_) {
    return nb::getattr(_MPStartMethodClass(), std::string(_EnumName(smID_)).c_str());
}

// Finds the member by identity and returns the C++ value of the matching entry, so eFork gives 2
// whatever its Python value is. A plain integer is refused even when it equals a member's value.
std::optional<E> _MPStartMethodOf(h obj_) {
    const h cls = _MPStartMethodClass();
    if (!_PyIsInstance(obj_, cls))
        return std::nullopt;
    for (const _EnumEntry& entry : _EnumTable<E>::entries)
        if (nb::getattr(cls, entry.name).is(obj_))
            return static_cast<E>(entry.value);
    return std::nullopt;
}

// An argument that is no member is logged as UE_00119 and answered with false, without raising or
// consulting the record. The message names the public class as the expected type.
bool _MPIsCurrentStartMethodOf(h smID_) {
    const std::optional<E> id = _MPStartMethodOf(smID_);
    if (!id) {
        const std::string expected = nb::cast<std::string>(_MPPublicStartMethodClass().attr("__name__"));
        logapi::_LogErrorEC(_EFwErrorCode::UE_00119,
                            _KitText(_EFwPhraseID::eLogMsg_MPLaunchPolicy_TID_001, _BaseKit::_TypeName(smID_), expected));
        return false;
    }
    return _MPLaunchPolicy::_IsCurrentStartMethod(*id);
}

// Anything but a text gives None without a report. For a text, " spawn " is stripped to "spawn"
// and comes back as the Python member eSpawn, while a text of blanks only becomes empty and gives
// None without a warning.
nb::object _MPMapStartMethodToIDOf(h smName_) {
    if (!PyUnicode_Check(smName_.ptr()))
        return nb::none();
    // str.strip itself, not an override of a subclass: the host's white space, all of it.
    const nb::object stripped = nb::handle(reinterpret_cast<PyObject*>(&PyUnicode_Type)).attr("strip")(smName_);
    const std::optional<std::string_view> utf8 = _PyUtf8Of(stripped);
    // A text with lone surrogates has no UTF-8 form; passing on its escaped form lets it take the
    // usual path for unknown names, warning included, instead of raising.
    const std::string name = utf8 ? std::string(*utf8) : _PyFormatted(stripped);  // escaped: matches no method
    const std::optional<E> id = _MPLaunchPolicy::_MapStartMethodToID(name);
    return id ? _MPStartMethodToPy(*id) : nb::none();
}

void _BindMPLaunchPolicyNames(nb::module_& m_) {
    _BindModuleImports(m_, kMPPolicyBoundNames);
}

// Builds the Python enumeration in the order of the C++ table but with the public numbers. It has
// to run before a member is converted in either direction, and a member missing from the public
// class raises here and stops the load.
void _BindProcessStartMethodID(nb::module_& m_) {
    const h publicClass = _MPPublicStartMethodClass();
    std::vector<_EnumEntry> members;
    for (const _EnumEntry& entry : _EnumTable<E>::entries) {
        // The C++ value serves only to derive the compact name under which the public class is
        // searched; the number stored in the new member is the public one.
        const std::string publicName(_CompactName(static_cast<E>(entry.value)));
        members.push_back({entry.name, MPIntValue(nb::getattr(publicClass, publicName.c_str()))});
    }
    (void)startMethodClass.BindOnce(_MakePyEnum(
        m_, {.name = "_EProcessStartMethodID",
             .base = _FwIntEnumClass(),
             .members = members,
             .attrs = {{"compactName", _PyProperty([](h self) -> nb::object {
                            // The text is computed from the C++ member on each read, so it does
                            // not depend on the public enumeration's values.
                            const std::optional<E> id = _MPStartMethodOf(self);
                            return id ? nb::object(MPText(_StartMethodCompactName(*id))) : nb::none();
                        })},
                       IsMember("isSystemDefault", E::eSystemDefault),
                       IsMember("isSpawn", E::eSpawn),
                       IsMember("isFork", E::eFork),
                       IsMember("isForkServer", E::eForkServer)},
             .unique = true}));
}

// The class has static functions only and keeps no state of its own; they forward to the
// process-wide record. Arguments arrive as plain handles and are judged by the functions, so a
// wrong type leads to False or None rather than a signature error. The flag of
// _IsStartMethodChanged follows Python truth, so 0 or an empty list counts as false.
void _BindMPLaunchPolicy(nb::module_& m_) {
    using P = _MPLaunchPolicy;
    (void)_MakePyClass(
        m_, {.name = "_MPLaunchPolicy",
             .bases = nb::tuple(),
             .attrs = {_PyStaticAttr("_IsCurrentStartMethod", &_MPIsCurrentStartMethodOf, _PyAnyArg("smID_")),
                       _PyStaticAttr(
                           "_IsStartMethodChanged", [](h flag_) { return P::_IsStartMethodChanged(_PyTruth(flag_)); },
                           _PyAnyArg("bErrorJournalOnChange_") = nb::bool_(true)),
                       _PyStaticAttr("_GetSystemDefaultStartMethodID",
                                     [] { return _MPStartMethodToPy(P::_GetSystemDefaultStartMethodID()); }),
                       _PyStaticAttr("_GetDefinedStartMethdsNameList", &P::_GetDefinedStartMethdsNameList),
                       _PyStaticAttr("_GetCurrentStartMethodID",
                                     []() -> nb::object {
                                         // No readable method becomes None in Python, so callers
                                         // must test for it before using the result as a member.
                                         const std::optional<E> id = P::_GetCurrentStartMethodID();
                                         return id ? _MPStartMethodToPy(*id) : nb::none();
                                     }),
                       _PyStaticAttr("_MapStartMethodToID", &_MPMapStartMethodToIDOf, _PyAnyArg("smName_")),
                       _PyStaticAttr("_ToString", &P::_ToString)},
             .slots = nb::tuple()});
}

}  // namespace velmor
