/*
 * Publishes the error-code enumeration to Python as an IntEnum whose members come from the same
 * table as the C++ one, with the C++ conversion functions attached as properties.
 */
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes_py.hpp"
#include "velmorrte/support/module_entry.hpp"

#include <array>
#include <string>

namespace nb = nanobind;

namespace {

using velmor::_EFwErrorCode;
using velmor::_fwErrorCodeMembers;

// Filled at compile time; each value is the full one, offset included, so a framework code with
// net value 1 would appear in Python as 0x8001.
constexpr auto kMembers = [] {
    std::array<velmor::_EnumEntry, std::size(_fwErrorCodeMembers)> entries{};
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = {_fwErrorCodeMembers[i].name, static_cast<long long>(_fwErrorCodeMembers[i].code)};
    return entries;
}();

}  // namespace

VELMOR_MODULE(fwfaultcodes, m) {
    using namespace velmor;
    // The attribute names with a double underscore inside are spelled as Python mangles a private
    // name of this class.
    _BindPyEnum<_EFwErrorCode>(
        m, {.name = "_EFwErrorCode",
            .base = _HostEnumBase("IntEnum"),
            .members = kMembers,
            .attrs = {{"_EFwErrorCode__FE_OFFSET", _PyEnumNonMember(nb::int_(_FE_OFFSET))},
                      {"toStr", _PyProperty([](_EFwErrorCode self) { return std::string(toStr(self).data()); })},
                      {"toInt", _PyProperty([](_EFwErrorCode self) { return toInt(self); })},
                      {"toSInt", _PyProperty([](_EFwErrorCode self) { return toSInt(self); })},
                      {"_EFwErrorCode__netValue", _PyProperty([](_EFwErrorCode self) { return toInt(self); })}},
            .unique = true});
}
