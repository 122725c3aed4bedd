// The module fwrtesetup: the names it binds, the policy flags, the log-redirection sink
// settings and the runtime configuration.
#include "velmorrte/_zolna/_rfwa/fwrtesetup_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(fwrtesetup, m) {
    using namespace velmor;
    _BindFwRteSetupNames(m);
    _BindFwRtePolicyID(m);
    _BindRDFileHandler(m);
    _BindRDSinkConfig(m);
    _BindFwRteSetup(m);
}
