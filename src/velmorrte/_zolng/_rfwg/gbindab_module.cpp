// The module gbindab: the API's runtime configuration view.
#include "velmorrte/_zolng/_rfwg/gbindab_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(gbindab, m) {
    velmor::_BindRteConfig(m);
}
