// The module gbindaa: the registry of runtime classes. It imports nothing of the
// system when it loads.
#include "velmorrte/_zolng/_rfwg/gbindaa_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(gbindaa, m) {
    velmor::_BindGImpDpy(m);
}
