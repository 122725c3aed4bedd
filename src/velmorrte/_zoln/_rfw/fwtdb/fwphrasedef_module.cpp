#include "velmorrte/_zoln/_rfw/fwtdb/fwphrasedef.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid_py.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace nb = nanobind;

namespace {

// A fresh dictionary of the whole table on every call: its callers may empty it.
nb::dict GetFwPhraseDefines() {
    nb::dict table;
    int idValue = 0;
    for (const char* entry : velmor::_FwPhraseDefineTable()) {
        const auto id = static_cast<velmor::_EFwPhraseID>(idValue++);
        table[nb::cast(id)] = entry != nullptr ? nb::object(nb::str(entry)) : nb::none();
    }
    return table;
}

}  // namespace

VELMOR_MODULE(fwphrasedef, m) {
    m.def("_GetFwPhraseDefines", &GetFwPhraseDefines);
}
