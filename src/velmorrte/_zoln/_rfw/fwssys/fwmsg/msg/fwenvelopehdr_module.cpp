// The module fwenvelopehdr: the names it takes, then the error ids and the header class.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelopehdr_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(fwenvelopehdr, m) {
    using namespace velmor;
    _BindFwEnvelopeHdrNames(m);
    _BindMsgHeaderCtorErrorID(m);
    _BindFwEnvelopeHeader(m);
}
