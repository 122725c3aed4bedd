// TEMPORARY stub
#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid_py.hpp"
#include "velmorrte/support/module_entry.hpp"
namespace {
constexpr velmor::_EnumEntry kIds[] = {
#define VELMOR_PHRASE(name, argc, text) {#name, static_cast<long long>(velmor::_EFwPhraseID::name)},
#define VELMOR_NAME_PHRASE(name)
#include "velmorrte/_zoln/_rfw/fwtdb/fwphrases.def"
};
}
VELMOR_MODULE(fwphraseid, m) {
    (void)velmor::_BindPyEnum<velmor::_EFwPhraseID>(m, {.name = "_EFwPhraseID", .base = velmor::_HostEnumBase("Enum"), .members = kIds, .unique = true});
}
