// The module mplaunchpolicy: the start methods of child processes and their policy.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/api/mplaunchpolicy_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(mplaunchpolicy, m) {
    using namespace velmor;
    _BindMPLaunchPolicyNames(m);
    _BindProcessStartMethodID(m);
    _BindMPLaunchPolicy(m);
}
