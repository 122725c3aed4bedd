// The module fwenvelope: the names it takes, then the framework message.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelope_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(fwenvelope, m) {
    using namespace velmor;
    _BindFwEnvelopeNames(m);
    _BindFwEnvelope(m);
}
