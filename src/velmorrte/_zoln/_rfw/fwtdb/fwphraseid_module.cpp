#include <nanobind/nanobind.h>
#include <nanobind/stl/string_view.h>

#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid_py.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace nb = nanobind;

namespace {

constexpr velmor::_EnumEntry kMembers[] = {
#define VELMOR_PHRASE_ID(id_) {#id_, static_cast<long long>(velmor::_EFwPhraseID::id_)},
#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseids.def"
#undef VELMOR_PHRASE_ID
};

}  // namespace

// A plain Enum, not an IntEnum: a text id never compares equal to its value.
VELMOR_MODULE(fwphraseid, m) {
    using namespace velmor;
    nb::object compactName =
        _PyProperty([](_EFwPhraseID self_) { return _FwPhraseIdCompactName(self_); });
    (void)_BindPyEnum<_EFwPhraseID>(m, {.name = "_EFwPhraseID",
                                        .base = _HostEnumBase("Enum"),
                                        .members = kMembers,
                                        .attrs = {{"compactName", compactName}},
                                        .unique = true});
}
