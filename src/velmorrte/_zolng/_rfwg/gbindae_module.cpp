// The module gbindae: the API's task configuration object and task objects.
#include "velmorrte/_zolng/_rfwg/gbindae_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(gbindae, m) {
    using namespace velmor;
    _BindXTaskConfig(m);
    _BindXTasks(m);
}
