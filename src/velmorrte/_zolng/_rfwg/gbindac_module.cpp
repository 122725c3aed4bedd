// The module gbindac: the API's task error, task exception and process-target exceptions.
#include "velmorrte/_zolng/_rfwg/gbindac_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(gbindac, m) {
    using namespace velmor;
    _BindXTaskObjects(m);
    _BindPTExceptions(m);
}
