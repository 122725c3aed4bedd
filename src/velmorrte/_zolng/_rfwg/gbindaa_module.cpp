// The module gbindaa: the lazy registry of runtime classes. Loads nothing of the system.
#include "velmorrte/_zolng/_rfwg/gbindaa_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(gbindaa, m) {
    velmor::_BindGImpDpy(m);
}
