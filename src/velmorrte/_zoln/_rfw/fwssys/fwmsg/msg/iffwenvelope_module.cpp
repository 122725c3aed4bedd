// The module iffwenvelope: the identifiers it takes, then the two interfaces.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(iffwenvelope, m) {
    using namespace velmor;
    _BindIfFwEnvelopeNames(m);
    _BindIfFwEnvelope(m);
}
